/*
 * Turns the record of one earlier tool call into a single short line of text that begins with the
 * step number. render_session_continuity_line filters out the tools that get no line, picks a
 * renderer by tool family and passes the outcome through normalize_summary_line, which applies the
 * length limit in one place. The renderers read the call's input and the digest of its result,
 * adding a fact when the value is there and "?" or 0 where the line's shape needs something.
 * Nothing is kept between calls, so records can be rendered in any order.
 */
#include "context_packs/session_continuity_lines.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::context_packs {

namespace {

// Applied to the finished line. The smaller cuts inside the renderers keep one long value from
// using it up: two paths of 72 characters in a files cp line take 144 and leave 76 for everything
// else.
constexpr std::size_t summary_line_chars = 220;

using infra::truncate_chars;

// Parts joined by single spaces, each only when present.
class LineParts {
 public:
  explicit LineParts(std::string head) : line_(std::move(head)) {}
  // The space goes before the part, so the line has no trailing space whichever optional parts end
  // up being added.
  void add(std::string_view part) {
    line_ += ' ';
    line_ += part;
  }
  void add_failure(const std::string& marker) {
    if (!marker.empty()) line_ += marker;  // the marker carries its leading space
  }
  // Moves the text out, so this has to be the last call on the object.
  std::string take() { return std::move(line_); }

 private:
  std::string line_;
};

// The "?" keeps the action's place in the line filled, so that the words after it are not read as
// the action.
std::string action_of(const ToolContinuityRecord& record) {
  return input_string_arg(record.input, {"action"}).value_or("?");
}

std::optional<std::uint64_t> digest_count(const ToolContinuityRecord& record, std::string_view key) {
  return infra::whole_number_member(record.result_digest, key);
}

// The order of the keys is their priority. A key that is present with the value 0 ends the search:
// with total 0 and previewable_count 3, images_line gets 0.
std::optional<std::uint64_t> first_count(const ToolContinuityRecord& record, Keys keys) {
  for (const auto key : keys)
    if (auto count = digest_count(record, key)) return count;
  return std::nullopt;
}

std::optional<bool> digest_bool(const ToolContinuityRecord& record, std::string_view key) {
  return infra::bool_member(record.result_digest, key);
}

std::optional<std::string> first_recovery_ref(const ToolContinuityRecord& record) {
  auto refs = tools::tool_result_recovery_refs(record.result_digest);
  if (refs.empty()) return std::nullopt;
  // The list is a local copy, so its first element can be moved out instead of copied.
  return std::move(refs.front());
}

// The first `limit` string values (trimmed, non-blank) of an input array.
std::vector<std::string> input_strings(const ToolContinuityRecord& record, std::string_view key, std::size_t limit) {
  std::vector<std::string> out;
  const auto* array = infra::json_member(record.input, key);
  // A missing key and a value of another type both give an empty list, which callers treat as
  // "nothing to show".
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& item : *array) {
    // The limit counts accepted values, so skipped items do not use it up: with limit 3, ["a", "",
    // "b", "c", "d"] gives a, b and c.
    if (out.size() == limit) break;
    if (auto text = infra::nonempty_text(&item)) out.push_back(std::move(*text));
  }
  return out;
}

