#pragma once
// The tool catalogue as the chat turn sees it before the built-in tools
// arrive: an empty built-in list, plus the tools registered with the process
// while a `ToolRegistration` lives, as one list sorted by name.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "chat/chat_app.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat {

class ToolManager {
 public:
  static std::expected<ToolManager, std::string> create(ChatApp& app);

  std::vector<llm::ToolDefinition> get_tool_definitions() const;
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
