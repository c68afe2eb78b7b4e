#include "chat/seams/tool_result_store.hpp"
#include "chat/seams/followup_bundle.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

std::string artifact_ref_for(std::string_view request_id, std::uint32_t step, std::string_view tool_call_id) {
  return fmt::format("tr_{}_{}_{}", infra::sanitize_path_segment(request_id), step,
                     infra::sanitize_path_segment(tool_call_id));
}

std::string envelope_status_from_result(const infra::Json& result, bool is_error) {
  if (is_error) return "error";
  if (result.is_object()) {
    auto status = result.find("status");
    if (status != result.end() && status->is_string()) {
      const std::string word =
          infra::ascii_lowercase(infra::trim_whitespace(status->get_ref<const std::string&>()));
      if (word == "error" || word == "failed") return "error";
      if (word == "partial") return "partial";
    }
  }
  return "ok";
}

std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    runtime::SessionState&, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view, std::string_view source_kind, const infra::Json&, bool,
    const ToolResultArtifactMetadata& metadata) {
  return PersistedToolResultArtifact{artifact_ref_for(request_id, step, tool_call_id), std::string(source_kind),
                                     metadata};
}

std::expected<void, std::string> persist_tool_result_units(runtime::SessionState&, std::string_view,
                                                           const std::vector<infra::Json>&,
                                                           const std::vector<infra::Json>&) {
  return {};
}

std::expected<void, std::string> persist_tool_result_followup_bundle_refs(runtime::SessionState&, std::string_view,
                                                                          const WrittenToolFollowupBundle&) {
  return {};
}

std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  return tools::summarize_current_request_tool_results_from_messages(messages, request_id);
}

}  // namespace ostrel::chat
