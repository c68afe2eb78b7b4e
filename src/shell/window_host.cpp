/*
 * Simulates the shell's windows in memory, so code written against WindowHost runs without a
 * display. Each window is a record looked up by label, and most calls on a missing label return
 * the shared not-found message. One non-recursive mutex guards the windows, monitors, pointer,
 * injected failures and call log, so a helper that locks it has to return before its caller takes
 * the lock. Close callbacks are taken out of the record under the lock and posted to the main
 * executor after its release. Test hooks set the state that the queries later report.
 */
#include "shell/window_host.hpp"

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"

#include <fmt/core.h>

namespace ostrel::shell {
std::string window_not_found_message(std::string_view label) { return fmt::format("window not found: {}", label); }

void HeadlessWindowHost::add_window(std::string label, std::function<void()> on_close_requested) {
  std::lock_guard lock(mutex_);
  // An existing label keeps its record, and the new close callback is then dropped without a
  // report.
  auto [it, added] = windows_.try_emplace(std::move(label));
  if (added) it->second.on_close = std::move(on_close_requested);
}

void HeadlessWindowHost::add_unclosable_window(std::string label, std::string refusal) {
  std::lock_guard lock(mutex_);
  // As in add_window, a label already in use stays as it was, so an existing window does not
  // become unclosable this way.
  auto [it, added] = windows_.try_emplace(std::move(label));
  if (added) it->second.close_refusal = std::move(refusal);
}

// Drops the record without running `on_close` or `on_destroyed`; a missing label is ignored. This
// is how a window from add_window goes away, since closing one leaves its record in place.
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
  // A minimized window counts as not visible even though its `visible` flag stays set, so
  // unminimize alone brings it back into view.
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
  // Showing also restores a minimized window, otherwise is_visible would still answer false. Focus
  // is left alone; that takes a separate call to focus.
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

// Logs the call first, then moves the focus. record_call takes and releases the mutex itself, so
// it has to run before the lock below, and the window is looked up again because it may have been
// removed between the two.
std::expected<void, std::string> HeadlessWindowHost::focus(std::string_view label) {
  if (auto recorded = record_call("focus", label, fmt::format("focus({})", label)); !recorded) return recorded;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  // Clearing every record first keeps at most one window focused. The target need not be visible,
  // and its other flags do not change.
  for (auto& [name, record] : windows_) record.focused = false;
  it->second.focused = true;
  return {};
}

std::expected<void, std::string> HeadlessWindowHost::apply_overlay_title_bar(std::string_view label) {
  if (!has_window(label)) return std::unexpected(window_not_found_message(label));
  return {};
}

// Shared body of the calls that alter one record. `change` runs with the mutex held, so it must
// not call back into the host, which would lock the mutex a second time.
template <class Change>
std::expected<void, std::string> HeadlessWindowHost::change_window(std::string_view label, Change change) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  change(it->second);
  return {};
}

// Read-only counterpart of change_window: `read` gets a const record under the lock, and its
// answer is returned as the value, so false is distinct from the missing-window error.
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
    // A minimized window cannot keep the focus. Unminimizing does not give it back.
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

std::expected<bool, std::string> HeadlessWindowHost::is_minimized(std::string_view label) const {
  return read_window(label, [](const Record& record) { return record.minimized; });
}

// Without a display nothing is grabbed: the registration is all there is.
std::expected<void, std::string> HeadlessWindowHost::grab_shortcut(std::string_view, std::function<void()>) { return {}; }

void HeadlessWindowHost::release_shortcut(std::string_view) {}

// Decides the outcome under the lock, in this order: missing window, refusal, destruction, then
// the application's own close handler. Success means the close was accepted, not that the window
// is gone or that the handler has already run.
std::expected<void, std::string> HeadlessWindowHost::close(std::string_view label) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
    if (it->second.close_refusal) return std::unexpected(*it->second.close_refusal);
    if (it->second.destroyed_by_close) {
      // A built webview window goes away with its close button.
      handler = std::move(it->second.on_destroyed);
      windows_.erase(it);
    } else {
      // Copied rather than moved, because the record stays and the same handler must answer the
      // next close too.
      handler = it->second.on_close;
    }
  }
  // Outside the lock: the handler may well ask the windows again.
  if (handler) main_.post(std::move(handler));
  return {};
}

std::expected<void, std::string> HeadlessWindowHost::create_webview_window(const WebviewWindowSpec& spec,
                                                                           std::function<void()> on_destroyed) {
  // The injected failure is checked before the duplicate label, and both return before anything is
  // stored. After either error `on_destroyed` will not be called, and the spec is missing from
  // created_windows.
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("create_webview_window"); it != failures_.end()) return std::unexpected(it->second);
  if (windows_.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
  Record record;
  record.visible = spec.visible;
  record.on_destroyed = std::move(on_destroyed);
  // Makes close erase this record and post `on_destroyed`, where a window from add_window would
  // run its `on_close` and stay.
  record.destroyed_by_close = true;
  windows_.emplace(spec.label, std::move(record));
  created_.push_back(spec);
  // Test-only: a browser-driven test opens the page a headless window would show.
  if (auto file = infra::environment_value("OSTREL_TEST_WINDOW_RECORD_FILE"); file && !file->empty()) {
    infra::OrderedJson line;
    line["label"] = spec.label;
    line["url"] = spec.url;
    // A failed append is only logged. The window is already registered by now, so the call still
    // succeeds.
    if (auto written = infra::append_json_line(*file, line); !written) {
      infra::log_args("WARN", "[window] could not record window {}: {}", spec.label, written.error());
    }
  }
  return {};
}

void HeadlessWindowHost::post_to_main(std::function<void()> task) { main_.post(std::move(task)); }

