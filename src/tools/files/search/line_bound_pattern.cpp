#include "tools/files/search/line_bound_pattern.hpp"

#include <cstring>

namespace ostrel::tools {
namespace {

bool is_escaped_punctuation(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && !std::strchr("0123456789", c) && !(c >= 'a' && c <= 'z') &&
         !(c >= 'A' && c <= 'Z');
}

// Reads the class that opens at `pos`; the index past it, or npos when the
// class could match a line feed (negated, a control character, a POSIX class,
// an escape other than punctuation, \d or \w).
std::size_t line_bound_class_end(std::string_view pattern, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < pattern.size() && pattern[i] == '^') return std::string_view::npos;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == ']') return i + 1;
    if (static_cast<unsigned char>(c) < 0x20) return std::string_view::npos;
    if (c == '[' && i + 1 < pattern.size() && (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
      return std::string_view::npos;
    }
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return std::string_view::npos;
      char escaped = pattern[i + 1];
      if (!is_escaped_punctuation(escaped) && escaped != 'd' && escaped != 'w') return std::string_view::npos;
      i += 2;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

bool stays_within_lines(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return false;
      char escaped = pattern[i + 1];
      if (!is_escaped_punctuation(escaped) && !std::strchr("dwbB", escaped)) return false;
      i += 2;
    } else if (c == '[') {
      i = line_bound_class_end(pattern, i);
      if (i == std::string_view::npos) return false;
    } else if (c == '(') {
      // Plain and non-capturing groups only: no options, look-arounds or verbs.
      if (i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*')) {
        if (pattern.substr(i, 3) != "(?:") return false;
        i += 3;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace ostrel::tools
