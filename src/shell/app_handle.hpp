#pragma once
// The application handle that command handlers receive: the managed states, the
// event emitter, the desktop services, the application menu and the windows.
#include <memory>

#include "runtime/desktop_shell.hpp"
#include "shell/app_menu.hpp"
#include "shell/global_shortcuts.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "shell/linux_desktop_shell.hpp"
#include "shell/managed_states.hpp"
#include "shell/window_host.hpp"
#include "shell/window_registry.hpp"

namespace ostrel::shell {

using infra::EventEmitter;

struct AppHandle {
  ManagedStates states;
  EventEmitter events;
  // The native pickers and the system opener.
  std::shared_ptr<runtime::DesktopShell> desktop = std::make_shared<LinuxDesktopShell>();
  AppMenu menu;
  // Set while the application is assembled, before any command runs.
  std::shared_ptr<WindowHost> window_host;
  // The windows the bridge serves, their tokens and the pages' base address.
  WindowRegistry windows;
  // The system-wide shortcuts the page registered.
  GlobalShortcuts shortcuts;
};

}  // namespace ostrel::shell