std::string join_line_values(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string document_search_line(const ToolContinuityRecord& record) {
  std::optional<std::string> query;
  // The presence of the "query" key decides, not its value. When the key is there but yields no
  // text, semantic_query is not consulted and the keywords below are tried next.
  if (infra::has_key(record.input, "query")) {
    query = input_string_arg(record.input, {"query"});
  } else {
    query = input_string_arg(record.input, {"semantic_query"});
  }
  if (!query) {
    // Up to four keywords stand in for the query, so ["tax", "2020"] shows as query="tax 2020";
    // with no keywords either, the query becomes "?".
    auto keywords = join_line_values(input_strings(record, "keywords", 4), " ");
    query = keywords.empty() ? std::string("?") : keywords;
  }
  const auto matched = first_count(record, {"matched_total", "matched_count"}).value_or(0);
  const auto returned = first_count(record, {"returned_count", "returned"}).value_or(0);
  LineParts line(fmt::format("step={} document_search query=\"{}\" matched_total={} returned_count={}", record.step,
                             truncate_chars(*query, 100), matched, returned));
  if (auto ref = first_recovery_ref(record)) line.add("path_ref=" + truncate_chars(*ref, 100));
  return line.take();
}

std::string web_fetch_line(const ToolContinuityRecord& record) {
  const auto url = input_string_arg(record.input, {"url"}).value_or("?");
  LineParts line(fmt::format("step={} web_fetch url=\"{}\"", record.step, truncate_chars(url, 100)));
  if (auto ref = first_recovery_ref(record)) line.add("path_ref=" + truncate_chars(*ref, 100));
  line.add_failure(maybe_failed_suffix(record));
  return line.take();
}

std::string skills_line(const ToolContinuityRecord& record) {
  // The name is quoted when the input has one; otherwise the line ends after the action, apart
  // from a failure marker.
  if (auto name = input_string_arg(record.input, {"name"}))
    return fmt::format("step={} skills {} \"{}\"{}", record.step, action_of(record), truncate_chars(*name, 100),
                       maybe_failed_suffix(record));
  return fmt::format("step={} skills {}{}", record.step, action_of(record), maybe_failed_suffix(record));
}

std::string runtime_line(const ToolContinuityRecord& record) {
  auto deps = input_strings(record, "dependencies", 3);
  // Each name is cut before joining, so that one long requirement string cannot push the other two
  // out of the line.
  for (auto& dep : deps) dep = truncate_chars(dep, 24);
  if (!deps.empty())
    return fmt::format("step={} runtime {} deps={}{}", record.step, action_of(record), join_line_values(deps, ","),
                       maybe_failed_suffix(record));
  return fmt::format("step={} runtime {}{}", record.step, action_of(record), maybe_failed_suffix(record));
}

std::string images_line(const ToolContinuityRecord& record) {
  LineParts line(fmt::format("step={} images {}", record.step, action_of(record)));
  const auto total = first_count(record, {"total", "previewable_count"}).value_or(0);
  // Both numbers are left out when the total is zero or unknown. With ready_count 2 and total 5
  // the line gets "ready=2 total=5"; a missing ready_count shows as 0.
  if (total > 0) {
    line.add(fmt::format("ready={}", digest_count(record, "ready_count").value_or(0)));
    line.add(fmt::format("total={}", total));
  }
  if (auto remaining = digest_count(record, "remaining_count")) line.add(fmt::format("remaining={}", *remaining));
  if (auto continuation = result_string(record, {"continuation_state_id"}))
    line.add("continuation=" + truncate_chars(*continuation, 36));
  line.add_failure(maybe_failed_suffix(record));
  return line.take();
}

// Prefers the command given in the input, then the first word of the digest's preview, then the
// literal "command". The input's command is returned whole and exec_line cuts it to 60 characters.
std::string exec_command(const ToolContinuityRecord& record) {
  if (auto command = input_string_arg(record.input, {"command"})) return *command;
  if (auto preview = result_string(record, {"command_preview"})) {
    // For "npm run build" this keeps "npm". When the preview has no whitespace, find_first_of
    // returns npos and substr keeps the whole text.
    return preview->substr(0, preview->find_first_of(" \t\n\r\f\v"));
  }
  return "command";
}

std::string exec_line(const ToolContinuityRecord& record) {
  LineParts line(
      fmt::format("step={} exec {} command={}", record.step, action_of(record), truncate_chars(exec_command(record), 60)));
  if (auto process = result_string(record, {"process_id"})) line.add("process=" + truncate_chars(*process, 40));
  if (auto status = result_string(record, {"status"})) line.add("status=" + truncate_chars(*status, 24));
  if (auto open = digest_bool(record, "stdin_open")) line.add(*open ? "stdin_open=true" : "stdin_open=false");
  // A zero exit code is omitted because it adds nothing, while a missing one leaves no trace in
  // the line either.
  if (auto exit = digest_count(record, "exit_code"); exit && *exit != 0) line.add(fmt::format("exit={}", *exit));
  line.add_failure(maybe_failed_suffix(record));
  return line.take();
}

std::string files_entry_names(const ToolContinuityRecord& record) {
  std::vector<std::string> names;
  const auto* entries = infra::json_member(record.result_digest, "entries");
  if (entries == nullptr || !entries->is_array()) return {};
  for (const auto& entry : *entries) {
    // Entries without a name are passed over and do not count towards the three shown, so the
    // count printed by files_line can exceed the names listed.
    if (names.size() == 3) break;
    if (auto name = input_string_arg(entry, {"name"})) names.push_back(truncate_chars(*name, 32));
  }
  return join_line_values(names, ",");
}

std::string files_line(const ToolContinuityRecord& record) {
  // Lowercased because the comparisons below are exact; the lowercase form is also what gets
  // printed.
  const auto action = infra::ascii_lowercase(action_of(record));
  const auto path = input_string_arg(record.input, {"path_ref"})
                        .or_else([&] { return input_string_arg(record.input, {"path"}); })
                        .value_or("?");
  const auto failed = maybe_failed_suffix(record);
  const auto step = record.step;
  if (action == "ls") {
    const auto count = digest_count(record, "count").value_or(0);
    if (auto names = files_entry_names(record); !names.empty())
      return fmt::format("step={} files ls \"{}\" count={} entries={}{}", step, truncate_chars(path, 100), count, names,
                         failed);
    return fmt::format("step={} files ls \"{}\" count={}{}", step, truncate_chars(path, 100), count, failed);
  }
  if (action == "cp" || action == "mv") {
    const auto dest = input_string_arg(record.input, {"dest_ref"}).or_else([&] {
      return input_string_arg(record.input, {"dest"});
    });
    // Without a destination the line falls back to the source alone, which may then be longer: 96
    // characters instead of 72.
    if (dest)
      return fmt::format("step={} files {} \"{}\" -> \"{}\"{}", step, action, truncate_chars(path, 72),
                         truncate_chars(*dest, 72), failed);
    return fmt::format("step={} files {} \"{}\"{}", step, action, truncate_chars(path, 96), failed);
  }
  if (action == "cat" || action == "head" || action == "tail") {
    LineParts line(fmt::format("step={} files {} \"{}\"", step, action, truncate_chars(path, 100)));
    if (auto kind = result_string(record, {"content_kind"})) line.add("kind=" + truncate_chars(*kind, 24));
    const auto start = digest_count(record, "start_line");
    const auto end = digest_count(record, "end_line");
    const auto total = digest_count(record, "total_lines");
    if (start && end && total) {
      line.add(fmt::format("window={}-{}", *start, *end));
      line.add(fmt::format("total={}", *total));
    }
    if (auto more = digest_bool(record, "has_more")) line.add(*more ? "has_more=true" : "has_more=false");
    line.add_failure(failed);
    return line.take();
  }
  if (action == "write" || action == "append") {
    // A missing or zero byte count falls through to the plain form at the end, which also serves
    // every action not handled above.
    if (auto bytes = digest_count(record, "bytes_written"); bytes && *bytes > 0)
      return fmt::format("step={} files {} \"{}\" bytes={}{}", step, action, truncate_chars(path, 100), *bytes, failed);
  }
  return fmt::format("step={} files {} \"{}\"{}", step, action, truncate_chars(path, 100), failed);
}

// The tool part of an MCP alias ("server__tool", "server:tool"), else the name.
std::string generic_display_name(const std::string& name) {
  // "__" is tried before ":", and rfind takes the last occurrence: "a__b__c" gives "c" and
  // "a__b:c" gives "b:c". A name that ends in a separator, such as "tool__", has a blank rest and
  // moves on to the next separator, or stays whole.
  for (std::string_view separator : {"__", ":"}) {
    const auto at = name.rfind(separator);
    if (at == std::string::npos) continue;
    const auto rest = std::string_view(name).substr(at + separator.size());
    if (!infra::trim_whitespace(rest).empty()) return std::string(rest);
  }
  return name;
}

std::string generic_line(const ToolContinuityRecord& record, const std::string& display_name) {
  LineParts line(fmt::format("step={} {}", record.step, generic_display_name(display_name)));
  // Tracks whether the line has said anything about the call yet. The status is added further down
  // when it has not, so that a line is more than a step and a name.
  bool added = false;
  if (auto query = input_string_arg(record.input, {"query", "semantic_query"})) {
    line.add("query=\"" + truncate_chars(*query, 100) + "\"");
    added = true;
  }
  if (auto payload = result_string(record, {"primary_payload_kind"})) {
    line.add("payload=" + truncate_chars(*payload, 24));
    added = true;
  }
  if (auto ref = first_recovery_ref(record)) {
    line.add("path_ref=" + truncate_chars(*ref, 100));
    added = true;
  }
  if (!added) {
    const auto status = infra::trim_whitespace(record.status);
    line.add("status=" + (status.empty() ? std::string("unknown") : std::string(status)));
  }
  line.add_failure(maybe_failed_suffix(record));
  return line.take();
}

}  // namespace

