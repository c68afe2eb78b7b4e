#pragma once
// The read contract: `next_read_request` on every successful cat, head, tail
// and grep result, a ready-to-send files-tool call that continues the read
// (the next line window, the unread prefix before a tail, the next rows of a
// spreadsheet, the next page of matches), or null when nothing is left.
// `path_ref` in it is the handle text the model wrote, never a resolved path.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/files/fs_args.hpp"

namespace ostrel::tools {

// Adds `next_read_request` for the actions cat, head, tail and grep; changes
// nothing for any other action or a result that is not an object.
void insert_files_read_contract(infra::Json& result, const FsArgs& args);

// The next line window after (or the unread prefix before) the window the
// result returned, or none.
std::optional<infra::Json> next_request_for_line_window(const infra::Json& result, const FsArgs& args);

// A next request whose input is a `head` call.
infra::Json next_file_head_request(std::string_view path_ref, std::uint64_t offset, std::uint64_t lines,
                                   std::optional<std::uint64_t> end_offset, std::string_view reason);

// {"tool_name": "files", "input": input, "reason": reason}.
infra::Json files_next_request(infra::Json input, std::string_view reason);

}  // namespace ostrel::tools
