#pragma once
// The system-wide shortcuts the page registers, in the text form
// "Cmd+Shift+K" (modifiers Cmd, Ctrl, Alt, Shift, then one key). This build
// keeps the registrations in memory and grabs no key, so the registrations
// and their trial behave as on a desktop while no press ever arrives.
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

// Why a text is not a shortcut, or nothing when it is one.
std::optional<std::string> shortcut_text_error(std::string_view shortcut);

class GlobalShortcuts {
 public:
  // All or none: an invalid or already registered shortcut registers nothing.
  std::expected<void, std::string> register_all(const std::vector<std::string>& shortcuts);
  // A shortcut that is not registered is left alone.
  void unregister(const std::vector<std::string>& shortcuts);
  void unregister_all();
  bool is_registered(std::string_view shortcut) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> registered_;
};

}  // namespace ostrel::shell
