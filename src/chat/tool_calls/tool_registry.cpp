#include "chat/tool_calls/tool_registry.hpp"

#include <algorithm>

namespace ostrel::chat {

void ToolHandlers::add(llm::ToolDefinition definition, ToolHandler handler) {
  handlers_.insert_or_assign(definition.name, std::move(handler));
  auto known = std::ranges::find(definitions_, definition.name, &llm::ToolDefinition::name);
  if (known != definitions_.end())
    *known = std::move(definition);
  else
    definitions_.push_back(std::move(definition));
}

void ToolHandlers::insert_or_assign(std::string name, ToolHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const ToolHandler* ToolHandlers::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

const ToolHandler* ToolRegistry::find(std::string_view name) const { return handlers ? handlers->find(name) : nullptr; }

}  // namespace ostrel::chat
