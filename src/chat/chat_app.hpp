#pragma once
// What a chat turn takes of the application: the emitter that reaches every
// window and the core's own listeners. Tools that need more of the
// application widen this record when they arrive.
#include "infra/ipc/event_emitter.hpp"

namespace ostrel::chat {

struct ChatApp {
  infra::EventEmitter& events;
};

}  // namespace ostrel::chat
