#pragma once
// SHA-256, random bytes, UUID v4 and base64 on libcrypto.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

std::string hex_lower(const std::uint8_t* bytes, std::size_t size);

// Cryptographically strong random bytes.
std::string random_bytes(std::size_t count);

// A random UUID version 4 in the canonical lower-case form.
std::string uuid_v4();

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; white space is not accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ostrel::infra
