#pragma once
// The application handle that command handlers receive: the managed states, the
// event emitter and the desktop services. The transport and the window layer
// extend what it reaches.
#include <memory>

#include "runtime/desktop_shell.hpp"
#include "shell/event_emitter.hpp"
#include "shell/linux_desktop_shell.hpp"
#include "shell/managed_states.hpp"

namespace ostrel::shell {

struct AppHandle {
  ManagedStates states;
  EventEmitter events;
  // The native pickers and the system opener.
  std::shared_ptr<runtime::DesktopShell> desktop = std::make_shared<LinuxDesktopShell>();
};

}  // namespace ostrel::shell
