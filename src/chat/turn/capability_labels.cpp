#include "chat/turn/capability_labels.hpp"

#include <array>
#include <utility>

namespace ostrel::chat {

std::string_view capability_label(std::optional<ToolSemanticKind> kind, std::string_view tool_name) {
  using Kind = ToolSemanticKind;
  if (kind) {
    switch (*kind) {
      case Kind::document_search: return "structured_search";
      case Kind::document_fetch: return "content_fetch";
      case Kind::web_search: return "web_search";
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> by_name{{
      {"ask", "user_interaction"},
      {"user", "user_profile"},
      {"files", "file_system"},
      {"skills", "skill_management"},
      {"python", "code_execution"},
      {"web_fetch", "content_fetch"},
      {"scheduler", "scheduler"},
      {"tool_result_read", "result_read"},
  }};
  for (const auto& [name, label] : by_name)
    if (name == tool_name) return label;
  return "unknown";
}

}  // namespace ostrel::chat
