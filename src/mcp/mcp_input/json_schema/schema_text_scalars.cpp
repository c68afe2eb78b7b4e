/*
 * Reads text as a boolean, a 64-bit integer or a double, giving nullopt when the whole text does
 * not fit the grammar. Both numeric readers strip the sign and check the characters themselves
 * before handing over to a library conversion, so that conversion never decides what is accepted.
 * Integer overflow is a failed reading, while a double that overflows becomes an infinity. The
 * readers share no state except a C locale object created on first use and kept for the life of
 * the process.
 */
#include "mcp/mcp_input/json_schema/schema_text_scalars.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::mcp {
namespace {

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && infra::is_ascii_digit(text[end])) ++end;
  return end - from;
}

// The whole text follows the decimal grammar (sign already removed).
bool is_decimal_number(std::string_view text) {
  // `at` moves past each part in turn. For "1.5e-3" it goes to 1 after the whole digits, 3 after
  // the fraction, 5 after the exponent sign and 6 at the end, which is the size.
  std::size_t at = 0;
  const std::size_t whole = count_digits(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = count_digits(text, at);
    at += fraction;
  }
  // "5." and ".5" pass, a lone "." does not.
  if (whole == 0 && fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = count_digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  // Anything left over rejects the text, which keeps out forms strtod would take, such as "0x10".
  return at == text.size();
}

// strtod in the C locale whatever the process locale is (a window toolkit may
// set one with a decimal comma); it reads overflow as an infinity.
double read_c_locale_double(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<bool> schema_text_as_boolean(std::string_view text) {
  if (infra::equals_ignore_ascii_case(text, "true")) return true;
  if (infra::equals_ignore_ascii_case(text, "false")) return false;
  return std::nullopt;
}

std::optional<std::int64_t> schema_text_as_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Turns away a lone sign and a doubled one such as "+-5". Past this point `text` is not empty,
  // which text.front() below relies on.
  if (digits.empty() || count_digits(digits, 0) != digits.size()) return std::nullopt;
  // from_chars takes a "-" but not a "+".
  const std::string_view readable = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(readable.data(), readable.data() + readable.size(), value);
  // The minus is still in `readable`, so -9223372036854775808 fits, while 9223372036854775808 is
  // out of range and gives nullopt.
  if (error != std::errc{} || end != readable.data() + readable.size()) return std::nullopt;
  return value;
}

std::optional<double> schema_text_as_number(std::string_view text) {
  bool negative = false;
  std::string_view unsigned_text = text;
  if (!unsigned_text.empty() && (unsigned_text.front() == '+' || unsigned_text.front() == '-')) {
    negative = unsigned_text.front() == '-';
    unsigned_text.remove_prefix(1);
  }
  if (infra::equals_ignore_ascii_case(unsigned_text, "inf") || infra::equals_ignore_ascii_case(unsigned_text, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (infra::equals_ignore_ascii_case(unsigned_text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_number(unsigned_text)) return std::nullopt;
  const double magnitude = read_c_locale_double(std::string(unsigned_text));
  return negative ? -magnitude : magnitude;
}

}  // namespace ostrel::mcp
