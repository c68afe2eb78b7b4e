/*
 * Turns the argument text of a model's tool call into a JSON object, trying the least invasive
 * reading first and adding missing braces last. When parsing gives nothing, the other functions
 * tell absent arguments from broken ones and build a marked record that stands in for the tool's
 * input. is_malformed_tool_input recognises that record by its marker. The field and brace
 * scanners work on plain characters, so they also serve text that no JSON parser accepts.
 */
#include "llm/tool_argument_recovery.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Arguments as the model wrote them, read as every reply is.
std::optional<Json> read_arguments(std::string_view text) {
  return infra::json_parse_within(text, max_reply_tree_bytes).value;
}

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// An empty object counts as no result, so the caller moves on to its next attempt;
// is_no_arguments_text is where "{}" is accepted.
std::optional<Json> nonempty_object(std::optional<Json> value) {
  if (value && value->is_object() && !value->empty()) return value;
  return std::nullopt;
}

// True when the text ends inside a string (directly after a backslash included).
bool ends_inside_string(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (!in_string) {
      in_string = c == '"';
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
  return in_string;
}

bool is_write_or_append(const std::optional<std::string>& action) {
  return action && (*action == "write" || *action == "append");
}

// Closes a file write/append call cut off after its content: only objects are
// closed, never a string, an array or a missing value.
std::optional<Json> repair_unclosed_write_call(std::string_view trimmed) {
  std::size_t open = trimmed.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string copy(infra::trim_whitespace_end(trimmed.substr(open)));
  // Braces appended inside an open string would become part of its text, and a half-received
  // content would pass for the whole.
  if (copy.empty() || ends_inside_string(copy)) return std::nullopt;
  if (!is_write_or_append(extract_json_string_field(copy, "action"))) return std::nullopt;
  // Both fields need their closing quote to be found, so a call cut within its path or content is
  // left unrepaired.
  if (!extract_json_string_field(copy, "path") || !extract_json_string_field(copy, "content")) return std::nullopt;
  UnclosedObjects unclosed = unclosed_object_brace_count(copy);
  // With no object open there is nothing to close, and the parse failed for some other reason.
  if (!unclosed.balanced_prefix || unclosed.open_objects < 1) return std::nullopt;
  while (!copy.empty() && (is_json_whitespace(copy.back()) || copy.back() == ',')) copy.pop_back();
  // The comma had to go first, as JSON allows none before a brace:
  // {"action":"write","path":"a","content":"b", loses its comma and gains one brace.
  copy.append(unclosed.open_objects, '}');
  // Brackets are not counted, so an array left open still fails here.
  return parse_nonempty_json_object(copy);
}

}  // namespace

ToolArgumentRecoveryDetails parse_tool_arguments_with_recovery_details(std::string_view raw) {
  if (auto whole = nonempty_object(read_arguments(raw))) return {std::move(whole), false};

  std::string_view trimmed = infra::trim_whitespace(raw);
  if (trimmed.empty()) return {};
  // Handles arguments encoded twice, where the object is itself the text of a JSON string.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    auto literal = read_arguments(trimmed);
    if (literal && literal->is_string()) {
      if (auto inner = nonempty_object(read_arguments(literal->get_ref<const std::string&>()))) {
        return {std::move(inner), false};
      }
    }
  }
  // Drops whatever surrounds the object, such as prose or a code fence, by keeping the span from
  // the first opening to the last closing brace.
  std::size_t first = trimmed.find('{');
  std::size_t last = trimmed.rfind('}');
  if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
    if (auto embedded = nonempty_object(read_arguments(trimmed.substr(first, last - first + 1)))) {
      return {std::move(embedded), false};
    }
  }
  // Comes last because it alone adds characters to the model's text; the true flag tells the
  // caller so.
  if (auto repaired = repair_unclosed_write_call(trimmed)) return {std::move(repaired), true};
  return {};
}

// Looks only at the first occurrence of the quoted key, at whatever depth it stands, and returns
// the string between the quotes as written, with escapes left undecoded. A value that is no
// string, or has no closing quote, gives nullopt.
std::optional<std::string> extract_json_string_field(std::string_view text, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\"";
  std::size_t pos = text.find(needle);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += needle.size();
  while (pos < text.size() && is_json_whitespace(text[pos])) ++pos;
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  ++pos;
  while (pos < text.size() && is_json_whitespace(text[pos])) ++pos;
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  const std::size_t start = ++pos;
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '\\') {
      // Together with the loop's own step this passes the escaped character, so \" does not end
      // the value.
      ++pos;
    } else if (text[pos] == '"') {
      return std::string(text.substr(start, pos - start));
    }
  }
  return std::nullopt;
}

