#pragma once
// The desktop front end on GTK and WebKitGTK: the main window showing the
// interface, the GTK main loop as the main executor, and the GTK file picker.
#include <memory>

#include "shell/desktop_front_end.hpp"
#include "shell/gtk/gtk_window_host.hpp"

namespace ostrel::shell {

class GtkFrontEnd final : public DesktopFrontEnd {
 public:
  // Null when GTK cannot start (no display, or none that answers).
  static std::unique_ptr<GtkFrontEnd> create();

  void serve_uri_schemes(const UriSchemes& schemes) override;
  std::shared_ptr<WindowHost> start(MainExecutor& main, std::string_view label,
                                    std::function<void()> on_close_requested, infra::EventEmitter& events) override;
  NativePicker native_picker() override;
  void open_interface(std::string_view label, const std::string& url) override;
  void run() override;
  void quit() override;

 private:
  GtkFrontEnd() = default;

  MainExecutor* main_ = nullptr;
  std::shared_ptr<GtkWindowHost> windows_;
  std::string main_label_;
};

}  // namespace ostrel::shell
