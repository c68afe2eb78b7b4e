/*
 * Reads an error text and an error code out of a tool result, treating a result that is not a JSON
 * object as having neither.
 */
#include "chat/skill_flow/tool_error_reading.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::chat::skill_flow_local {

std::optional<std::string> error_text_from_result(const infra::Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto error = result.find("error");
  if (error == result.end()) return std::nullopt;
  // A null "error" is rendered as "null" and so still counts as an error text.
  std::string text = error->is_string() ? error->get<std::string>() : infra::json_dump(*error);
  auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string extract_tool_error_code(const infra::Json& result) {
  if (!result.is_object()) return "unknown";
  auto member = result.find("error_code");
  // "code" is consulted only when "error_code" is absent; an "error_code" that is blank or not
  // text leads straight to the "error" text.
  if (member == result.end()) member = result.find("code");
  if (member != result.end() && member->is_string()) {
    auto code = infra::trim_whitespace(member->get_ref<const std::string&>());
    if (!code.empty()) return std::string(code);
  }
  auto error = result.find("error");
  if (error != result.end() && error->is_string()) {
    auto text = infra::trim_whitespace(error->get_ref<const std::string&>());
    // Takes the first word, ending at white space or a colon: "SKILL_DISABLED: turn it on" gives
    // SKILL_DISABLED. The underscore is required so that an ordinary capitalised word, as in
    // "ERROR: failed", is not taken for a code.
    auto end = text.find_first_of(" \t\r\n:");
    auto head = infra::trim_whitespace(text.substr(0, end));
    bool shaped = !head.empty() && head.find('_') != std::string_view::npos &&
                  std::ranges::all_of(head, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; });
    if (shaped) return std::string(head);
  }
  return "unknown";
}

}  // namespace ostrel::chat::skill_flow_local
