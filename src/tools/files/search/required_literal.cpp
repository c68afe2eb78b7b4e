#include "tools/files/search/required_literal.hpp"

#include <cstring>

namespace ostrel::tools {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The index just past the character class that opens at `pos` (a '['), or npos.
std::size_t class_end(std::string_view pattern, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading ']' is a member
  while (i < pattern.size()) {
    if (pattern[i] == '\\') {
      i += 2;
    } else if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      std::size_t close = pattern.find(":]", i + 2);
      if (close == std::string_view::npos) return close;
      i = close + 2;
    } else if (pattern[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Reads the quantifier at `pos` ("*", "+", "?" or "{n}", "{n,}", "{n,m}"):
// whether it lets the item before it occur zero times, and where it ends.
// False when a '{' there is not a quantifier (PCRE2 then takes it literally).
bool read_quantifier(std::string_view pattern, std::size_t pos, bool& allows_zero, std::size_t& end) {
  char c = pattern[pos];
  end = pos + 1;
  allows_zero = c != '+';
  if (c != '{') return true;
  std::size_t i = pos + 1;
  auto digits = [&] {
    std::size_t first = i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    return pattern.substr(first, i - first);
  };
  std::string_view low = digits();
  if (low.empty()) return false;
  if (i < pattern.size() && pattern[i] == ',') {
    ++i;
    digits();
  }
  if (i >= pattern.size() || pattern[i] != '}') return false;
  end = i + 1;
  allows_zero = low.find_first_not_of('0') == std::string_view::npos;
  return true;
}

bool is_quantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// How common each byte is in ordinary text and code; lower is rarer.
int byte_rank(unsigned char c) {
  if (c >= 'a' && c <= 'z') return std::strchr("etaoinsrhl", c) ? 90 : 60;
  if (c >= 'A' && c <= 'Z') return 40;
  if (c >= '0' && c <= '9') return 35;
  if (c == ' ') return 100;
  if (c == '.' || c == ',' || c == '(' || c == ')' || c == ';' || c == '=' || c == '"') return 45;
  return 20;
}

}  // namespace

std::string required_literal(std::string_view pattern) {
  // Inline options (case folding, extended mode), quoting and verbs change what
  // a plain character means; such patterns get no prefilter.
  // Escapes that take arguments (\x41, \cA, \p{L}, \1, ...) are not read here
  // either, nor comments and recursion.
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (std::strchr("QcxoNpPgkuU0123456789", pattern[i + 1]) != nullptr) return {};
      ++i;
      continue;
    }
    if (pattern[i] == '(' && (pattern[i + 1] == '*' || pattern[i + 1] == '?')) {
      char next = i + 2 < pattern.size() ? pattern[i + 2] : '\0';
      if (pattern[i + 1] == '*' ||
          !(next == ':' || next == '=' || next == '!' || next == '<' || next == '>' || next == '|' || next == '\'')) {
        return {};
      }
    }
  }
  std::string best;
  std::string run;
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  int depth = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (depth > 0) {
      if (c == '\\') {
        i += 2;
      } else if (c == '[') {
        i = class_end(pattern, i);
        if (i == std::string_view::npos) return {};
      } else {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++i;
      }
      continue;
    }
    if (c == '|') return {};  // a top-level alternative: no byte is required by all
    // One item: a literal byte, or something that ends the run.
    std::size_t item_end = i + 1;
    char literal = 0;
    bool is_literal = false;
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return {};
      char escaped = pattern[i + 1];
      item_end = i + 2;
      if (!is_ascii_alnum(escaped) && static_cast<unsigned char>(escaped) < 0x80 && escaped != ' ') {
        literal = escaped;
        is_literal = true;
      }
    } else if (c == '[') {
      item_end = class_end(pattern, i);
      if (item_end == std::string_view::npos) return {};
    } else if (c == '(') {
      ++depth;
      end_run();
      i = item_end;
      continue;  // what follows is the group's own content
    } else if (is_quantifier(c)) {
      // The quantifier of a group or class just closed: skip it whole.
      bool allows_zero = true;
      if (!read_quantifier(pattern, i, allows_zero, item_end)) return {};
    } else if (c != '.' && c != '^' && c != '$' && c != ')' && static_cast<unsigned char>(c) < 0x80 && c != ' ' &&
               c != '#') {
      literal = c;
      is_literal = true;
    }
    i = item_end;
    bool optional = false;
    bool quantified = false;
    if (i < pattern.size() && is_quantifier(pattern[i])) {
      quantified = true;
      if (!read_quantifier(pattern, i, optional, i)) return {};
    }
    // A lazy or possessive mark after a quantifier.
    if (i < pattern.size() && (pattern[i] == '?' || pattern[i] == '+') && (quantified || is_quantifier(c))) ++i;
    if (is_literal && !optional) run.push_back(literal);
    if (!is_literal || quantified) end_run();
  }
  end_run();
  return best;
}

LiteralFinder::LiteralFinder(std::string text) : literal(std::move(text)) {
  for (std::size_t k = 1; k < literal.size(); ++k) {
    if (byte_rank(static_cast<unsigned char>(literal[k])) <
        byte_rank(static_cast<unsigned char>(literal[rare_index]))) {
      rare_index = k;
    }
  }
}

std::size_t LiteralFinder::find(std::string_view text, std::size_t from) const {
  const std::size_t n = literal.size();
  if (n == 0) return from <= text.size() ? from : std::string_view::npos;
  const char rare = literal[rare_index];
  std::size_t pos = from + rare_index;
  while (pos + (n - rare_index) <= text.size()) {
    const void* hit = std::memchr(text.data() + pos, rare, text.size() - pos - (n - rare_index) + 1);
    if (!hit) return std::string_view::npos;
    std::size_t at = static_cast<const char*>(hit) - text.data();
    std::size_t begin = at - rare_index;
    if (std::memcmp(text.data() + begin, literal.data(), n) == 0) return begin;
    pos = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace ostrel::tools
