#include "llm/openai/openai_error_classes.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::llm {

namespace {

bool is_client_error(std::uint16_t status) { return status >= 400 && status <= 499; }

bool has(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

bool has_any(const std::string& text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return has(text, p); });
}

bool has_rejection_phrase(const std::string& text) {
  return has_any(text, {"unsupported", "unknown field", "unknown parameter", "unrecognized", "invalid field",
                        "additional properties are not allowed", "extra_forbidden", "not permitted", "not allowed"});
}

}  // namespace

bool is_input_too_long_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  return has_any(text, {"input is too long", "too long for requested model", "maximum context length",
                        "context length", "prompt is too long", "token limit exceeded"}) ||
         (has(text, "validationexception") && has(text, "too long"));
}

bool is_openai_tool_strict_unsupported_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  bool schema = has(text, "invalid schema for function");
  if (schema && has(text, "'required' is required to be supplied and to be an array including every key in properties"))
    return true;
  if (schema && has(text, "additionalproperties") && has(text, "required to be supplied") && has(text, "false"))
    return true;
  return has(text, "strict") && (has(text, "tool") || has(text, "function") || has_rejection_phrase(text));
}

bool is_openai_missing_reasoning_content_error(std::uint16_t status, std::string_view body) {
  if (status != 400) return false;
  std::string text = infra::ascii_lowercase(body);
  return has(text, "thinking is enabled") && has(text, "reasoning_content is missing") &&
         has(text, "assistant tool call message");
}

bool is_openai_stream_usage_options_unsupported_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  return (has(text, "stream_options") || has(text, "include_usage")) && has_rejection_phrase(text);
}

}  // namespace ostrel::llm
