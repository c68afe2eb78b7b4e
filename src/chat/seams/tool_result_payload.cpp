#include "chat/seams/tool_result_payload.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

void push_nonblank(std::vector<std::string>& out, const infra::Json& value) {
  if (!value.is_string()) return;
  auto text = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (!text.empty()) out.emplace_back(text);
}

}  // namespace

std::string classify_tool_result_category(std::string_view, const infra::Json&, const infra::Json& result) {
  if (result.is_object()) {
    auto category = result.find("category");
    if (category != result.end() && category->is_string()) {
      const auto& word = category->get_ref<const std::string&>();
      for (std::string_view known : {"state_result", "skill_resource_context_load", "semantic_source",
                                     "derivative_read", "workspace_artifact"})
        if (word == known) return word;
    }
  }
  return "unknown";
}

std::vector<std::string> extract_output_paths(std::string_view, const infra::Json&, const infra::Json& result) {
  std::vector<std::string> paths;
  if (!result.is_object()) return paths;
  if (auto list = result.find("output_paths"); list != result.end() && list->is_array())
    for (const auto& item : *list) push_nonblank(paths, item);
  for (const char* key : {"output_path", "path"})
    if (auto item = result.find(key); item != result.end()) push_nonblank(paths, *item);
  return paths;
}

infra::Json build_tool_result_context_payload_for_request(const runtime::SessionState&, std::string_view,
                                                          std::uint32_t, const llm::ToolUseRequest&,
                                                          const infra::Json& result,
                                                          const std::optional<PersistedToolResultArtifact>&) {
  return result;
}

std::vector<app::ToolResultAttachment> build_tool_result_attachments(const runtime::SessionState&,
                                                                     const infra::Json&,
                                                                     const std::vector<std::string>&,
                                                                     std::string_view) {
  return {};
}

std::optional<std::vector<std::string>> mcp_unrecognized_payload_field_names(std::string_view, const infra::Json&,
                                                                              const infra::Json&) {
  return std::nullopt;
}

}  // namespace ostrel::chat
