/*
 * Makes text and JSON fit for the log by replacing credentials, URLs and user paths with
 * placeholders. sanitize_text takes one string through escaping, the pattern chain and the final
 * cut; redact_json walks a JSON tree and hands its strings to sanitize_text. The patterns are
 * built on first use and only read afterwards.
 */
#include "infra/log_redaction.hpp"

#include <array>

#include "infra/log.hpp"
#include "infra/regex.hpp"
#include "infra/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t kJsonStringMaxChars = 256;

struct Redaction {
  Regex pattern;
  std::string_view replacement;
};

// Applied in this order, each on the output of the one before. Never destroyed,
// so a thread still logging at exit finds them intact.
const std::array<Redaction, 7>& redactions() {
  // The steps that take a labelled value run before the one that blanks bare words, since they
  // need the label to find the value. `token=abc` becomes `token=[redacted]`, then
  // `[redacted]=[redacted]`.
  static const auto* chain = new std::array<Redaction, 7>{{
      {Regex::fixed(R"re((?i)\b(authorization\b["']?\s*[:=]\s*)(?:"[^"]*"|'[^']*'|(?:bearer|basic|digest|token)\s+[^\s,;}\]\)\\]+|[^\s,;}\]\)\\]+))re"),
       "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b((?:set-cookie|cookie)\b["']?\s*[:=]\s*)(?:"[^"]*"|'[^']*'|[^\\\r\n]+))re"),
       "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b((?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|bearer[_-]?token|auth[_-]?token|session[_-]?token|csrf[_-]?token|xsrf[_-]?token|(?:[a-z0-9]+[_-])*token)\b["']?\s*[:=]\s*)(?:"[^"]*"|'[^']*'|[^\s,;}\]\)\\]+))re"),
       "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]+)re"), "$1 [redacted]"},
      {Regex::fixed(R"re((?i)\b(api[_-]?key|authorization|set-cookie|cookie|token)\b)re"), "[redacted]"},
      {Regex::fixed(R"re(https?://[^\s"'<>]+)re"), "<url>"},
      {Regex::fixed(R"re((/Users/[^\s"'<>]+|/Applications/[^\s"'<>]+|/home/[^\s"'<>]+|~/[^\s"'<>]+|[A-Za-z]:\\[^\s"'<>]+))re"),
       "<path>"},
  }};
  return *chain;
}

// Keeps an entry on one line. The cookie pattern stops at a backslash, so an escaped break still
// ends an unquoted cookie value.
std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

// Matches a term anywhere in the key, whatever its ASCII case: `X-Api-Key` counts, and so does
// `monkey`.
bool is_secret_key(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view term : {"token", "key", "authorization", "cookie"}) {
    if (lower.find(term) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
  // Invalid UTF-8 becomes U+FFFD first, so the file only ever holds valid text.
  std::string current = escape_line_breaks(utf8_sanitize(text));
  for (const auto& step : redactions()) current = step.pattern.replace_all(current, step.replacement);
  // Replacing can lengthen the text (`token=abc` grows from 9 characters to 21), so the limit is
  // applied last.
  return truncate_value(current, max_chars);
}

Json redact_json(const Json& value) {
  if (value.is_string()) return sanitize_text(value.get_ref<const std::string&>(), kJsonStringMaxChars);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(redact_json(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      // A secret key hides its member whole, even an object or array, without descending into it.
      out[key] = is_secret_key(key) ? Json("[redacted]") : redact_json(member);
    }
    return out;
  }
  return value;
}

}  // namespace ostrel::infra
