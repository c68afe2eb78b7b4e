/*
 * Checks shortcut texts and keeps the set of those currently held, while the grabber passed to
 * each call takes and gives back the actual keys. Registration checks the whole list, then grabs
 * one by one, and only then records the texts, so the set holds just what was grabbed. The mutex
 * guards the set and stays locked during grabber calls, so a grabber must not call back into the
 * same object.
 */
#include "shell/global_shortcuts.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

namespace ostrel::shell {

namespace {

constexpr std::array<std::string_view, 4> modifier_order{"Cmd", "Ctrl", "Alt", "Shift"};

// The pieces are views into `text`; n plus signs give n + 1 of them, so "Cmd+" yields "Cmd" and an
// empty key.
std::vector<std::string_view> parts_of(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> shortcut_text_error(std::string_view shortcut) {
  auto invalid = [&] { return fmt::format("Invalid shortcut: {}", shortcut); };
  auto parts = parts_of(shortcut);
  if (parts.size() < 2) return invalid();
  // The modifiers come first, each once and in their order; the key is not one of them.
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // The search resumes after the last match: in "Shift+Cmd+K", Shift sets `next` to 4, so Cmd is
    // no longer found.
    std::size_t at = next;
    while (at < modifier_order.size() && modifier_order[at] != parts[i]) ++at;
    if (at == modifier_order.size()) return invalid();
    next = at + 1;
  }
  std::string_view key = parts.back();
  if (key.empty() || key.find(' ') != std::string_view::npos) return invalid();
  for (auto modifier : modifier_order) {
    if (key == modifier) return invalid();
  }
  return std::nullopt;
}

std::expected<void, std::string> GlobalShortcuts::register_all(const std::vector<std::string>& shortcuts,
                                                               const ShortcutGrabber& grabber) {
  std::lock_guard lock(mutex_);
  for (const auto& shortcut : shortcuts) {
    if (auto error = shortcut_text_error(shortcut)) return std::unexpected(*error);
    if (registered_.contains(shortcut)) return std::unexpected(fmt::format("Shortcut {} is already registered", shortcut));
  }
  std::vector<std::string> grabbed;
  for (const auto& shortcut : shortcuts) {
    if (auto taken = grabber.grab(shortcut); !taken) {
      // Gives back the keys taken so far, as none of them is in the set yet.
      for (const auto& done : grabbed) grabber.release(done);
      return std::unexpected(taken.error());
    }
    grabbed.push_back(shortcut);
  }
  registered_.insert(shortcuts.begin(), shortcuts.end());
  return {};
}

void GlobalShortcuts::unregister(const std::vector<std::string>& shortcuts, const ShortcutGrabber& grabber) {
  std::lock_guard lock(mutex_);
  for (const auto& shortcut : shortcuts) {
    // Only an erased entry is released, so a text listed twice is released once.
    if (registered_.erase(shortcut) > 0) grabber.release(shortcut);
  }
}

void GlobalShortcuts::unregister_all(const ShortcutGrabber& grabber) {
  std::lock_guard lock(mutex_);
  for (const auto& shortcut : registered_) grabber.release(shortcut);
  registered_.clear();
}

bool GlobalShortcuts::is_registered(std::string_view shortcut) const {
  std::lock_guard lock(mutex_);
  return registered_.contains(shortcut);
}

}  // namespace ostrel::shell
