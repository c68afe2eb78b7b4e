#pragma once
// SHA-256 and base64 on libcrypto, random bytes from the kernel, UUID v4.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::infra {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

std::string hex_lower(const std::uint8_t* bytes, std::size_t size);

// 64-bit FNV-1a of the bytes as 16 lower-case hexadecimal digits (cache keys,
// not security).
std::string fnv1a64_hex(std::string_view bytes);

// SHA-256 over data fed in pieces (a file read in blocks).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the stream is spent afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Cryptographically strong random bytes (getrandom).
std::string random_bytes(std::size_t count);

// A random UUID version 4 in the canonical lower-case form.
std::string uuid_v4();

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; white space is not accepted. A refused text
// gets the reason (bad character and its offset, a length that is not a
// multiple of four, misplaced padding).
std::expected<std::string, std::string> base64_decode_checked(std::string_view text);

}  // namespace ostrel::infra
