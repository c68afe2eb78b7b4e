/*
 * Drives GTK for the desktop shell: it starts the toolkit, ties the main executor to the GTK loop
 * and creates the main window. `start` has to come before `native_picker`, `open_interface` and
 * `run`, which use the executor, window host or label it stores. Work posted from other threads
 * reaches the GTK thread through idle callbacks.
 */
#include "shell/gtk/gtk_front_end.hpp"

#include "infra/product.hpp"
#include "shell/gtk/gtk_file_picker.hpp"
#include "shell/gtk/gtk_uri_schemes.hpp"

namespace ostrel::shell {
namespace {

gboolean run_posted_calls(gpointer data) {
  static_cast<MainExecutor*>(data)->run_pending();
  // Each wakeup adds its own idle source, so this one is removed after a single run.
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<GtkFrontEnd> GtkFrontEnd::create() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<GtkFrontEnd>(new GtkFrontEnd());
}

void GtkFrontEnd::serve_uri_schemes(const UriSchemes& schemes) { register_webkit_uri_schemes(schemes); }

std::shared_ptr<WindowHost> GtkFrontEnd::start(MainExecutor& main, std::string_view label,
                                               std::function<void()> on_close_requested, infra::EventEmitter& events) {
  main_ = &main;
  main_label_ = std::string(label);
  main.bind_to_current_thread();
  // Calls posted from other threads run between GTK events, in post order.
  main.set_wakeup([executor = &main] { g_idle_add(run_posted_calls, executor); });
  windows_ = std::make_shared<GtkWindowHost>(main, events);
  windows_->create_window(main_label_, {std::string(infra::kProductName), 1200, 720, 980, 600}, std::move(on_close_requested));
  return windows_;
}

NativePicker GtkFrontEnd::native_picker() {
  // Captures copies rather than `this`, so the picker keeps the window host alive by itself.
  return [main = main_, windows = windows_, label = main_label_](const runtime::PickerDialog& dialog,
                                                                 std::stop_token stop) {
    return show_gtk_file_picker(*main, windows, label, dialog, stop);
  };
}

void GtkFrontEnd::open_interface(std::string_view label, const std::string& url) { windows_->load_uri(label, url); }

void GtkFrontEnd::run() {
  // Calls queued before the loop started.
  main_->run_pending();
  gtk_main();
}

void GtkFrontEnd::quit() { gtk_main_quit(); }

}  // namespace ostrel::shell
