#pragma once
// Reads an unsigned integer field of a result object.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The value under `key` when it is a JSON number holding a non-negative
// integer; none for a missing key, a negative or fractional number (200.0
// included), text, a boolean, an array, an object or null.
std::optional<std::uint64_t> map_usize(const infra::Json& object, std::string_view key);

}  // namespace ostrel::tools