std::vector<WebviewWindowSpec> HeadlessWindowHost::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}

void HeadlessWindowHost::set_fullscreen(std::string_view label, bool fullscreen) {
  (void)change_window(label, [fullscreen](Record& record) { record.fullscreen = fullscreen; });
}

// The parent label is ignored, so a missing parent makes no difference.
void HeadlessWindowHost::show_message_dialog(std::string_view /*parent_label*/, std::string title, std::string text,
                                             MessageDialogKind kind) {
  infra::log_args("INFO", "[dialog] {} ({}): {}", title, kind == MessageDialogKind::error ? "error" : "info", text);
}

// Leaves the minimized flag as it is, and a missing window is silently ignored.
void HeadlessWindowHost::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second.visible = false;
  it->second.focused = false;
}

// Takes the mutex itself, so the monitor and pointer queries call it before locking. It returns a
// copy of the error, which stays valid if fail_operation replaces the entry afterwards.
std::optional<std::string> HeadlessWindowHost::injected_failure(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(name);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> HeadlessWindowHost::record_call(std::string_view name, std::string_view label,
                                                                 std::string call) {
  std::lock_guard lock(mutex_);
  // Logged before either check, so window_calls also lists calls that failed. With both an
  // injected failure and a missing window, the injected error is the one returned.
  calls_.push_back(std::move(call));
  if (auto it = failures_.find(name); it != failures_.end()) return std::unexpected(it->second);
  if (!windows_.contains(label)) return std::unexpected(window_not_found_message(label));
  return {};
}

std::expected<void, std::string> HeadlessWindowHost::unmaximize(std::string_view label) {
  if (auto recorded = record_call("unmaximize", label, fmt::format("unmaximize({})", label)); !recorded) {
    return recorded;
  }
  return change_window(label, [](Record& record) { record.maximized = false; });
}

// Clears just the minimized flag: a window that was hidden as well stays hidden, and the focus
// does not return.
std::expected<void, std::string> HeadlessWindowHost::unminimize(std::string_view label) {
  if (auto recorded = record_call("unminimize", label, fmt::format("unminimize({})", label)); !recorded) {
    return recorded;
  }
  return change_window(label, [](Record& record) { record.minimized = false; });
}

// Records the call and nothing more, as set_size and set_position do: a record holds no geometry,
// so tests check placement through window_calls.
std::expected<void, std::string> HeadlessWindowHost::center(std::string_view label) {
  return record_call("center", label, fmt::format("center({})", label));
}

std::expected<void, std::string> HeadlessWindowHost::set_size(std::string_view label, double width, double height) {
  return record_call("set_size", label, fmt::format("set_size({}, {}, {})", label, width, height));
}

std::expected<void, std::string> HeadlessWindowHost::set_position(std::string_view label, std::int32_t x,
                                                                  std::int32_t y) {
  return record_call("set_position", label, fmt::format("set_position({}, {}, {})", label, x, y));
}

std::expected<std::optional<Monitor>, std::string> HeadlessWindowHost::current_monitor(std::string_view label) const {
  if (auto failure = injected_failure("current_monitor")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(window_not_found_message(label));
  // No monitor assigned, or an index past the end of the list, is an empty answer and not an
  // error. The index is checked here because set_monitors may have installed a shorter list since
  // it was stored.
  if (!it->second.monitor || *it->second.monitor >= monitors_.size()) return std::nullopt;
  return monitors_[*it->second.monitor];
}

std::expected<std::optional<Monitor>, std::string> HeadlessWindowHost::primary_monitor() const {
  if (auto failure = injected_failure("primary_monitor")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  if (!primary_ || *primary_ >= monitors_.size()) return std::nullopt;
  return monitors_[*primary_];
}

std::expected<std::optional<Monitor>, std::string> HeadlessWindowHost::monitor_from_point(PhysicalPoint point) const {
  if (auto failure = injected_failure("monitor_from_point")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // The first monitor containing the point wins if several overlap. The test uses the full bounds,
  // not the work area, and the far edges are exclusive: with x = 0 and width 1920, point 1919 is
  // inside and 1920 belongs to a neighbour.
  for (const auto& monitor : monitors_) {
    // Widened to 64 bits because the difference of two 32-bit coordinates can overflow 32 bits.
    std::int64_t dx = std::int64_t{point.x} - monitor.x;
    std::int64_t dy = std::int64_t{point.y} - monitor.y;
    if (dx >= 0 && dy >= 0 && dx < std::int64_t{monitor.width} && dy < std::int64_t{monitor.height}) return monitor;
  }
  return std::nullopt;
}

std::expected<PhysicalPoint, std::string> HeadlessWindowHost::cursor_position() const {
  if (auto failure = injected_failure("cursor_position")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  if (!pointer_) return std::unexpected(std::string("no pointer"));
  return *pointer_;
}

// Replaces the whole list but leaves each window's monitor index as it was, so that index now
// refers to the new list. `primary` is checked when it is read, not here.
void HeadlessWindowHost::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void HeadlessWindowHost::set_window_monitor(std::string_view label, std::size_t monitor) {
  (void)change_window(label, [monitor](Record& record) { record.monitor = monitor; });
}

void HeadlessWindowHost::set_pointer(std::optional<PhysicalPoint> pointer) {
  std::lock_guard lock(mutex_);
  pointer_ = pointer;
}

void HeadlessWindowHost::fail_operation(std::string name, std::string error) {
  std::lock_guard lock(mutex_);
  // A second failure for the same name replaces the first, and no call here removes one. The name
  // is matched as plain text and is not checked when it is set.
  failures_.insert_or_assign(std::move(name), std::move(error));
}

std::vector<std::string> HeadlessWindowHost::window_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace ostrel::shell
