#pragma once
// The system-wide shortcuts the page registers, in the text form
// "Cmd+Shift+K" (modifiers Cmd, Ctrl, Alt, Shift, then one key). Each
// registration is a key grab of the window host (none without a display).
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

// Why a text is not a shortcut, or nothing when it is one.
std::optional<std::string> shortcut_text_error(std::string_view shortcut);

// Takes the keys of one shortcut, or says why it cannot; and gives them back.
struct ShortcutGrabber {
  std::function<std::expected<void, std::string>(const std::string& shortcut)> grab;
  std::function<void(const std::string& shortcut)> release;
};

class GlobalShortcuts {
 public:
  // All or none: an invalid, already registered or ungrabbable shortcut registers nothing.
  std::expected<void, std::string> register_all(const std::vector<std::string>& shortcuts, const ShortcutGrabber& grabber);
  // A shortcut that is not registered is left alone.
  void unregister(const std::vector<std::string>& shortcuts, const ShortcutGrabber& grabber);
  void unregister_all(const ShortcutGrabber& grabber);
  bool is_registered(std::string_view shortcut) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> registered_;
};

}  // namespace ostrel::shell
