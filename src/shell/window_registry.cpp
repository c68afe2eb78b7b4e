#include "shell/window_registry.hpp"

#include <openssl/crypto.h>

#include "infra/hashing.hpp"

namespace ostrel::shell {

std::string new_window_token() {
  auto bytes = infra::random_bytes(32);
  return infra::hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string WindowRegistry::add_window(const std::string& label, std::string token) {
  if (token.empty()) token = new_window_token();
  std::lock_guard lock(mutex_);
  tokens_by_label_.insert_or_assign(label, token);
  return token;
}

void WindowRegistry::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  tokens_by_label_.erase(label);
}

std::optional<std::string> WindowRegistry::window_for_token(const std::string& token) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> found;
  for (const auto& [label, expected] : tokens_by_label_) {
    if (expected.size() == token.size() && !token.empty() &&
        CRYPTO_memcmp(expected.data(), token.data(), token.size()) == 0) {
      found = label;
    }
  }
  return found;
}

std::optional<std::string> WindowRegistry::token_for_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_by_label_.find(label);
  if (it == tokens_by_label_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ostrel::shell
