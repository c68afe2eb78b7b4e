#pragma once
// `cat` of the files tool: the whole file, chosen by its extension (ASCII
// case ignored). Images give only their size and MIME type (the bytes are
// never read); any other file is read whole as UTF-8 text with its line
// endings kept, and carries the read window record of the whole file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `offset` and `lines` are for row windows of spreadsheets only.
std::expected<infra::Json, std::string> fs_cat_with_options(const std::filesystem::path& path, std::uint64_t offset,
                                                            std::uint64_t lines);

}  // namespace ostrel::tools
