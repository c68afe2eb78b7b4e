/*
 * Finds the readable words in a provider's error payload and shapes them into error texts.
 * raw_error_words and object_words call each other to walk texts, arrays and nested objects; the
 * public functions then pass the result through provider_words, so redaction and the length cut
 * apply to the chosen words. For an HTTP error the body is tried as JSON first and as a page or
 * plain text after that, while embedded_error_words first decides whether a payload is an error at
 * all.
 */
#include "llm/transport/provider_error_text.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/html_page_words.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "infra/net/http_status_text.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

// A scalar detail of an error object as text: strings trimmed, integers as written.
std::optional<std::string> detail_text(const Json& object, std::string_view key) {
  const Json* value = infra::json_member(object, key);
  if (!value) return std::nullopt;
  if (value->is_string()) return infra::nonempty_text(value);
  if (value->is_number_integer()) return infra::json_dump(*value);
  return std::nullopt;
}

// Declared ahead because object_words calls it and it calls object_words. Each call goes one level
// deeper into the parsed value, so the walk ends with its nesting.
std::optional<std::string> raw_error_words(const Json& value);

std::optional<std::string> object_words(const Json& object) {
  const Json* nested = infra::json_member(object, "error");
  // An inner error with words wins over the object's own message; one without words falls through
  // to the message below.
  if (nested && (nested->is_object() || nested->is_string()))
    if (auto words = raw_error_words(*nested)) return words;
  auto message = infra::nonempty_text_member(object, "message");
  // FastAPI-style servers say why in "detail": a text, or a list of {"msg": ...}.
  if (!message) message = infra::nonempty_text_member(object, "msg");
  // Reached when neither "message" nor "msg" gave a text. The words of "detail" are returned as
  // found, without this object's type, code or status.
  if (!message) {
    const Json* detail = infra::json_member(object, "detail");
    if (detail && (detail->is_string() || detail->is_array() || detail->is_object())) return raw_error_words(*detail);
    return std::nullopt;
  }
  std::string details;
  // A detail the message already quotes is skipped: "Error code 429" with type "rate_limit" and
  // code 429 gives "Error code 429 (rate_limit)".
  for (std::string_view key : {"type", "code", "status"}) {
    auto detail = detail_text(object, key);
    // An object's own "type" of "error" (Anthropic's envelope) says nothing.
    if (!detail || *detail == "error" || message->find(*detail) != std::string::npos) continue;
    details += details.empty() ? *detail : ", " + *detail;
  }
  return details.empty() ? *message : fmt::format("{} ({})", *message, details);
}

std::optional<std::string> raw_error_words(const Json& value) {
  if (value.is_string()) return infra::nonempty_text(&value);
  if (value.is_array()) return value.empty() ? std::nullopt : raw_error_words(value.front());
  if (value.is_object()) return object_words(value);
  return std::nullopt;
}

}  // namespace

std::string provider_words(std::string_view words) {
  return infra::clean_outside_text(words, infra::outside_words_max_chars);
}

std::optional<std::string> provider_error_words(const Json& value) {
  auto words = raw_error_words(value);
  if (!words) return std::nullopt;
  return provider_words(*words);
}

std::optional<std::string> embedded_error_words(const Json& payload) {
  // A filled array stands for its first element; an empty one stays an array and fails the object
  // test below.
  const Json& object = payload.is_array() && !payload.empty() ? payload.front() : payload;
  if (!object.is_object()) return std::nullopt;
  const Json* error = infra::json_member(object, "error");
  // Both null and false count as no error, so an ordinary payload that carries either is not
  // reported as a failure.
  if (error && (error->is_null() || (error->is_boolean() && !error->get<bool>()))) error = nullptr;
  if (!error && infra::text_member_or_empty(object, "object") != "error") return std::nullopt;
  const Json& carrier = error ? *error : object;
  if (auto words = provider_error_words(carrier)) return words;
  // An error without words is shown as its JSON, so it is not mistaken for an ordinary payload:
  // "error": true gives "true".
  return provider_words(infra::json_dump(carrier));
}

std::string provider_error_body(std::string_view body, std::string_view status_line) {
  if (auto page = infra::html_page_words(body, status_line)) return provider_words(*page);
  return provider_words(body);
}

std::string provider_error_body_words(std::string_view body, std::string_view status_line) {
  // A body that does not parse, or parses to a value without words, goes on to the plain text path
  // below.
  if (auto parsed = infra::json_parse_within(body, max_reply_tree_bytes).value)
    if (auto words = provider_error_words(*parsed)) return *words;
  return provider_error_body(body, status_line);
}

std::string provider_http_error_text(std::string_view label, long status,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view body) {
  const std::string status_line = infra::http_status_text(status);
  std::string text = fmt::format("{} API error {}: {}", label, status_line, provider_error_body_words(body, status_line));
  for (const auto& [name, value] : headers)
    if (infra::equals_ignore_ascii_case(name, "retry-after")) {
      auto wait = infra::trim_whitespace(value);
      if (!wait.empty()) text += fmt::format(" (Retry-After: {})", provider_words(wait));
      // The first Retry-After header decides, even when its value is blank and adds nothing.
      break;
    }
  return text;
}

std::string provider_stream_error_text(std::string_view label, std::string_view words) {
  return fmt::format("{} stream error: {}", label, provider_words(words));
}

}  // namespace ostrel::llm
