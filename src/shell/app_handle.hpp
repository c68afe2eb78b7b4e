#pragma once
// The application handle that command handlers receive: the managed states and
// the event emitter. The transport and the window layer extend what it reaches.
#include "shell/event_emitter.hpp"
#include "shell/managed_states.hpp"

namespace ostrel::shell {

struct AppHandle {
  ManagedStates states;
  EventEmitter events;
};

}  // namespace ostrel::shell
