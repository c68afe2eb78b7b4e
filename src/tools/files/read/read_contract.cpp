/*
 * Works out the call that would continue a read, using the window fields already in its result,
 * and stores it in that result. insert_files_read_contract picks the builder by action: line
 * windows for head, tail and ordinary cat, rows for a spreadsheet cat with more to give, matches
 * for grep. The line and match builders return none when nothing is left or the total is absent,
 * and that is stored as a JSON null.
 */
#include "tools/files/read/read_contract.hpp"

#include <algorithm>
#include <string>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/saturating.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;


// Zero lines becomes 1, so a continuation cannot ask for an empty window and stand still.
// std::clamp needs max to be at least 1.
std::uint64_t clamp_window(std::optional<std::uint64_t> lines, std::uint64_t fallback, std::uint64_t max) {
  return std::clamp<std::uint64_t>(lines.value_or(fallback), 1, max);
}

std::optional<Json> next_grep_request(const Json& result, const FsArgs& args) {
  if (!args.pattern) return std::nullopt;
  auto total = infra::whole_number_member(result, "total_matches");
  if (!total) return std::nullopt;
  std::uint64_t returned = infra::whole_number_member(result, "returned_count").value_or(0);
  std::uint64_t base = infra::whole_number_member(result, "match_offset").value_or(args.offset.value_or(0));
  // With match_offset 500 and 500 matches returned out of 1200, the next page starts at 1000.
  // Saturating keeps a huge offset from wrapping to a small one and restarting the paging.
  std::uint64_t next = infra::saturating_add(base, returned);
  if (next >= *total) return std::nullopt;
  Json input = {{"action", "grep"},
                {"path_ref", args.path_ref},
                {"pattern", *args.pattern},
                {"recursive", args.recursive.value_or(false)},
                {"context_before", args.context_before.value_or(kFilesGrepContext)},
                {"context_after", args.context_after.value_or(kFilesGrepContext)},
                {"max_matches", std::max<std::uint64_t>(args.max_matches.value_or(kFilesGrepMaxMatches), 1)},
                {"offset", next}};
  return files_next_request(std::move(input), "continue_after_returned_matches");
}

bool is_spreadsheet_window_with_more(const Json& result) {
  auto kind = result.find("content_kind");
  if (kind == result.end() || !kind->is_string() || infra::ascii_lowercase(kind->get<std::string>()) != "excel") {
    return false;
  }
  // A missing or non-boolean has_more counts as nothing more.
  auto more = result.find("has_more");
  return more != result.end() && more->is_boolean() && more->get<bool>();
}

Json next_rows_request(const Json& result, const FsArgs& args) {
  std::uint64_t limit = infra::whole_number_member(result, "row_limit")
                            .value_or(clamp_window(args.lines, kFilesRowWindow, kFilesRowWindow));
  std::uint64_t base = infra::whole_number_member(result, "row_offset").value_or(args.offset.value_or(0));
  Json input = {{"action", "cat"}, {"path_ref", args.path_ref}, {"offset", infra::saturating_add(base, limit)}, {"lines", limit}};
  return files_next_request(std::move(input), "continue_after_returned_rows");
}

}  // namespace

Json files_next_request(Json input, std::string_view reason) {
  return Json{{"tool_name", "files"}, {"input", std::move(input)}, {"reason", std::string(reason)}};
}

Json next_file_head_request(std::string_view path_ref, std::uint64_t offset, std::uint64_t lines,
                            std::optional<std::uint64_t> end_offset, std::string_view reason) {
  Json input = {{"action", "head"}, {"path_ref", std::string(path_ref)}, {"offset", offset}, {"lines", lines}};
  if (end_offset) input["end_offset"] = *end_offset;
  return files_next_request(std::move(input), reason);
}

std::optional<Json> next_request_for_line_window(const Json& result, const FsArgs& args) {
  auto total = infra::whole_number_member(result, "total_lines");
  if (!total) return std::nullopt;
  std::uint64_t start = infra::whole_number_member(result, "start_line").value_or(0);
  std::uint64_t end = infra::whole_number_member(result, "end_line").value_or(0);
  std::uint64_t window = clamp_window(args.lines, kFilesLineWindow, kFilesMaxLineWindow);
  auto sized = [&](std::uint64_t available) { return std::max<std::uint64_t>(1, std::min(available, window)); };

  // The bound is passed on in each follow-up, so a chain of bounded reads stops there and never
  // reaches the prefix recovery below.
  if (args.end_offset) {
    std::uint64_t limit = std::min(*total, *args.end_offset);
    if (end >= limit) return std::nullopt;
    return next_file_head_request(args.path_ref, end, sized(limit - end), args.end_offset,
                                  "continue_after_returned_line_window");
  }
  if (end < *total) {
    return next_file_head_request(args.path_ref, end, sized(*total - end), std::nullopt,
                                  "continue_after_returned_line_window");
  }
  if (start <= 1) return std::nullopt;
  // The window reached the end but lines before it were never read.
  return next_file_head_request(args.path_ref, 0, sized(start - 1), start - 1, "recover_unread_prefix");
}

void insert_files_read_contract(Json& result, const FsArgs& args) {
  if (!result.is_object()) return;
  std::optional<Json> next;
  if (args.action == "head" || args.action == "tail") {
    next = next_request_for_line_window(result, args);
  } else if (args.action == "grep") {
    next = next_grep_request(result, args);
  } else if (args.action == "cat") {
    // A spreadsheet without more rows falls through to the line builder, which gives none unless
    // the result has total_lines.
    next = is_spreadsheet_window_with_more(result) ? std::optional<Json>(next_rows_request(result, args))
                                                   : next_request_for_line_window(result, args);
  } else {
    return;
  }
  result["next_read_request"] = next ? std::move(*next) : Json(nullptr);
}

}  // namespace ostrel::tools