// Braces within strings do not count: {"a":{"b":"}" gives a balanced prefix with 2 open objects.
UnclosedObjects unclosed_object_brace_count(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  bool opened = false;
  std::size_t depth = 0;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
      opened = true;
    } else if (c == '}') {
      // The depth is unsigned and would wrap below zero; a closing brace without an opening one
      // ends the count as unbalanced.
      if (depth == 0) return {false, 0};
      --depth;
    }
  }
  return {opened && !in_string, depth};
}

bool is_no_arguments_text(std::string_view raw) {
  if (infra::is_all_whitespace(raw)) return true;
  auto parsed = read_arguments(raw);
  return parsed && parsed->is_object() && parsed->empty();
}

bool arguments_arrived_whole(std::string_view raw) {
  auto parsed = read_arguments(raw);
  // Unwraps one level of string encoding, so "{}" sent as a JSON string counts as whole. Unlike
  // the recovery, this accepts an empty object.
  if (parsed && parsed->is_string()) parsed = read_arguments(parsed->get_ref<const std::string&>());
  return parsed && parsed->is_object();
}

std::optional<Json> parse_nonempty_json_object(std::string_view text) {
  return nonempty_object(read_arguments(text));
}

// Ignores case and outer white space, whereas is_write_or_append compares exactly.
bool is_files_write_append_action(std::string_view action) {
  const std::string folded = infra::ascii_lowercase(infra::trim_whitespace(action));
  return folded == "write" || folded == "append";
}

Json build_malformed_tool_input(std::string_view reason, std::string_view raw_arguments, std::string_view provider,
                                std::string_view tool_name, bool repaired, bool strict_fallback_used) {
  const bool invalid = reason == "invalid_or_truncated_tool_arguments";
  const bool missing_arguments = reason == "missing_tool_arguments";
  const bool missing_fields = missing_arguments || reason == "missing_tool_name";
  Json record = Json::object();
  record["__malformed_tool_call"] = true;
  record["__reason"] = reason;
  record["__category"] = invalid ? "invalid_arguments" : missing_fields ? "missing_fields" : "unknown";
  // A missing tool name shares the "missing_fields" category with missing arguments but is not
  // retryable.
  record["__retryable"] = invalid || missing_arguments;
  record["__repaired"] = repaired;
  record["__provider"] = provider;
  record["__strict_fallback_used"] = strict_fallback_used;
  record["__tool_name"] = tool_name;
  record["raw_arguments_preview"] = infra::truncate_chars(raw_arguments, 600);
  // Counts the bytes of the full text, not of the shortened preview.
  record["raw_arguments_len"] = raw_arguments.size();
  // Arguments sent as one JSON text (Gemini's "args" as a string) are scanned as that text.
  std::string decoded;
  std::string_view scanned = raw_arguments;
  if (auto literal = read_arguments(infra::trim_whitespace(raw_arguments)); literal && literal->is_string()) {
    // `scanned` is a view, so the text is copied into a string that outlives the parsed literal.
    decoded = literal->get<std::string>();
    scanned = decoded;
  }
  auto action = extract_json_string_field(scanned, "action");
  if (is_write_or_append(action)) {
    record["__action_hint"] = *action;
    // "path_ref" wins when both are present.
    auto path = extract_json_string_field(scanned, "path_ref");
    if (!path) path = extract_json_string_field(scanned, "path");
    if (path) record["__path_hint"] = *path;
  }
  return record;
}

bool is_malformed_tool_input(const Json& input) {
  if (!input.is_object()) return false;
  auto marker = input.find("__malformed_tool_call");
  // Only a boolean true marks the record; the type check comes first because get<bool> throws on
  // other types.
  return marker != input.end() && marker->is_boolean() && marker->get<bool>();
}

std::optional<std::string> parse_optional_prompt_string(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(value->get_ref<const std::string&>()));
  // The word "null" in any case, sent as a string, is treated as an absent value.
  if (trimmed.empty() || infra::equals_ignore_ascii_case(trimmed, "null")) return std::nullopt;
  return trimmed;
}

}  // namespace ostrel::llm
