/*
 * Pulls a JSON value out of a model's reply by trying ever looser readings and returning the first
 * that parses. The reply is trimmed and unfenced, then read whole, then from its first "{" to its
 * last "}", and last with stray quotes in that span escaped. If all of these fail, the error
 * carries the start of the cleaned text.
 */
#include "infra/text/robust_json.hpp"

#include <vector>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {

namespace {

constexpr std::size_t kExcerptChars = 300;

// The inside of a reply wrapped in a code fence: the first line (fence and
// language tag) and the last line are dropped whatever they hold.
std::string strip_code_fence(std::string_view text) {
  if (!text.starts_with("```")) return std::string(text);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t newline = text.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(start, end - start);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  // With two lines or fewer nothing lies between the fence lines, so the text stays whole; an
  // object on the fence line can still be found by the brace search.
  if (lines.size() <= 2) return std::string(text);
  std::string content;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (i > 1) content += '\n';
    content += lines[i];
  }
  return content;
}

// Escapes double quotes inside strings that are not followed (after white
// space) by the end of the text or one of , : ] } - those close the string.
std::string repair_stray_quotes(std::string_view span) {
  std::string out;
  out.reserve(span.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < span.size(); ++i) {
    char c = span[i];
    if (!in_string) {
      out += c;
      if (c == '"') in_string = true;
    } else if (c == '\\') {
      out += c;
      // The escaped character is copied along with its backslash, so the quote in \" is never
      // tested as a closing one.
      if (i + 1 < span.size()) out += span[++i];
    } else if (c == '"') {
      // In {"a": "say "hi" now"} the quotes around hi are followed by "h" and "n" and get escaped;
      // the one after now is followed by "}" and closes the string.
      std::string_view after = trim_whitespace_start(span.substr(i + 1));
      if (after.empty() || after[0] == ',' || after[0] == ':' || after[0] == ']' || after[0] == '}') {
        out += c;
        in_string = false;
      } else {
        out += "\\\"";
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string JsonParseError::message() const {
  if (kind == Kind::EmptyResponse) return "response is empty";
  return "response is not valid JSON: " + excerpt;
}

std::expected<Json, JsonParseError> parse_llm_json(std::string_view text) {
  // Trimming comes first because the fence is only recognised at the very start. `cleaned` below
  // is a view into `content`, which has to stay alive.
  std::string content = strip_code_fence(trim_whitespace(text));
  std::string_view cleaned = trim_whitespace(content);
  if (cleaned.empty()) return std::unexpected(JsonParseError{JsonParseErrorKind::EmptyResponse, {}});

  // The whole text goes first so that arrays and plain values survive: cutting [{"a":1}] at its
  // braces would return only the inner object.
  if (auto parsed = json_parse_within(cleaned); parsed.value) return std::move(*parsed.value);

  std::size_t open = cleaned.find('{');
  std::size_t close = cleaned.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    std::string_view span = cleaned.substr(open, close - open + 1);
    if (auto parsed = json_parse_within(span); parsed.value) return std::move(*parsed.value);
    if (auto parsed = json_parse_within(repair_stray_quotes(span)); parsed.value) return std::move(*parsed.value);
  }
  return std::unexpected(
      JsonParseError{JsonParseErrorKind::InvalidJson, std::string(utf8_prefix(cleaned, kExcerptChars))});
}

}  // namespace ostrel::infra
