#include "infra/text/html_page_words.hpp"

#include <cctype>
#include <cstdint>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool starts_with_at(std::string_view text, std::size_t at, std::string_view word) {
  return at <= text.size() && text.size() - at >= word.size() && equals_ignore_ascii_case(text.substr(at, word.size()), word);
}

// The first `word` at or after `from`, ASCII letters in any case; npos when there is none.
std::size_t find_at(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t at = from; at + word.size() <= text.size(); ++at)
    if (starts_with_at(text, at, word)) return at;
  return std::string_view::npos;
}

// Just past the first `end` at or after `from`, or the text's end.
std::size_t past(std::string_view text, std::string_view end, std::size_t from) {
  const std::size_t at = find_at(text, end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

bool ends_tag_name(std::string_view text, std::size_t at) {
  return at >= text.size() || is_space(text[at]) || text[at] == '>' || text[at] == '/';
}

// The tag at `at` (just after its "<") is one of `names`: the one it is, else empty.
std::string_view tag_named(std::string_view text, std::size_t at, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (starts_with_at(text, at, name) && ends_tag_name(text, at + name.size())) return name;
  return {};
}

bool is_html_page(std::string_view body) {
  std::size_t at = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (true) {
    while (at < body.size() && is_space(body[at])) ++at;
    if (starts_with_at(body, at, "<!--")) at = past(body, "-->", at + 4);
    else if (starts_with_at(body, at, "<?")) at = past(body, "?>", at + 2);
    else break;
  }
  if (at >= body.size() || body[at] != '<') return false;
  if (starts_with_at(body, at, "<!doctype") && ends_tag_name(body, at + 9)) return true;
  return !tag_named(body, at + 1, {"html", "head", "body", "title"}).empty();
}

// Appends the character an entity at `at` (its "&") stands for and answers its length; 0 when it is none.
std::size_t append_entity(std::string_view text, std::size_t at, std::string& out) {
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at > 10) return 0;
  const std::string_view name = text.substr(at + 1, end - at - 1);
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [entity, character] : named)
    if (name == entity) {
      out += character;
      return end - at + 1;
    }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t code = 0;
  for (const char c : digits) {
    const int value = hex ? hex_digit_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (value < 0 || code > 0x10FFFF) return 0;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
  }
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  append_utf8(out, code == 0xA0 ? U' ' : static_cast<char32_t>(code));
  return end - at + 1;
}

// The text of markup: tags and comments dropped (each leaves a space), the
// elements in `skipped` dropped with their content, entities decoded.
std::string text_of(std::string_view html, std::initializer_list<std::string_view> skipped) {
  std::string out;
  std::size_t at = 0;
  while (at < html.size()) {
    const char c = html[at];
    if (c == '&') {
      if (const std::size_t used = append_entity(html, at, out)) {
        at += used;
        continue;
      }
    }
    if (c != '<') {
      out += c;
      ++at;
      continue;
    }
    out += ' ';
    if (starts_with_at(html, at, "<!--")) {
      at = past(html, "-->", at + 4);
    } else if (const std::string_view name = tag_named(html, at + 1, skipped); !name.empty()) {
      const std::string close = "</" + std::string(name);
      const std::size_t end = find_at(html, close, at + 1 + name.size());
      at = end == std::string_view::npos ? html.size() : past(html, ">", end);
    } else {
      at = past(html, ">", at + 1);
    }
  }
  return out;
}

// Runs of white space as one space, none at either end.
std::string squeezed(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string title_of(std::string_view html) {
  for (std::size_t at = find_at(html, "<title", 0); at != std::string_view::npos; at = find_at(html, "<title", at + 6)) {
    if (!ends_tag_name(html, at + 6)) continue;
    const std::size_t open_end = past(html, ">", at + 6);
    const std::size_t close = find_at(html, "</title", open_end);
    return squeezed(text_of(html.substr(open_end, close == std::string_view::npos ? std::string_view::npos : close - open_end), {}));
  }
  return {};
}

// The words in ASCII lower case without spaces or marks: "502: Bad gateway" is "502badgateway".
std::string folded(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c))) out += ascii_lower(c);
  return out;
}

// `text` without `lead` at its start (in any case) and the marks after it.
std::string_view without_lead(std::string_view text, std::string_view lead) {
  if (lead.empty() || !starts_with_at(text, 0, lead)) return text;
  text.remove_prefix(lead.size());
  while (!text.empty() && (is_space(text[0]) || text[0] == ':' || text[0] == '-' || text[0] == '|' || text[0] == '.'))
    text.remove_prefix(1);
  return text;
}

std::string bounded(std::string words) {
  if (utf8_char_count(words) <= html_page_words_max_chars) return words;
  std::string cut(trim_whitespace_end(utf8_prefix(words, html_page_words_max_chars - 1)));
  return cut + "…";
}

}  // namespace

std::optional<std::string> html_page_words(std::string_view body, std::string_view status_line) {
  if (!is_html_page(body)) return std::nullopt;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const std::string page = utf8_sanitize(body);
  std::string title = title_of(page);
  const bool title_repeats_status = !status_line.empty() && folded(title) == folded(status_line);
  if (!title.empty() && !title_repeats_status) return bounded(std::move(title));
  const std::string text = squeezed(text_of(page, {"head", "title", "script", "style", "template"}));
  const std::string_view rest = without_lead(without_lead(text, title), status_line);
  if (!rest.empty()) return bounded(std::string(rest));
  return bounded(title.empty() ? text : title);
}

}  // namespace ostrel::infra
