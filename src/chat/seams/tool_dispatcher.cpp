/*
 * Looks up the handler for a tool call by name in one process-wide table and runs it, turning
 * refusals and exceptions into error strings. Handlers enter the table directly or through a
 * ScopedToolHandler, which puts back on destruction what it displaced. The table's mutex covers
 * lookups and changes but not the running of a handler.
 */
#include "chat/seams/tool_dispatcher.hpp"

#include <exception>

#include <fmt/core.h>

namespace ostrel::chat {

// Hands back the handler that held the name, or nothing if the name was free, so that a caller can
// restore it later.
std::optional<ToolHandler> ToolHandlers::register_tool(std::string name, ToolHandler handler) {
  std::lock_guard lock(mutex_);
  std::optional<ToolHandler> replaced;
  if (auto it = handlers_.find(name); it != handlers_.end()) replaced = std::move(it->second);
  handlers_[std::move(name)] = std::move(handler);
  return replaced;
}

void ToolHandlers::unregister_tool(const std::string& name) {
  std::lock_guard lock(mutex_);
  handlers_.erase(name);
}

// Answers a copy, so the handler runs without the lock: it can register or look up tools itself,
// and a handler unregistered meanwhile still finishes its call.
std::optional<ToolHandler> ToolHandlers::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::nullopt;
  return it->second;
}

ToolHandlers& tool_handlers() {
  static auto* table = new ToolHandlers;  // never destroyed: tool threads may outlive static destruction
  return *table;
}

ScopedToolHandler::ScopedToolHandler(std::string name, ToolHandler handler)
    : name_(std::move(name)), replaced_(tool_handlers().register_tool(name_, std::move(handler))) {}

ScopedToolHandler::~ScopedToolHandler() {
  // Scopes over the same name must end in reverse order of creation, since each one restores what
  // it found at its own start.
  if (replaced_) {
    tool_handlers().register_tool(name_, std::move(*replaced_));
  } else {
    tool_handlers().unregister_tool(name_);
  }
}

std::expected<infra::Json, std::string> execute_tool(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                                     runtime::SessionState& session, const llm::ToolUseRequest& call,
                                                     const std::set<std::string>& enabled,
                                                     std::string_view request_id, const ToolTurnContext& turn,
                                                     std::uint32_t step, std::stop_token stop) {
  // Checked before the lookup, so a name outside the enabled set answers TOOL_DISABLED whether or
  // not a handler exists for it.
  if (!enabled.contains(call.name)) return std::unexpected(fmt::format("TOOL_DISABLED: '{}'", call.name));
  auto handler = tool_handlers().find(call.name);
  if (!handler) return std::unexpected(fmt::format("Unknown tool: {}", call.name));
  try {
    return (*handler)(ToolCallContext{app, manager, session_id, session, call, request_id, turn, step, std::move(stop)});
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace ostrel::chat
