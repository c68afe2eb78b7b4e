/*
 * Keeps one token per window label behind a mutex and builds the page addresses that carry both. A
 * token enters through add_window, travels to the page in the address fragment, and is turned back
 * into a label by window_for_token.
 */
#include "shell/window_registry.hpp"

#include <fmt/core.h>
#include <openssl/crypto.h>

#include <cctype>

#include "infra/hashing.hpp"

namespace ostrel::shell {

std::string new_window_token() {
  auto bytes = infra::random_bytes(32);
  return infra::hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string WindowRegistry::add_window(const std::string& label, std::string token) {
  if (token.empty()) token = new_window_token();
  std::lock_guard lock(mutex_);
  // Registering a label again replaces its token, so the earlier one stops matching at once.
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
  // The loop runs on after a match, so its length does not tell which entry matched. CRYPTO_memcmp
  // needs equal lengths, hence the size test first; an empty token matches nothing.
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

namespace {

// Percent-encodes everything but the unreserved characters of a URL.
std::string fragment_value(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Encoding "&" and "=" keeps a label from splitting the fragment's fields: "a&b" becomes
    // "a%26b".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

void WindowRegistry::set_page_base(std::string base_url) {
  std::lock_guard lock(mutex_);
  page_base_ = std::move(base_url);
}

std::string WindowRegistry::page_base() const {
  std::lock_guard lock(mutex_);
  return page_base_;
}

std::string window_page_address(std::string_view base_url, std::string_view token, std::string_view label) {
  return fmt::format("{}#token={}&label={}", base_url, fragment_value(token), fragment_value(label));
}

}  // namespace ostrel::shell
