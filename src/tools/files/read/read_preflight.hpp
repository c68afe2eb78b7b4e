#pragma once
// What the files tool does with a read's target before reading it: nothing
// inside the internal source index is read, and PDF and Office documents are
// read through their normalised text (the window asked for runs on the
// shadow text, and the result names the document again; a presentation's
// pictures are written into the session and linked). A spreadsheet that `cat`
// reads as a row window never comes here: `run_fs_cat` decides that first.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

// A failure text; none when the plain read goes on; or the finished result
// (read contract included) of a normalised document read.
using ReadPreflightOutcome = std::expected<std::optional<infra::Json>, std::string>;

ReadPreflightOutcome precheck_files_read_path(const runtime::ToolSessionState& session, const FsArgs& args,
                                              const std::filesystem::path& path);

}  // namespace ostrel::tools