std::string maybe_failed_suffix(const ToolContinuityRecord& record) {
  // Trimming and lowercasing make " Completed" count as completed. A blank or unfamiliar status
  // counts as failed unless the digest reports success.
  const auto status = infra::ascii_lowercase(infra::trim_whitespace(record.status));
  if (status == "completed" || status == "ok") return {};
  // Comparing with an engaged optional means that an absent "success" is not taken for true.
  if (digest_bool(record, "success") == std::optional<bool>(true)) return {};
  return " status=failed";
}

std::optional<std::string> normalize_summary_line(std::string_view text) {
  std::string line(infra::trim_whitespace(text));
  if (line.empty()) return std::nullopt;
  // Runs after trimming, so line feeds at the ends are dropped and inner ones become spaces, one
  // for one.
  std::ranges::replace(line, '\n', ' ');
  return truncate_chars(line, summary_line_chars);
}

std::string render_python_context_line(const ToolContinuityRecord& record) {
  LineParts line(fmt::format("step={} python {}", record.step, action_of(record)));
  if (auto script = input_string_arg(record.input, {"script_ref", "script"}))
    line.add("\"" + truncate_chars(*script, 120) + "\"");
  // The order differs from images_line: previewable_count comes before total here, and a zero
  // under the first key found suppresses the part.
  if (auto outputs = first_count(record, {"previewable_count", "ready_count", "total"}); outputs && *outputs > 0)
    line.add(fmt::format("outputs={}", *outputs));
  if (auto exit = digest_count(record, "exit_code"); exit && *exit != 0) line.add(fmt::format("exit={}", *exit));
  line.add_failure(maybe_failed_suffix(record));
  return line.take();
}

