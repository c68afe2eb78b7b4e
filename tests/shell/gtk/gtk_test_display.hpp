#pragma once
// One private X server and one GTK start for a whole test program; windows
// never appear on the developer's own screen. Tests skip where Xvfb is not
// installed.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "shell/gtk/gtk_front_end.hpp"
#include "support/xvfb.hpp"

namespace ostrel::test {

inline bool gtk_available() {
  static bool available = [] {
    static std::unique_ptr<XvfbServer> xvfb = XvfbServer::start();
    if (!xvfb) return false;
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The file chooser remembers its settings; keep them in memory.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    return shell::GtkFrontEnd::create() != nullptr;
  }();
  return available;
}

// Runs GTK events until `done` holds or the limit passes.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace ostrel::test
