/*
 * Replaces secrets in JSON with a caller-chosen marker and returns a new value, leaving the input
 * as it was. redact_secrets walks arrays and objects recursively, while redact_secret_arguments
 * handles one flat list; both send their strings through redact_text. Array walks carry a flag
 * from one element to the next, because an option such as "--token" says nothing secret itself but
 * makes its neighbour one. Matching is done on ASCII-lowercased copies, so the needles and option
 * names must be lower-case.
 */
#include "infra/text/secret_redaction.hpp"

#include <array>
#include <string>
#include <utility>

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::array<std::string_view, 7> kSecretOptions = {"-u",       "--user",    "--token",   "--apikey",
                                                             "--secret", "--api-key", "--password"};

bool is_secret_option(std::string_view lowered) {
  for (auto option : kSecretOptions) {
    if (lowered == option) return true;
  }
  return false;
}

// "--api-key=sk-..." keeps its option name; only the value goes.
std::optional<std::string> redacted_attached_value(const std::string& text, std::string_view marker) {
  const std::string_view trimmed = trim_whitespace(text);
  const std::size_t equals = trimmed.find('=');
  // Only the double-dash form can carry an attached value here, so "-u=x" falls through to the
  // other rules in redact_text.
  if (equals == std::string_view::npos || !trimmed.starts_with("--")) return std::nullopt;
  if (!is_secret_option(ascii_lowercase(trimmed.substr(0, equals)))) return std::nullopt;
  return std::string(trimmed.substr(0, equals + 1)) + std::string(marker);
}

// The order matters. "--token=abc" also contains "token=", so testing text_holds_secret first
// would replace the whole text and lose the option name. The cut comes last so that the secret
// tests see the full text.
Json redact_text(const std::string& text, std::string_view marker, std::optional<std::size_t> max_chars) {
  if (auto attached = redacted_attached_value(text, marker)) return Json(std::move(*attached));
  if (text_holds_secret(text)) return Json(std::string(marker));
  if (max_chars) return Json(truncate_chars(text, *max_chars));
  return Json(text);
}

}  // namespace

bool string_expects_secret_value(std::string_view text) { return is_secret_option(ascii_lowercase(trim_whitespace(text))); }

bool text_holds_secret(std::string_view text) {
  const std::string lowered = ascii_lowercase(text);
  for (std::string_view needle : {"authorization:", "cookie:", "bearer ", "token=", "secret=", "password="}) {
    if (lowered.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool key_names_secret(std::string_view key) {
  const std::string lowered = ascii_lowercase(key);
  for (std::string_view needle : {"token", "secret", "password", "api_key", "apikey", "authorization", "cookie"}) {
    if (lowered.find(needle) != std::string::npos) return true;
  }
  return false;
}

Json redact_secret_arguments(const Json& arguments, std::string_view marker) {
  if (!arguments.is_array()) return arguments;
  Json out = Json::array();
  bool next_is_secret = false;
  for (const auto& element : arguments) {
    if (!element.is_string()) {
      next_is_secret = false;
      out.push_back(element);
      continue;
    }
    const auto& text = element.get_ref<const std::string&>();
    // The exchange reads the flag set by the previous element and stores this element's own answer
    // in one step, so the flag lasts for exactly one string.
    if (std::exchange(next_is_secret, string_expects_secret_value(text))) {
      out.push_back(std::string(marker));
    } else {
      out.push_back(redact_text(text, marker, std::nullopt));
    }
  }
  return out;
}

Json redact_secrets(const Json& value, std::string_view marker, std::optional<std::size_t> max_chars) {
  if (value.is_string()) return redact_text(value.get<std::string>(), marker, max_chars);
  if (value.is_array()) {
    Json out = Json::array();
    // Local to this array: an option at the end of a nested array does not affect the elements
    // after that array.
    bool next_is_secret = false;
    for (const auto& element : value) {
      if (next_is_secret) {
        next_is_secret = false;
        out.push_back(element.is_string() ? Json(std::string(marker)) : redact_secrets(element, marker, max_chars));
      } else if (element.is_string()) {
        const auto& text = element.get_ref<const std::string&>();
        next_is_secret = string_expects_secret_value(text);
        out.push_back(redact_text(text, marker, max_chars));
      } else {
        out.push_back(redact_secrets(element, marker, max_chars));
      }
    }
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      // A key that names a secret hides its member whatever the type, without descending:
      // {"password": {"a": 1}} keeps the key and gets the marker as its value.
      out[key] = key_names_secret(key) ? Json(std::string(marker)) : redact_secrets(member, marker, max_chars);
    }
    return out;
  }
  return value;
}

}  // namespace ostrel::infra
