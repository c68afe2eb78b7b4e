#pragma once
// Global shortcuts on an X11 desktop: a key grab on the root window for each
// shortcut text ("Cmd" is the Super key), whatever the state of Caps Lock and
// Num Lock; presses run the shortcut's action on the GTK thread. Other
// displays (Wayland) offer no global shortcuts. Main thread only.
#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ostrel::shell {

inline constexpr std::string_view kNoGlobalShortcutsText = "Global shortcuts are not available on this display";

class GtkKeyGrabs {
 public:
  GtkKeyGrabs() = default;
  ~GtkKeyGrabs();
  GtkKeyGrabs(const GtkKeyGrabs&) = delete;
  GtkKeyGrabs& operator=(const GtkKeyGrabs&) = delete;

  std::expected<void, std::string> grab(std::string_view shortcut, std::function<void()> on_press);
  void release(std::string_view shortcut);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::function<void()> on_press;
  };
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer data);
  void ungrab(const Grab& grab);

  std::map<std::string, Grab, std::less<>> grabs_;
  bool filtering_ = false;
};

}  // namespace ostrel::shell
