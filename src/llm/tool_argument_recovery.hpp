#pragma once
// Reading a tool call's streamed argument text: a tolerant parse that accepts
// an object as it stands, wrapped in a JSON string or surrounded by prose, and
// closes a file write/append call cut off after its content; a scanner for one
// string field of incomplete JSON; and the record that replaces the input of a
// call whose arguments cannot be used. Pure functions: no state, no I/O.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct ToolArgumentRecoveryDetails {
  std::optional<infra::Json> arguments;  // a non-empty object, or none
  bool repaired = false;                 // closed by the unclosed-object repair
};

ToolArgumentRecoveryDetails parse_tool_arguments_with_recovery_details(std::string_view raw);

// The raw (undecoded) value of the first occurrence of "key" when it is a
// string field; none when that occurrence is not one or the text ends first.
std::optional<std::string> extract_json_string_field(std::string_view text, std::string_view key);

struct UnclosedObjects {
  bool balanced_prefix = false;  // an object was opened and no string is left open
  std::size_t open_objects = 0;
};
UnclosedObjects unclosed_object_brace_count(std::string_view text);

// Arguments of a call that takes none: a blank text or an empty object ("{}").
bool is_no_arguments_text(std::string_view raw);

// The text is one whole JSON object (empty or not), or a JSON string holding
// one: arguments that arrived to their end, whatever stopped the step.
bool arguments_arrived_whole(std::string_view raw);

// The whole text as one JSON object with at least one key.
std::optional<infra::Json> parse_nonempty_json_object(std::string_view text);

// "write" or "append", trimmed, ASCII case ignored.
bool is_files_write_append_action(std::string_view action);

// The input that stands in for a call whose arguments cannot be used; the tool
// phase refuses it by its "__malformed_tool_call" marker.
infra::Json build_malformed_tool_input(std::string_view reason, std::string_view raw_arguments,
                                       std::string_view provider, std::string_view tool_name, bool repaired,
                                       bool strict_fallback_used);

// The input carries the marker exactly as `true`.
bool is_malformed_tool_input(const infra::Json& input);

// A JSON string, trimmed; none when absent, not a string, blank or "null".
std::optional<std::string> parse_optional_prompt_string(const std::optional<infra::Json>& value);

}  // namespace ostrel::llm
