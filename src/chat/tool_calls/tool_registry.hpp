#pragma once
// The tools of the application and the tool registry of one turn. Features
// register their tools into a `ToolHandlers` value once, when the application
// is assembled (`builtin_tool_handlers`, one line per tool); each turn builds
// its registry from the catalogue of that moment and that value
// (`ToolManager::build_registry`) and hands it to every call through
// `ToolTurnContext::tools`. Nothing here is process-wide: a test builds the
// tools and the registry it needs.
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat {

struct ToolCallContext;

// A tool yields its JSON value or an error text (a plain message, or the JSON
// text of a structured error).
using ToolHandler = std::function<std::expected<infra::Json, std::string>(const ToolCallContext&)>;

// The registered tools. A built-in tool registers its definition and its
// handler together (`add`), from its own folder; a tool whose definition comes
// from elsewhere (a TOOL.md folder, a test's `ToolRegistration`) registers its
// handler alone (`insert_or_assign`).
class ToolHandlers {
 public:
  ToolHandlers() = default;
  ToolHandlers(std::initializer_list<std::pair<const std::string, ToolHandler>> handlers) : handlers_(handlers) {}

  // Offers `definition` to the model and runs calls of its name with
  // `handler`. A name added before keeps its place and takes the new values.
  void add(llm::ToolDefinition definition, ToolHandler handler);

  // Runs calls of `name` (exact bytes) with `handler`, offering nothing.
  void insert_or_assign(std::string name, ToolHandler handler);

  // The handler registered under exactly `name`; null when there is none.
  const ToolHandler* find(std::string_view name) const;

  // The definitions given to `add`, in the order they were added.
  const std::vector<llm::ToolDefinition>& definitions() const { return definitions_; }

 private:
  std::vector<llm::ToolDefinition> definitions_;
  std::map<std::string, ToolHandler, std::less<>> handlers_;  // tool name (exact bytes) -> handler
};

struct ToolRegistry {
  // What the turn offers the model, sorted by name bytes.
  std::vector<llm::ToolDefinition> definitions;
  std::shared_ptr<const ToolHandlers> handlers;  // null: no tool has a handler

  // The handler registered under exactly `name`; null when there is none.
  const ToolHandler* find(std::string_view name) const;
};

}  // namespace ostrel::chat
