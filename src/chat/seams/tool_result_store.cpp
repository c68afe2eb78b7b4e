/*
 * Translates the chat turn's calls for storing tool results into the forms the tools area takes,
 * and passes its errors back. An artifact is persisted first; its units and follow-up bundle
 * references are then attached through the artifact_ref that names it. Loose JSON units are
 * converted to typed ones here, before anything of them is stored. No state is kept between calls;
 * what is stored goes through the session handed in.
 */
#include "chat/seams/tool_result_store.hpp"
#include "chat/seams/followup_bundle.hpp"

#include <fmt/core.h>

#include "tools/tool_results/artifact_units.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

namespace {

// Converts all values or none: the first one that does not read as a Unit ends the work, and the
// units read so far are dropped. The error names the kind and the zero-based position, so a bad
// third metric starts with "metric unit 2: ". An empty input gives an empty list.
template <class Unit>
std::expected<std::vector<Unit>, std::string> read_units(const std::vector<infra::Json>& values,
                                                         std::string_view what) {
  std::vector<Unit> units;
  units.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto unit = infra::read_json<Unit>(infra::OrderedJson(values[i]));
    if (!unit) return std::unexpected(fmt::format("{} {}: {}", what, i, unit.error()));
    units.push_back(std::move(*unit));
  }
  return units;
}

}  // namespace

std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    runtime::SessionState& session, std::string_view request_id, std::uint32_t step, std::string_view tool_call_id,
    std::string_view tool_name, std::string_view source_kind, const infra::Json& result, bool is_error,
    const ToolResultArtifactMetadata& metadata) {
  // Fields are copied by name, and two names change on the way: source_kind becomes tool_provider,
  // and the metadata's mcp_tool_name becomes mcp_original_name. A new metadata field reaches the
  // store only if it is also assigned here.
  tools::ToolResultArtifactInput input;
  input.request_id = request_id;
  input.step = step;
  input.tool_call_id = tool_call_id;
  input.tool_name = tool_name;
  input.tool_provider = source_kind;
  input.result = result;
  input.is_error = is_error;
  input.path_handles = metadata.path_handles;
  input.output_paths = metadata.output_paths;
  input.mcp_server_name = metadata.mcp_server_name;
  input.mcp_original_name = metadata.mcp_tool_name;
  input.mcp_role = metadata.mcp_role;
  input.schema_fingerprint = metadata.schema_fingerprint;
  return tools::persist_tool_result_artifact(session, input);
}

std::expected<void, std::string> persist_tool_result_units(runtime::SessionState& session,
                                                           std::string_view artifact_ref,
                                                           const std::vector<infra::Json>& citation_units,
                                                           const std::vector<infra::Json>& metric_units) {
  // Both lists are converted before the one store call, so a malformed metric unit also keeps the
  // citation units from being stored.
  auto citations = read_units<tools::ArtifactCitationUnit>(citation_units, "citation unit");
  if (!citations) return std::unexpected(std::move(citations.error()));
  auto metrics = read_units<tools::ArtifactMetricUnit>(metric_units, "metric unit");
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  auto stored = tools::persist_tool_result_units(session, artifact_ref, *citations, *metrics);
  // Only success or the error text is passed on; whatever else the store answers is dropped, as it
  // is for the bundle references below.
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

std::expected<void, std::string> persist_tool_result_followup_bundle_refs(runtime::SessionState& session,
                                                                          std::string_view artifact_ref,
                                                                          const WrittenToolFollowupBundle& bundle) {
  auto stored = tools::persist_tool_result_followup_bundle_refs(session, artifact_ref, bundle);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  return tools::summarize_current_request_tool_results_from_messages(messages, request_id);
}

}  // namespace ostrel::chat
