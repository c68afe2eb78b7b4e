#pragma once
// The windows the bridge serves and their tokens. Each window has a random
// 256-bit token; a socket is bound to the window whose token it presents.
// Tokens are never logged and never handed to child processes.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::shell {

class WindowRegistry {
 public:
  // Registers `label` with `token`, or with a fresh random token when empty.
  // Answers the token.
  std::string add_window(const std::string& label, std::string token = {});
  void remove_window(const std::string& label);

  // The label of the window whose token equals `token` (constant-time compare).
  std::optional<std::string> window_for_token(const std::string& token) const;
  std::optional<std::string> token_for_window(const std::string& label) const;

  // The bridge's address ("http://127.0.0.1:<port>/") that windows' pages are
  // loaded from; empty until the bridge listens.
  void set_page_base(std::string base_url);
  std::string page_base() const;

 private:
  mutable std::mutex mutex_;
  std::string page_base_;
  std::map<std::string, std::string> tokens_by_label_;
};

std::string new_window_token();

// The address a window's page is opened at: the token and the window's label
// ride in the fragment ("#token=...&label=..."), which never reaches a server
// or a Referer.
std::string window_page_address(std::string_view base_url, std::string_view token, std::string_view label);

}  // namespace ostrel::shell
