#pragma once
// Reading members of JSON values leniently, the one way every area does it
// (provider answers, tool arguments and results, stored values read without a
// record): a missing key, a parent that is not an object or a member of the
// wrong JSON type counts as absent, never as an error.
//   text:           a JSON string;
//   non-empty text: a string that is not empty once trimmed (the trimmed text
//                   is what is returned);
//   whole number:   a JSON integer that is not negative;
//   count:          a whole number, or its decimal digits as text (`parse_u64_like`);
//   bool:           a JSON boolean.
// Records with presence rules and exact error texts are read by `records/`,
// not here.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// The member of an object; null for a missing key or a value that is not an object.
const Json* json_member(const Json& object, std::string_view key);
const Json* json_member(const Json* object, std::string_view key);

// Walks the keys one object at a time; null as soon as a key is missing or its
// parent is not an object.
const Json* json_at_path(const Json& object, std::initializer_list<std::string_view> path);
const Json* json_at_path(const Json& object, std::span<const std::string_view> path);

// True when the value is an object holding `key` (any value, null included).
bool has_key(const Json& object, std::string_view key);

// The member's text as it is; null when it is missing or not a string.
const std::string* text_member(const Json& object, std::string_view key);

// The member's text as it is; empty when it is missing or not a string.
std::string text_member_or_empty(const Json& object, std::string_view key);

// The member's text trimmed; empty when it is missing or not a string.
std::string trimmed_text_member(const Json& object, std::string_view key);

// The value's (the member's) text trimmed, when it is a string and that is not empty.
std::optional<std::string> nonempty_text(const Json* value);
std::optional<std::string> nonempty_text_member(const Json& object, std::string_view key);

// The first key, in order, whose value is a non-empty text; keys that are
// missing, hold another type or hold only white space are passed over.
std::optional<std::string> trim_nonempty_from_object_keys(const Json& object, std::span<const std::string_view> keys);
std::optional<std::string> trim_nonempty_from_object_keys(const Json& object,
                                                          std::initializer_list<std::string_view> keys);

// The non-empty texts of an array, trimmed, in order; empty for anything else.
std::vector<std::string> nonempty_texts(const Json* array);

// The value (the member) when it is a JSON integer that is not negative;
// none for text, fractions (200.0 included), other types and a missing value.
std::optional<std::uint64_t> whole_number(const Json* value);
std::optional<std::uint64_t> whole_number_member(const Json& object, std::string_view key);

// A non-negative JSON integer, or a string that trims to an optional "+" and
// decimal digits fitting 64 bits. Everything else (negative numbers, 12.0,
// "1,000", "-3", "", "+", other types) is none; a count of 0 is a count.
// Readers where a missing count is 0 (provider token usage) take
// `value_or(0)`.
std::optional<std::uint64_t> parse_u64_like(const Json& value);
std::optional<std::uint64_t> count_member(const Json& object, std::string_view key);

// The member's bool when it is one.
std::optional<bool> bool_member(const Json& object, std::string_view key);

}  // namespace ostrel::infra
