#pragma once
// What a chat turn takes of the application: the emitter that reaches every
// window and the core's own listeners, and the handlers the features
// contribute, from which each turn builds its tool registry, and the
// long-term memory store the turn recalls from. Tools that need
// more of the application widen this record when they arrive.
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "memory/long_term_memory.hpp"

namespace ostrel::chat {

struct ChatApp {
  infra::EventEmitter& events;
  std::shared_ptr<const ToolHandlers> tool_handlers = nullptr;  // null: no tool has a handler
  memory::LongTermMemoryStore* memory_store = nullptr;         // null: the program's own
};

}  // namespace ostrel::chat
