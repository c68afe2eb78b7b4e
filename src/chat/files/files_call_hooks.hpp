#pragma once
// What the files tool adds to the turn's common handling of its calls: the
// loop guard tells its calls apart by action, target and transactional
// write; a refused read of the source index's own files points at the
// structured outputs; its log events carry the action; a malformed append or
// write is told how to write a large file in chunks; its capability label.
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

ToolHooks files_call_hooks();

}  // namespace ostrel::chat
