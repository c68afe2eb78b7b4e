#include "shell/window_host.hpp"

#include "infra/log/log.hpp"

#include <fmt/core.h>

namespace ostrel::shell {
std::string window_not_found_message(std::string_view label) { return fmt::format("window not found: {}", label); }

void HeadlessWindowHost::add_window(std::string label, std::function<void()> on_close_requested) {
  std::lock_guard lock(mutex_);
  auto [it, added] = windows_.try_emplace(std::move(label));
  if (added) it->second.on_close = std::move(on_close_requested);
}

void HeadlessWindowHost::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

bool HeadlessWindowHost::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::expected<bool, std::string> HeadlessWindowHost::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  return it->second.visible && !it->second.minimized;
}

std::expected<bool, std::string> HeadlessWindowHost::is_focused(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  return it->second.focused;
}

std::expected<void, std::string> HeadlessWindowHost::show_application() { return {}; }

std::expected<void, std::string> HeadlessWindowHost::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  it->second.visible = true;
  it->second.minimized = false;
  return {};
}

bool HeadlessWindowHost::on_main_thread() const { return main_.is_main_thread(); }

void HeadlessWindowHost::activate_application() {}

std::expected<void, std::string> HeadlessWindowHost::promote_native_window(std::string_view label) {
  // No native window to order: nothing to hand to the main thread.
  if (!has_window(label)) return std::unexpected(window_not_found_message(label));
  return {};
}

std::expected<void, std::string> HeadlessWindowHost::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  for (auto& [name, record] : windows_) record.focused = false;
  it->second.focused = true;
  return {};
}

std::expected<void, std::string> HeadlessWindowHost::apply_overlay_title_bar(std::string_view label) {
  if (!has_window(label)) return std::unexpected(window_not_found_message(label));
  return {};
}

template <class Change>
std::expected<void, std::string> HeadlessWindowHost::change_window(std::string_view label, Change change) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  change(it->second);
  return {};
}

template <class Read>
std::expected<bool, std::string> HeadlessWindowHost::read_window(std::string_view label, Read read) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  return read(it->second);
}

std::expected<void, std::string> HeadlessWindowHost::minimize(std::string_view label) {
  return change_window(label, [](Record& record) {
    record.minimized = true;
    record.focused = false;
  });
}

std::expected<void, std::string> HeadlessWindowHost::toggle_maximize(std::string_view label) {
  return change_window(label, [](Record& record) { record.maximized = !record.maximized; });
}

// Without a pointer there is nothing to follow; the window only has to exist.
std::expected<void, std::string> HeadlessWindowHost::start_dragging(std::string_view label) {
  return change_window(label, [](Record&) {});
}

std::expected<bool, std::string> HeadlessWindowHost::is_maximized(std::string_view label) const {
  return read_window(label, [](const Record& record) { return record.maximized; });
}

std::expected<bool, std::string> HeadlessWindowHost::is_fullscreen(std::string_view label) const {
  return read_window(label, [](const Record& record) { return record.fullscreen; });
}

std::expected<void, std::string> HeadlessWindowHost::close(std::string_view label) {
  std::function<void()> on_close;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
    on_close = it->second.on_close;
  }
  // Outside the lock: the handler may well ask the windows again.
  if (on_close) main_.post(std::move(on_close));
  return {};
}

void HeadlessWindowHost::set_fullscreen(std::string_view label, bool fullscreen) {
  (void)change_window(label, [fullscreen](Record& record) { record.fullscreen = fullscreen; });
}

void HeadlessWindowHost::show_message_dialog(std::string_view /*parent_label*/, std::string title, std::string text,
                                             MessageDialogKind kind) {
  infra::log_args("INFO", "[dialog] {} ({}): {}", title, kind == MessageDialogKind::error ? "error" : "info", text);
}

void HeadlessWindowHost::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second.visible = false;
  it->second.focused = false;
}

}  // namespace ostrel::shell
