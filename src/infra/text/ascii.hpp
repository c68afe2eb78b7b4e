#pragma once
// ASCII case folding (only the letters A-Z change; every other byte, UTF-8
// sequences included, is kept as it is) and exact matching of fixed tokens.
// For names and keywords that are ASCII by definition (schemes, host names,
// header names, fixed tokens).
#include <string>
#include <initializer_list>
#include <string_view>

namespace ostrel::infra {

// Whether `value` is exactly one of `names`.
inline bool is_one_of(std::string_view value, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (value == name) return true;
  }
  return false;
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1 for any other byte.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace ostrel::infra
