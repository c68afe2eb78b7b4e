/*
 * Turns one finished tool call into the block the model receives, storing its result on the way.
 * The order is fixed: prepare the artifact, draw the units, store the files, build the payload and
 * follow-up bundle, then write the manifest that names that bundle. A storage failure does not
 * stop the block: it is logged and reported, and the payload is built without an artifact. Units
 * reach the evidence view only when the artifact was stored completely.
 */
#include "chat/tool_calls/tool_result_block.hpp"

#include <fmt/core.h>

#include "tools/followup_bundle/tool_followup_bundle.hpp"
#include "evidence/citation_units.hpp"
#include "evidence/metric_units.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "tools/tool_context/context_payload.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/upward_slots.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "tools/tool_results/followup_handles.hpp"
#include "tools/tool_results/unfinished_artifacts.hpp"

namespace ostrel::chat {
namespace {

constexpr std::string_view unrecognized_payload_hint =
    "result not recognized as content (no structuredContent / content[].text) -> delivered as a receipt requiring "
    "read-back; return standard MCP content to inline it";

// What the artifact store keeps of a call: its result and what the turn
// gathers of the call besides it.
tools::ToolResultArtifactInput artifact_input(const ToolResultBlockRequest& request) {
  // `.result` points into the request instead of copying the result, so the request's result must
  // outlive the returned input.
  const auto& call = request.call;
  auto mcp = mcp_progress_fields(request.resolved_mcp_call);
  return {.request_id = std::string(request.request_id),
          .step = request.step,
          .tool_call_id = call.id,
          .tool_name = call.name,
          .tool_provider = std::string(mcp::tool_result_provider(request.resolved_mcp_call.has_value(), call.name)),
          .result = &request.result,
          .is_error = request.is_error,
          .path_handles = tools::collect_path_handle_texts(request.result),
          .output_paths = tools::extract_output_paths(call.name, call.input, request.result),
          .mcp_server_name = std::move(mcp.server_name),
          .mcp_original_name = std::move(mcp.original_name),
          .mcp_role = std::move(mcp.role),
          .schema_fingerprint = request.schema_fingerprint};
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The context payload of the call, with its follow-up bundle written and
// named in it; the bundle's references, when one was written.
std::optional<tools::WrittenToolFollowupBundle> build_payload_and_bundle(
    const ToolResultBlockRequest& request, const std::optional<tools::PersistedToolResultArtifact>& artifact,
    infra::Json& payload) {
  const auto& call = request.call;
  // The payload is assigned anew, so a second call drops whatever the first one put in it,
  // including references to an artifact that has since been given up.
  payload = tools::build_tool_result_context_payload_for_request(request.session, request.request_id, request.step,
                                                                 call, request.result, artifact);
  const auto* mode = infra::text_member(payload, "mode");
  // A payload in this mode goes out as it is. The empty return is no failure here, so nothing is
  // logged or reported.
  if (mode != nullptr && *mode == "tool_runtime_state_v1") return std::nullopt;
  auto bundle = tools::tool_followup_bundle::write_tool_followup_bundle(request.session, request.request_id,
                                                                       request.step, call, request.result, payload);
  // A failed bundle costs only the bundle: the payload already built stays valid and is still
  // sent.
  if (!bundle) {
    infra::log_args("INFO", "[tool-followup-bundle] Failed to write bundle for request={} step={} tool={} id={}: {}",
                    request.request_id, request.step, call.name, call.id, bundle.error());
    runtime::report_write_failure({request.session.id, "tool_result", bundle.error()});
    return std::nullopt;
  }
  tools::tool_followup_bundle::augment_tool_result_payload_with_followup_bundle(payload, *bundle);
  return std::move(*bundle);
}

}  // namespace

llm::ToolResultBlock build_tool_result_content_block(const ToolResultBlockRequest& request) {
  const auto& call = request.call;

  // The units are drawn from the artifact before it is stored, and the
  // manifest waits for the follow-up bundle's references, so each file of the
  // folder is written once and the manifest last, synced in one batch with
  // the files it names.
  std::optional<tools::PersistedToolResultArtifact> artifact;
  std::vector<tools::ArtifactCitationUnit> citations;
  std::vector<tools::ArtifactMetricUnit> metrics;
  auto prepared = tools::prepare_tool_result_artifact(request.session, artifact_input(request));
  std::optional<tools::StoredToolResultFiles> files;
  // Default-constructed, this means success; each failing storage step below replaces it with its
  // error.
  std::expected<void, std::string> stored;
  if (!prepared) {
    stored = std::unexpected(prepared.error());
  } else {
    citations = evidence::extract_citation_units_from_tool_result(request.session, call, request.result,
                                                                  prepared->artifact);
    metrics = evidence::extract_metric_units_from_tool_result(call, request.result, prepared->artifact);
    auto written = tools::store_tool_result_files(*prepared, citations, metrics);
    // The artifact is handed over only once its files are stored, so a set `artifact` at this
    // point implies a set `files`. Only that member is moved out of `prepared`; its `folder` is
    // still needed for the manifest and the cleanup.
    if (written) {
      files = std::move(*written);
      artifact = std::move(prepared->artifact);
    } else {
      stored = std::unexpected(std::move(written.error()));
    }
  }

  infra::Json payload;
  // After a failed preparation or file store `artifact` is empty here, and the payload is built
  // without it from the start.
  auto bundle = build_payload_and_bundle(request, artifact, payload);
  if (files) {
    // The references have to enter the manifest before it is stored on the next line, as it is not
    // written again afterwards. With no bundle the manifest is stored without them.
    if (bundle) tools::set_followup_bundle_refs(artifact->manifest, *bundle);
    stored = tools::store_tool_result_manifest(prepared->folder, artifact->manifest, *files);
    if (!stored) {
      // Without its manifest the folder is incomplete: the payload and the
      // bundle are made again without naming it.
      artifact.reset();
      bundle = build_payload_and_bundle(request, artifact, payload);
    }
  }
  // Reached with an error from any of three steps: preparation, file store or manifest. Only the
  // last needed the payload rebuilt, since the first two failed before it was made.
  if (!stored) {
    infra::log_args("INFO", "[tool-results] Failed to persist artifact for request={} step={} tool={} id={}: {}",
                    request.request_id, request.step, call.name, call.id, stored.error());
    // What was written of a new folder without its manifest is read by nothing.
    if (prepared) tools::remove_unfinished_artifact_folder(prepared->folder);
    runtime::report_write_failure({request.session.id, "tool_result", stored.error()});
  }

  // Both none and an empty list mean there is nothing to warn about. The warning leaves the
  // payload as it is.
  if (auto fields = tools::mcp_unrecognized_payload_field_names(call.name, call.input, request.result); fields && !fields->empty())
    infra::log_event("WARN", "mcp.tool_result.unrecognized_payload",
                     infra::Json{{"request_id", std::string(request.request_id)},
                                 {"step", request.step},
                                 {"tool_name", call.name},
                                 {"top_level_fields", join(*fields)},
                                 {"hint", std::string(unrecognized_payload_hint)}});

  // A manifest failure has reset `artifact`, so units already drawn are dropped rather than
  // pointing at a folder that was removed.
  if (artifact)
    evidence::append_artifact_units_to_evidence_view(request.evidence, request.request_id, request.step,
                                                     std::move(citations), std::move(metrics));

  // The error flag is either true or absent, never false. The call's id ties the block to the
  // request it answers.
  return llm::ToolResultBlock{call.id, std::move(payload),
                              request.is_error ? std::optional<bool>(true) : std::nullopt};
}

// All results passed in travel in a single message with the "user" role, in the order given.
llm::AnthropicMessage tool_results_message(std::vector<llm::ContentBlock> results) {
  return {"user", std::move(results)};
}

}  // namespace ostrel::chat
