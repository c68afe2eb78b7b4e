/*
 * Cuts a full SHA-256 digest down, so a shorter result is a prefix of a longer one.
 */
#include "tools/exec/policy/exec_short_digest.hpp"

#include "infra/hashing.hpp"

namespace ostrel::tools {

std::string short_sha256_hex(std::string_view text, std::size_t digits) {
  auto hex = infra::sha256_hex(text);
  if (digits < hex.size()) hex.resize(digits);
  return hex;
}

}  // namespace ostrel::tools
