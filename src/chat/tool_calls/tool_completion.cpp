/*
 * Turns one finished tool call into a log event, telemetry and two returned values, a progress
 * item and a continuity record. `finalize_tool_completion_common` settles size, action and status
 * first, then reports, then builds both values from the same request, so that their status, step
 * and call id agree. The request holds references and views, so what they point to must live until
 * the call returns.
 */
#include "chat/tool_calls/tool_completion.hpp"

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_summary.hpp"
#include "tools/digests/normalisers/rolling_key_paths.hpp"
#include "tools/digests/tool_result_digest.hpp"
#include "tools/tool_context/context_payload.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"
#include "tools/tool_results/shown_result.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_calls/tool_progress_args.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"

namespace ostrel::chat {
namespace {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  auto elapsed = std::chrono::steady_clock::now() - started;
  // The return type is unsigned, so a `started` later than now would otherwise wrap round to a
  // huge number. Fractions are cut off: 1.9 ms gives 1.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The size is used for the log events alone, so an exception while measuring must not cost the
// turn its progress item and record. A logged size of 0 can therefore also mean that the value
// could not be measured.
std::size_t compact_size(const infra::Json& value) {
  try {
    return infra::json_compact_measure(value).bytes;
  } catch (...) {
    return 0;
  }
}

std::string utc_now_rfc3339() {
  return infra::rfc3339_utc_seconds(infra::now());
}

// "tool.used" needs the turn's model; a request without an LLM service sends nothing.
void report_tool_used(const ToolCompletionRequest& request, std::string_view outcome) {
  if (!request.llm) return;
  track_tool_used_with_model(request.session_id, request.llm->chat.model, request.requested_model,
                             request.call.name, elapsed_ms(request.started), outcome);
}

}  // namespace

std::string tool_action_for_log(const llm::ToolUseRequest& call, const ToolHandlers* tools) {
  const ToolHooks* hooks = tool_hooks(tools, call.name);
  // A tool can have hooks without a `log_action`, so both are tested before the call.
  return hooks && hooks->log_action ? hooks->log_action(call.input) : std::string();
}

std::pair<app::StepProgress, context_packs::ToolContinuityRecord> finalize_tool_completion_common(
    const ToolCompletionRequest& request) {
  const auto& call = request.call;
  const std::size_t result_size = compact_size(request.result);
  const std::string action = tool_action_for_log(call, request.tools);
  const bool partial = request.envelope_status == "partial";
  // `error_status` wins over the envelope text: with it set, an envelope of "partial" still gives
  // "failed". Without it, anything other than "partial" counts as "completed".
  const std::string status = request.error_status ? "failed" : partial ? "partial" : "completed";

  if (request.error_status) {
    infra::log_event("WARN", "tool.call.failed",
                     infra::Json{{"tool_name", call.name},
                                 {"action", action},
                                 {"error_code", extract_tool_error_code(request.result)},
                                 {"status", std::string(request.envelope_status)},
                                 {"dur_ms", elapsed_ms(request.started)},
                                 {"result_size", result_size},
                                 {"retry_count", 0}});
    report_tool_used(request, "failed");
  } else {
    infra::log_event("INFO", "tool.call.done",
                     infra::Json{{"tool_name", call.name},
                                 {"action", action},
                                 {"status", partial ? "partial" : "completed"},
                                 {"dur_ms", elapsed_ms(request.started)},
                                 {"result_size", result_size},
                                 {"retry_count", 0}});
    // Telemetry counts a partial call as "completed"; the difference is kept in the log event, the
    // item and the record.
    report_tool_used(request, "completed");
  }

  infra::Json args = tool_progress_display_args(request.session, request.request_id, call, "receipt", request.tools);
  // One reference, made from request, step and call id, serves both the shown result and the
  // attachments below, so the two parts of the item name the same artifact.
  const std::string artifact_ref = artifact_ref_for(request.request_id, request.step, call.id);
  const auto output_paths = tools::extract_output_paths(call.name, call.input, request.result);
  auto mcp = mcp_progress_fields(request.resolved_mcp_call);

  // `status` is copied here and not moved, because the record below needs it again; the `mcp`
  // fields are moved out and must not be read afterwards. The item carries the shown form of the
  // result, while the record's digest and key references are taken from the full `request.result`.
  app::StepProgress progress{.type = "tool",
                             .tool_name = call.name,
                             .status = status,
                             .args = app::IpcJson(args),
                             .result = tools::shown_tool_result(request.result, artifact_ref),
                             .tool_call_id = call.id,
                             .mcp_server_name = std::move(mcp.server_name),
                             .mcp_original_name = std::move(mcp.original_name),
                             .mcp_role = std::move(mcp.role),
                             .step = request.step,
                             .timestamp = infra::now_unix_millis(),
                             .artifacts = tools::build_tool_result_attachments(request.session, request.result,
                                                                        output_paths, artifact_ref)};

  // The record outlives the request, so the `request_id` view is copied into a string of its own.
  // Its time is RFC 3339 text in whole seconds, unlike the item's Unix milliseconds, so the two
  // are not directly comparable.
  context_packs::ToolContinuityRecord record{.request_id = std::string(request.request_id),
                              .step = request.step,
                              .tool_call_id = call.id,
                              .tool_name = call.name,
                              .status = status,
                              // replayed to the model and stored: an MCP install's secrets stay out
                              .input = redact_shown_tool_args(request.tools, call.name, call.input),
                              .result_digest = tools::build_tool_result_digest(call.name, call.input, request.result),
                              .key_refs = tools::extract_rolling_key_paths(call.name, call.input, request.result),
                              .created_at = utc_now_rfc3339()};
  return {std::move(progress), std::move(record)};
}

}  // namespace ostrel::chat
