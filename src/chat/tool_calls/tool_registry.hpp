#pragma once
// The tool registry of one turn: the tools the turn offers the model and the
// handlers its calls run. Features put their handlers into a `ToolHandlers`
// value once, when the application is assembled (`builtin_tool_handlers`);
// each turn builds its registry from the catalogue of that moment and those
// handlers (`ToolManager::build_registry`) and hands it to every call through
// `ToolTurnContext::tools`. Nothing here is process-wide: a test builds the
// handlers and the registry it needs.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat {

struct ToolCallContext;

// A tool yields its JSON value or an error text (a plain message, or the JSON
// text of a structured error).
using ToolHandler = std::function<std::expected<infra::Json, std::string>(const ToolCallContext&)>;

// Tool name (exact bytes) -> handler.
using ToolHandlers = std::map<std::string, ToolHandler, std::less<>>;

struct ToolRegistry {
  // What the turn offers the model, sorted by name bytes.
  std::vector<llm::ToolDefinition> definitions;
  std::shared_ptr<const ToolHandlers> handlers;  // null: no tool has a handler

  // The handler registered under exactly `name`; null when there is none.
  const ToolHandler* find(std::string_view name) const;
};

}  // namespace ostrel::chat
