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

// A token count from a provider's JSON: a non-negative integer number, or a
// string of decimal digits (trimmed, optional "+") that fits 64 bits; anything
// else (absent, fractional, negative, other text) is 0.
std::uint64_t provider_usage_u64(const infra::Json* value);

}  // namespace ostrel::llm
