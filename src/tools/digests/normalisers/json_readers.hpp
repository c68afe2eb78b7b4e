#pragma once
// Lenient readers of tool results, shared by the digests, normalisers and
// summaries: a member of the wrong JSON type, a missing key or a blank string
// counts as absent, never as an error.
//   non-empty text: a string that is not empty once trimmed (the trimmed text
//                   is what is returned);
//   count:          `parse_u64_like`;
//   flag:           a JSON boolean.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// A non-negative JSON integer, or a string that trims to an optional "+" and
// decimal digits fitting 64 bits. Everything else (negative numbers, 12.0,
// "1,000", "-3", "", "+", other types) is none.
std::optional<std::uint64_t> parse_u64_like(const infra::Json& value);

// The member of an object; null for a missing key or a value that is not an object.
const infra::Json* json_member(const infra::Json* object, std::string_view key);
const infra::Json* json_member(const infra::Json& object, std::string_view key);

// Walks the keys one object at a time; null as soon as a key is missing or its
// parent is not an object.
const infra::Json* json_at_path(const infra::Json& object, std::initializer_list<std::string_view> path);
const infra::Json* json_at_path(const infra::Json& object, std::span<const std::string_view> path);

// True when the value is an object holding `key` (any value, null included).
bool has_key(const infra::Json& object, std::string_view key);

std::optional<std::string> nonempty_text(const infra::Json* value);
std::optional<std::string> nonempty_text_member(const infra::Json& object, std::string_view key);
std::optional<std::uint64_t> count_member(const infra::Json& object, std::string_view key);
std::optional<bool> flag_member(const infra::Json& object, std::string_view key);

// The first key, in order, whose value is a non-empty text; keys that are
// missing, hold another type or hold only white space are passed over.
std::optional<std::string> trim_nonempty_from_object_keys(const infra::Json& object,
                                                          std::span<const std::string_view> keys);
std::optional<std::string> trim_nonempty_from_object_keys(const infra::Json& object,
                                                          std::initializer_list<std::string_view> keys);

// The non-empty texts of an array, trimmed, in order; empty for anything else.
std::vector<std::string> nonempty_texts(const infra::Json* array);

}  // namespace ostrel::tools
