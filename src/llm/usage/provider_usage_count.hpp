#pragma once
// Reading one token count from a provider's JSON answer.
#include <cstdint>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// A non-negative integer number, or a string of decimal digits (trimmed,
// optional "+") that fits 64 bits; anything else (absent, fractional,
// negative, other text) is 0.
std::uint64_t provider_usage_u64(const infra::Json* value);

}  // namespace ostrel::llm
