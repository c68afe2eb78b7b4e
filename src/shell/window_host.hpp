#pragma once
// The window layer of the desktop shell: what the core may ask of its windows
// (find, show, raise, focus, style). A desktop build backs it with real
// windows; headless runs keep one record per window, so the core's window
// routines and their log lines behave the same without a display.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_executor.hpp"

namespace ostrel::shell {

enum class MessageDialogKind { info, error };

// A monitor as the desktop reports it, in physical pixels; a logical length
// is a physical one divided by the scale factor. Work-area origins are
// negative for monitors left of or above the primary one.
struct Monitor {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t work_area_x = 0;
  std::int32_t work_area_y = 0;
  std::uint32_t work_area_width = 0;
  std::uint32_t work_area_height = 0;
  double scale_factor = 1.0;

  bool operator==(const Monitor&) const = default;
};

// A point on the desktop in physical pixels.
struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A webview window built on request (the main window is built by the front end).
struct WebviewWindowSpec {
  std::string label;
  std::string url;  // the page, on the bridge's origin
  std::string title;
  double width = 0;  // inner size, logical
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool visible = false;

  bool operator==(const WebviewWindowSpec&) const = default;
};

// "window not found: <label>": the error of a call that names a missing window.
std::string window_not_found_message(std::string_view label);

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual bool has_window(std::string_view label) const = 0;
  // A window that does not exist is an error.
  virtual std::expected<bool, std::string> is_visible(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_focused(std::string_view label) const = 0;

  // The application-level show (all of the application's windows).
  virtual std::expected<void, std::string> show_application() = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  // Whether the caller runs on the main thread (where window calls belong).
  virtual bool on_main_thread() const = 0;
  // Takes the focus from other applications.
  virtual void activate_application() = 0;
  // Hands the native window's ordering to the main thread: to the front,
  // main and key window. Fails only when the hand-over fails.
  virtual std::expected<void, std::string> promote_native_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus(std::string_view label) = 0;
  // Hides the title, makes the title bar transparent and the background clear
  // when a native window exists; fails when the change cannot be run.
  virtual std::expected<void, std::string> apply_overlay_title_bar(std::string_view label) = 0;
  // The title-bar controls the page draws itself.
  virtual std::expected<void, std::string> minimize(std::string_view label) = 0;
  virtual std::expected<void, std::string> toggle_maximize(std::string_view label) = 0;
  // Lets the pointer move the window, as a press on a title bar would.
  virtual std::expected<void, std::string> start_dragging(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_maximized(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_fullscreen(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_minimized(std::string_view label) const = 0;
  // A system-wide key grab for a shortcut text ("Cmd+Shift+K"); each press
  // runs `on_press` on the main thread. Fails where the display offers no
  // global shortcuts or another program holds the keys.
  virtual std::expected<void, std::string> grab_shortcut(std::string_view shortcut, std::function<void()> on_press) = 0;
  virtual void release_shortcut(std::string_view shortcut) = 0;
  // Closes the window as the window manager's close button does: the
  // application's close handler decides what follows.
  virtual std::expected<void, std::string> close(std::string_view label) = 0;
  // A message dialog with one OK button over the window `parent_label` (on
  // its own when that window does not exist); returns at once, the answer is
  // not reported. Callable from any thread.
  virtual void show_message_dialog(std::string_view parent_label, std::string title, std::string text,
                                   MessageDialogKind kind) = 0;

  // Placement. Sizes are logical, positions physical; centring places the
  // window in the middle of its monitor's work area.
  virtual std::expected<void, std::string> unmaximize(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
  virtual std::expected<void, std::string> center(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_size(std::string_view label, double width, double height) = 0;
  virtual std::expected<void, std::string> set_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;
  // Monitor queries; none when the desktop has no monitor there.
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor(std::string_view label) const = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() const = 0;
  virtual std::expected<std::optional<Monitor>, std::string> monitor_from_point(PhysicalPoint point) const = 0;
  virtual std::expected<PhysicalPoint, std::string> cursor_position() const = 0;

  // Builds a webview window. Unlike the main window, its close button
  // destroys it; `on_destroyed` then runs on the main thread. A label in use
  // is an error.
  virtual std::expected<void, std::string> create_webview_window(const WebviewWindowSpec& spec,
                                                                 std::function<void()> on_destroyed) = 0;
  // Runs `task` on the main thread, after the calls posted before it.
  virtual void post_to_main(std::function<void()> task) = 0;
};

// The overrides of every WindowHost call, for the body of a host class; the
// calls are documented on WindowHost.
#define OSTREL_WINDOW_HOST_OVERRIDES                                                                       \
  bool has_window(std::string_view label) const override;                                                  \
  std::expected<bool, std::string> is_visible(std::string_view label) const override;                      \
  std::expected<bool, std::string> is_focused(std::string_view label) const override;                      \
  std::expected<void, std::string> show_application() override;                                           \
  std::expected<void, std::string> show(std::string_view label) override;                                  \
  bool on_main_thread() const override;                                                                    \
  void activate_application() override;                                                                    \
  std::expected<void, std::string> promote_native_window(std::string_view label) override;                \
  std::expected<void, std::string> focus(std::string_view label) override;                                 \
  std::expected<void, std::string> apply_overlay_title_bar(std::string_view label) override;              \
  std::expected<void, std::string> minimize(std::string_view label) override;                              \
  std::expected<void, std::string> toggle_maximize(std::string_view label) override;                       \
  std::expected<void, std::string> start_dragging(std::string_view label) override;                        \
  std::expected<bool, std::string> is_maximized(std::string_view label) const override;                    \
  std::expected<bool, std::string> is_fullscreen(std::string_view label) const override;                   \
  std::expected<bool, std::string> is_minimized(std::string_view label) const override;                    \
  std::expected<void, std::string> grab_shortcut(std::string_view shortcut, std::function<void()> on_press) \
      override;                                                                                            \
  void release_shortcut(std::string_view shortcut) override;                                               \
  std::expected<void, std::string> close(std::string_view label) override;                                 \
  void show_message_dialog(std::string_view parent_label, std::string title, std::string text,             \
                           MessageDialogKind kind) override;                                               \
  std::expected<void, std::string> unmaximize(std::string_view label) override;                            \
  std::expected<void, std::string> unminimize(std::string_view label) override;                            \
  std::expected<void, std::string> center(std::string_view label) override;                                \
  std::expected<void, std::string> set_size(std::string_view label, double width, double height) override; \
  std::expected<void, std::string> set_position(std::string_view label, std::int32_t x, std::int32_t y)    \
      override;                                                                                            \
  std::expected<std::optional<Monitor>, std::string> current_monitor(std::string_view label) const override; \
  std::expected<std::optional<Monitor>, std::string> primary_monitor() const override;                    \
  std::expected<std::optional<Monitor>, std::string> monitor_from_point(PhysicalPoint point) const override; \
  std::expected<PhysicalPoint, std::string> cursor_position() const override;                              \
  std::expected<void, std::string> create_webview_window(const WebviewWindowSpec& spec,                     \
                                                         std::function<void()> on_destroyed) override;      \
  void post_to_main(std::function<void()> task) override;

// Windows without a display: each label has a visible and a focused flag;
// the native calls have no native window to act on and succeed.
class HeadlessWindowHost : public WindowHost {
 public:
  explicit HeadlessWindowHost(MainExecutor& main) : main_(main) {}

  // A hidden, unfocused window; `on_close_requested` runs on the main thread
  // when the window is closed (without one, closing changes nothing).
  void add_window(std::string label, std::function<void()> on_close_requested = {});
  // A window whose close fails with `refusal` and changes nothing.
  void add_unclosable_window(std::string label, std::string refusal);
  void remove_window(std::string_view label);

  // Every WindowHost call; without a display a message dialog is one INFO
  // line of the application log.
  OSTREL_WINDOW_HOST_OVERRIDES

  // The webview windows built so far, in order, as they were asked for
  // (destroyed ones included).
  std::vector<WebviewWindowSpec> created_windows() const;

  // Test hook: hides the window and takes its focus.
  void hide(std::string_view label);
  // Test hook: the window as if the user made it full screen.
  void set_fullscreen(std::string_view label, bool fullscreen);

  // Test hooks for the desktop: its monitors (none by default), the primary
  // one and the one a window is on (indexes into `monitors`), and the pointer
  // (none by default: asking for it fails).
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary = std::nullopt);
  void set_window_monitor(std::string_view label, std::size_t monitor);
  void set_pointer(std::optional<PhysicalPoint> pointer);
  // Test hook: every later call of the operation `name` ("set_position",
  // "current_monitor", ...) fails with `error`.
  void fail_operation(std::string name, std::string error);
  // The placement and focus calls in order, with their arguments, as
  // "set_size(main, 960, 600)".
  std::vector<std::string> window_calls() const;

 private:
  struct Record {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<std::size_t> monitor;
    std::function<void()> on_close;
    std::optional<std::string> close_refusal;
    // Set for a built webview window, which its close button destroys.
    std::function<void()> on_destroyed;
    bool destroyed_by_close = false;
  };

  // Records the call; the error set by `fail_operation`, else the window's
  // absence, is its error.
  std::expected<void, std::string> record_call(std::string_view name, std::string_view label, std::string call);
  std::optional<std::string> injected_failure(std::string_view name) const;

  // Runs `change` on the window's record under the lock; a missing window is the error.
  template <class Change>
  std::expected<void, std::string> change_window(std::string_view label, Change change);
  template <class Read>
  std::expected<bool, std::string> read_window(std::string_view label, Read read) const;

  MainExecutor& main_;
  mutable std::mutex mutex_;
  std::map<std::string, Record, std::less<>> windows_;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> primary_;
  std::optional<PhysicalPoint> pointer_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::vector<std::string> calls_;
  std::vector<WebviewWindowSpec> created_;
};

}  // namespace ostrel::shell
