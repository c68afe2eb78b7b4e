#pragma once
// The readings of argument text as a scalar that schema coercion and MCP
// value normalisation share. The text is taken as given (callers trim it).
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::mcp {

// "true" or "false" in any ASCII case.
std::optional<bool> schema_text_as_boolean(std::string_view text);
// Optional "+" or "-", then one or more ASCII digits, within the signed
// 64-bit range ("+7" and "007" are 7, "-0" is 0).
std::optional<std::int64_t> schema_text_as_integer(std::string_view text);
// A decimal floating-point number (optional sign; digits with an optional
// point and fraction, or a point and digits; an optional exponent), or
// inf / infinity / nan in any case with an optional sign. Too large a number
// reads as an infinity, so the caller decides what a non-finite reading means.
std::optional<double> schema_text_as_number(std::string_view text);

}  // namespace ostrel::mcp
