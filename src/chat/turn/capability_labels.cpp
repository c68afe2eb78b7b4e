/*
 * Picks the short label that the turn's trace shows for a tool call.
 */
#include "chat/turn/capability_labels.hpp"

#include "chat/tool_calls/builtin_tool_handlers.hpp"

namespace ostrel::chat {

std::string_view capability_label(std::optional<ToolSemanticKind> kind, std::string_view tool_name,
                                  const ToolHandlers* tools) {
  using Kind = ToolSemanticKind;
  // The kind wins over the registered label, so a tool classed as web search shows as "web_search"
  // whatever label it registered.
  if (kind) {
    switch (*kind) {
      case Kind::document_search: return "structured_search";
      case Kind::document_fetch: return "content_fetch";
      case Kind::web_search: return "web_search";
    }
  }
  // No hooks or an empty label both end in "unknown".
  const ToolHooks* hooks = tool_hooks(tools, tool_name, ToolNameMatch::exact);
  if (hooks && !hooks->capability_label.empty()) return hooks->capability_label;
  return "unknown";
}

}  // namespace ostrel::chat
