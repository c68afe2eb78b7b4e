#pragma once
// `grep` of the files tool: a regular-expression search over one file or the
// files of a folder, line by line. Every file is searched to its end so the
// match count is exact; the match offset and the limit only pick which
// matches become records (each with its own context lines), and the records
// are kept small whatever the lines hold (see grep_records.hpp). Files are
// searched on several threads, which hold at most FILES_READ_MAX_BYTES of
// file text at once between them (see file_text_budget.hpp).
//
// A matching line that is not valid UTF-8 ends the search of its file (later
// matches of that file are neither counted nor returned); the result then
// carries "warnings" naming the file and line, so the count is not taken for
// exact.
//
// A link among a folder's own files is searched only when it leads to a place
// inside `link_root` (the root of the handle the path was reached through).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

std::expected<infra::Json, std::string> fs_grep_with_offset(const std::filesystem::path& path,
                                                             std::string_view pattern, bool recursive,
                                                             std::uint64_t context_before,
                                                             std::uint64_t context_after,
                                                             std::uint64_t max_matches, std::uint64_t offset,
                                                             const std::filesystem::path& link_root);

}  // namespace ostrel::tools
