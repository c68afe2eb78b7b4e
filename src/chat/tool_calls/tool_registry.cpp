#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

const ToolHandler* ToolRegistry::find(std::string_view name) const {
  if (!handlers) return nullptr;
  auto it = handlers->find(name);
  return it == handlers->end() ? nullptr : &it->second;
}

}  // namespace ostrel::chat
