#pragma once
// A tool registry holding only the handlers a test gives it, for tests that
// call the dispatcher or the tool-call phase without a turn.
#include <memory>
#include <utility>

#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat::test_support {

inline std::shared_ptr<const ToolRegistry> registry_of(ToolHandlers handlers) {
  return std::make_shared<const ToolRegistry>(
      ToolRegistry{.definitions = {}, .handlers = std::make_shared<const ToolHandlers>(std::move(handlers))});
}

}  // namespace ostrel::chat::test_support
