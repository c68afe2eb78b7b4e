#pragma once
// Real windows for the window layer: a GTK window per label, each holding a
// WebKitGTK web view. Every GTK call runs on the main thread; a call made from
// another thread is handed to the main executor and waited for.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "infra/ipc/event_emitter.hpp"
#include "shell/main_executor.hpp"
#include "shell/gtk/gtk_key_grabs.hpp"
#include "shell/window_host.hpp"

namespace ostrel::shell {

class GtkWindowHost final : public WindowHost {
 public:
  // `events` carries the files dropped on a window to its page.
  GtkWindowHost(MainExecutor& main, infra::EventEmitter& events) : main_(main), events_(events) {}
  ~GtkWindowHost() override;
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  struct WindowSettings {
    std::string title;
    int width = 0;  // the initial size
    int height = 0;
    int min_width = 0;  // the page area cannot be made smaller; no upper bound
    int min_height = 0;
  };

  // Main thread only. Creates a hidden window with an empty web view; closing
  // it calls `on_close_requested` and leaves the window in place.
  void create_window(const std::string& label, const WindowSettings& settings,
                     std::function<void()> on_close_requested);
  // Main thread only. Loads `url`; the view then stays on that origin: other
  // sites are never opened inside the window.
  void load_uri(std::string_view label, const std::string& url);
  // Main thread only; null when there is no such window.
  GtkWindow* native_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;

  OSTREL_WINDOW_HOST_OVERRIDES

  // Main thread: drops a built window's record once GTK destroyed it; false
  // while the host itself destroys its windows.
  bool forget_destroyed_window(const std::string& label);

  // The origin ("http://127.0.0.1:1234") a loaded view may stay on.
  struct ViewPolicy {
    std::string allowed_origin;
  };

 private:
  struct NativeWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    ViewPolicy* policy = nullptr;  // owned; freed with the view's signal
    std::function<void()>* on_close = nullptr;  // owned; freed with the window's signal
  };

  NativeWindow build_native_window(const std::string& label, const std::string& title, int width, int height,
                                   int min_width, int min_height);
  const NativeWindow* find(std::string_view label) const;
  // Runs `call` with the window on the main thread; a missing window is the error.
  template <class T, class Call>
  std::expected<T, std::string> with_window(std::string_view label, Call call) const;

  MainExecutor& main_;
  infra::EventEmitter& events_;
  // Touched on the main thread only.
  std::map<std::string, NativeWindow, std::less<>> windows_;
  std::string activated_label_;
  std::unique_ptr<GtkKeyGrabs> key_grabs_;
  bool closing_host_ = false;
};

// The origin of an http(s) URL ("scheme://host:port"), empty when it has none.
std::string url_origin(std::string_view url);

}  // namespace ostrel::shell
