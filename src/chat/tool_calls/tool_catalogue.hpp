#pragma once
// The tool catalogue as the chat turn sees it: the merged list of the tools
// area (the built-in tools the application's `ToolHandlers` registered,
// TOOL.md folders, the enabled tools of the MCP server registry), plus the
// tools registered with the process while a `ToolRegistration` lives, which
// replace catalogue entries of the same name. Its one product is the turn's
// tool registry: every entry as it is (a built-in tool runs its registered
// handler, TOOL.md tools run the handler of their name when there is one, MCP
// aliases run on the MCP path). One list sorted by name.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "llm/tool_definition.hpp"
#include "tools/tool_manager.hpp"

namespace ostrel::chat {

class ToolManager {
 public:
  // Made per turn; never fails (a source that cannot be read adds nothing).
  static std::expected<ToolManager, std::string> create(ChatApp& app);

  ToolRegistry build_registry(std::shared_ptr<const ToolHandlers> handlers) const;

 private:
  explicit ToolManager(tools::ToolManager catalogue) : catalogue_(std::move(catalogue)) {}
  tools::ToolManager catalogue_;
};

// Offers its tools to every turn that starts while it lives.
class ToolRegistration {
 public:
  explicit ToolRegistration(std::vector<llm::ToolDefinition> tools);
  ~ToolRegistration();
  ToolRegistration(const ToolRegistration&) = delete;
  ToolRegistration& operator=(const ToolRegistration&) = delete;

 private:
  std::uint64_t id_;
};

}  // namespace ostrel::chat
