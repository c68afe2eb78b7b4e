/*
 * Hashes, random identifiers and text encodings over byte strings. The one-shot digest and the
 * streaming one make the same libcrypto calls, init, update and final; the stream keeps its
 * context between updates, so data fed in pieces gives the digest of the joined bytes. Digests and
 * the 16 random bytes of a UUID become text through hex_lower. A failing random source throws,
 * while refused base64 text comes back as a message with the reason.
 */
#include "infra/hashing.hpp"

#include <sys/random.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/core.h>

// SHA-256 goes through libcrypto's own SHA256_* functions, not the EVP
// interface: the first EVP digest or RAND call loads the configuration and
// the default provider's algorithm tables, which touches 2 MB of the library
// in every process, for the same (SHA-NI) block code. Those functions are
// marked deprecated in OpenSSL 3 and stay part of its interface.
#define OSTREL_LOW_LEVEL_SHA256_BEGIN _Pragma("GCC diagnostic push") \
  _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define OSTREL_LOW_LEVEL_SHA256_END _Pragma("GCC diagnostic pop")

namespace ostrel::infra {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  OSTREL_LOW_LEVEL_SHA256_BEGIN
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256_Final(digest.data(), &context);
  OSTREL_LOW_LEVEL_SHA256_END
  return digest;
}

std::string hex_lower(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  // Two digits per byte, the high half first: the byte 0xA5 gives "a5", and a size of 0 gives an
  // empty string.
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256(bytes);
  return hex_lower(digest.data(), digest.size());
}

// The kernel's generator, which is what libcrypto's own generator is seeded from.
std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked for or be interrupted by a signal, so each round
  // asks for the rest behind what is already filled. A count of 0 makes no call.
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

std::string uuid_v4() {
  std::string raw = random_bytes(16);
  auto* b = reinterpret_cast<std::uint8_t*>(raw.data());
  // The high half of byte 6 holds the version, 4, and the low half stays random: 0xAB becomes
  // 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 are fixed to binary 10, the standard variant, so its first digit is
  // 8, 9, a or b: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string hex = hex_lower(b, 16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for every started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL that it does not count, which falls on the string's
  // own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace ostrel::infra

namespace ostrel::infra {

OSTREL_LOW_LEVEL_SHA256_BEGIN
struct Sha256Stream::Context {
  SHA256_CTX state;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) { SHA256_Init(&context_->state); }

// Defaulted here, where Context is complete, because the unique_ptr must be able to delete it; the
// header only declares the type.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) { SHA256_Update(&context_->state, bytes.data(), bytes.size()); }

// SHA256_Final closes the context and nothing starts it again, so this must be the last call on
// the stream.
std::string Sha256Stream::finish_hex() {
  std::array<std::uint8_t, 32> digest{};
  SHA256_Final(digest.data(), &context_->state);
  return hex_lower(digest.data(), digest.size());
}
OSTREL_LOW_LEVEL_SHA256_END

namespace {

// The symbol's six-bit value, or -1 for anything outside the alphabet. That includes '=', which
// the decoder tells apart itself.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string describe_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  // Visible ASCII is quoted as it is; spaces, control characters and bytes from 0x7F up are shown
  // in hexadecimal, so the message stays readable and valid text.
  if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("0x{:02x}", byte);
}

}  // namespace

std::expected<std::string, std::string> base64_decode_checked(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected(fmt::format("length {} is not a multiple of 4 (padding is required)", text.size()));
  }
  std::size_t padding = 0;
  // A text that is not empty has at least four characters here, so looking at the last but one
  // stays in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    int value = base64_value(text[i]);
    if (value < 0) {
      // The loop stops before the closing padding, so a '=' met here stands too early: "A=BC" is
      // refused at offset 1.
      if (text[i] == '=') return std::unexpected(fmt::format("misplaced padding at offset {}", i));
      return std::unexpected(fmt::format("invalid character {} at offset {}", describe_byte(text[i]), i));
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // Four symbols make 24 bits, which are three bytes: "TWFu" has the values 19, 22, 5 and 46 and
    // gives "Man". Clearing the bits leaves only the symbols of a padded last group after the
    // loop.
    if (i % 4 == 3) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
    }
  }
  // The bits past the last whole byte must be zero, so every byte string has
  // exactly one encoding.
  const std::uint32_t spare_bits = padding == 1 ? (bits & 0x3) : padding == 2 ? (bits & 0xF) : 0;
  // "QQ==" leaves the bits 0x410, whose low four are zero, and gives "A". "QR==" leaves 0x411 and
  // is refused at offset 1, since it would otherwise decode to the same byte.
  if (spare_bits != 0) {
    const std::size_t last = text.size() - padding - 1;
    return std::unexpected(fmt::format("invalid last symbol {} at offset {}", describe_byte(text[last]), last));
  }
  // Three symbols hold 18 bits, two bytes and 2 spare bits; two symbols hold 12, one byte and 4
  // spare bits. The shifts drop the spare ones.
  if (padding == 1) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  } else if (padding == 2) {
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  }
  return out;
}

std::string fnv1a64_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    // FNV-1a mixes the byte in before it multiplies; the other order gives different hashes. The
    // product wraps modulo 2^64, and empty input gives the starting value.
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

}  // namespace ostrel::infra
