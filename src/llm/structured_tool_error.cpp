/*
 * Builds a failure record as compact JSON text and, in the other direction, finds an error code in
 * failure text. The search tries JSON members first and the leading word of the text last. Each
 * candidate must pass the shape test of runtime_error_code_token; one that fails it leaves the
 * turn to the next source.
 */
#include "llm/structured_tool_error.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::llm {

using infra::Json;

std::string structured_runtime_error_with_extra(std::string_view error_code, std::string_view reason,
                                                std::string_view hint, const std::optional<Json>& extra) {
  Json error = Json::object();
  error["error"] = error_code;
  error["error_code"] = error_code;
  error["reason"] = reason;
  error["hint"] = hint;
  error["retryable"] = false;
  if (extra && extra->is_object())
    for (const auto& [key, value] : extra->items()) error[key] = value;
  return infra::json_dump(error);
}

std::optional<std::string> runtime_error_code_token(std::string_view text) {
  text = infra::trim_whitespace(text);
  // "TOOL_TIMEOUT: no reply" stops at the colon with end = 12 and gives "TOOL_TIMEOUT"; "Error: x"
  // is refused for its lower case and missing underscore.
  std::size_t end = 0;
  while (end < text.size() && text[end] != ':' && !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, end)))
    ++end;
  auto token = infra::trim_whitespace(text.substr(0, end));
  const bool shaped = !token.empty() && token.find('_') != std::string_view::npos &&
                      std::ranges::all_of(token, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
  if (!shaped) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> extract_runtime_error_code(std::string_view text) {
  text = infra::trim_whitespace(text);
  if (text.empty()) return std::nullopt;
  if (auto parsed = infra::json_parse_within(text).value; parsed && parsed->is_object()) {
    auto code = parsed->find("error_code");
    // An "error_code" that is present but unusable does not lead to "code"; the search goes on to
    // "error".
    if (code == parsed->end()) code = parsed->find("code");
    if (code != parsed->end() && code->is_string())
      if (auto token = runtime_error_code_token(code->get_ref<const std::string&>())) return token;
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
      if (auto token = runtime_error_code_token(error->get_ref<const std::string&>())) return token;
  }
  // A JSON object that gets here yields nothing, since its opening brace fails the shape test.
  return runtime_error_code_token(text);
}

}  // namespace ostrel::llm
