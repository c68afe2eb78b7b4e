#pragma once
// What a desktop build adds to the headless core: real windows, the event loop
// that drives the main executor, and a native file picker. The core only sees
// this interface, so it builds and runs without any toolkit.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "infra/ipc/event_emitter.hpp"
#include "shell/file_picker_standin.hpp"
#include "shell/main_executor.hpp"
#include "shell/uri_schemes.hpp"
#include "shell/window_host.hpp"

namespace ostrel::shell {

class DesktopFrontEnd {
 public:
  virtual ~DesktopFrontEnd() = default;

  // Called once before start(): every window's view can then load the
  // schemes' addresses, answered by `schemes` (which outlives the front end).
  virtual void serve_uri_schemes(const UriSchemes& schemes) = 0;

  // Runs on the thread that becomes "main", before the start-up hook: binds
  // the executor to the event loop and creates the main window `label`,
  // hidden and empty. `on_close_requested` runs on the main thread when the
  // user closes that window; the window stays until the application quits.
  // Files dropped on a window reach its page through `events`.
  virtual std::shared_ptr<WindowHost> start(MainExecutor& main, std::string_view label,
                                            std::function<void()> on_close_requested,
                                            infra::EventEmitter& events) = 0;

  // The picker shown over the main window; called from any thread.
  virtual NativePicker native_picker() = 0;

  // Loads the interface into the window (on the main thread).
  virtual void open_interface(std::string_view label, const std::string& url) = 0;

  // Runs the event loop on the main thread until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
};

}  // namespace ostrel::shell
