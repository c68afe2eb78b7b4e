#pragma once
// Reading JSON5 text: what tools and servers write when they mean JSON but
// type it by hand. Beyond strict JSON it takes // and /* */ comments,
// single-quoted strings, unquoted (identifier) keys, trailing commas,
// hexadecimal numbers, numbers with a leading or trailing decimal point or a
// "+" sign, the extra string escapes (\v, \0, \xHH, any other character
// escaping itself) and escaped line breaks, and the wider white-space set.
//
// Infinity and NaN are valid JSON5 but no JSON value can hold them, so a text
// using them (or a number too large for a double) does not parse. A lone
// surrogate escape, a raw line break inside a string, invalid UTF-8 and
// nesting deeper than `max_outside_json_depth` do not parse either. Identifier keys
// accept ASCII letters, digits, "$", "_", \u escapes and any non-ASCII
// character that is not white space. Pure, safe on any thread.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// The value of a whole JSON5 text (white space and comments around it
// allowed), read within the bounds of json_parse_within (depth, and what the
// value takes as a JsonTreeBudget counts it); none when it is not JSON5,
// holds what JSON cannot or passes a bound (said so).
BoundedJsonParse json5_parse_within(std::string_view text, std::size_t max_tree_bytes = max_output_json_tree_bytes);

}  // namespace ostrel::infra