std::optional<std::string> render_session_continuity_line(const ToolContinuityRecord& record) {
  const auto trimmed = infra::trim_whitespace(record.tool_name);
  const std::string display_name = trimmed.empty() ? std::string("tool") : std::string(trimmed);
  // Dispatch uses the lowercase name, while generic_line gets display_name so that an unknown tool
  // keeps its own spelling.
  const std::string family = infra::ascii_lowercase(display_name);
  if (family == "ask" || family == "user" || family == "tool_result_read") return std::nullopt;
  std::string line;
  // Tested before the family names, so a record recognised as a document search gets that line
  // whatever its tool is called.
  if (is_document_search_continuity_record(record)) {
    line = document_search_line(record);
  } else if (family == "exec") {
    line = exec_line(record);
  } else if (family == "files") {
    line = files_line(record);
  } else if (family == "fetch" || family == "web_fetch") {
    line = web_fetch_line(record);
  } else if (family == "skills") {
    line = skills_line(record);
  } else if (family == "python") {
    line = render_python_context_line(record);
  } else if (family == "images") {
    line = images_line(record);
  } else if (family == "runtime") {
    line = runtime_line(record);
  } else {
    line = generic_line(record, display_name);
  }
  return normalize_summary_line(line);
}

}  // namespace ostrel::context_packs
