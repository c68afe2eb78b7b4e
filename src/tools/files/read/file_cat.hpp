#pragma once
// `cat` of the files tool: the whole file, chosen by its extension (ASCII
// case ignored). Images give only their size and MIME type (the bytes are
// never read); any other file is read as UTF-8 text with its line endings
// kept, as many of its lines as the read window holds
// (files_read_window_bytes: all of them up to its size), and carries the read
// window record of what it returned.
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// A spreadsheet's row window is not read here: `run_fs_cat` decides that.
std::expected<infra::Json, std::string> fs_cat(const std::filesystem::path& path);

}  // namespace ostrel::tools
