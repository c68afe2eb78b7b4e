#pragma once
// The short SHA-256 digest that exact-command approval keys and environment
// value fingerprints carry. Pure; never fails.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::tools {

// The first `digits` lower-case hexadecimal digits of the SHA-256 of `text`
// (all 64 when `digits` is larger).
std::string short_sha256_hex(std::string_view text, std::size_t digits);

}  // namespace ostrel::tools
