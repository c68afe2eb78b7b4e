#pragma once
// Reading members of provider answers leniently: a missing or mistyped member
// counts as absent, never as an error.
#include <cstdint>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// The member of an object; none for a missing key or a value that is not an object.
const infra::Json* json_member(const infra::Json& object, std::string_view key);

// The member's text; empty when it is missing or not a string.
std::string json_string_member(const infra::Json& object, std::string_view key);

// A token count as providers send it: a non-negative integer or a text of
// decimal digits; anything else (or none) is 0.
std::uint64_t wire_usage_count(const infra::Json* value);

}  // namespace ostrel::llm
