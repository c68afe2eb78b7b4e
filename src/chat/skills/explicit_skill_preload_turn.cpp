/*
 * Turns the "@skill:" mentions of a turn into ordinary tool calls made ahead of the model, one
 * after another in the order named. Each call passes through the same stages: execution, merging
 * of the session state, result annotation, a progress event, a context record and persistence. A
 * call that ends in error stops the loop, and its text becomes the turn's answer. The turn's
 * session is shared by all iterations, so a later one sees what an earlier one left there.
 */
#include "chat/skills/explicit_skill_preload_turn.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "app/chat_events.hpp"
#include "chat/skills/explicit_skill_preload.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/tool_calls/session_sync.hpp"
#include "chat/tool_calls/tool_call_phase.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "context_packs/turn_context_index.hpp"
#include "infra/log/log.hpp"
#include "llm/result_warnings.hpp"
#include "runtime/session_access.hpp"
#include "runtime/upward_slots.hpp"
#include "tools/digests/normalisers/result_summary.hpp"

namespace ostrel::chat {

using infra::Json;

// Three outcomes: an empty optional lets the turn go on to the model, a string ends it with that
// answer, and an unexpected value carries a cancellation or an error from the call phase itself.
std::expected<std::optional<std::string>, std::string> preload_explicit_skills_for_turn(ChatTurn& turn) {
  const auto requests = explicit_skill_preload_requests(turn.messages);
  if (requests.empty()) return std::nullopt;
  // The preload runs before the first step, so the turn's guards are still
  // empty; it may call the skills tool, in the reply language.
  auto preload = std::make_shared<ToolTurnContext>(*turn.tool_context);
  // Only the copy gains "skills", so the turn's own tool context keeps the set of enabled tools it
  // came with.
  preload->enabled.insert("skills");
  preload->preferred_ui_language = turn.reply_language;
  const std::shared_ptr<const ToolTurnContext> preload_tools = std::move(preload);
  for (std::uint32_t index = 0; index < requests.size(); ++index) {
    const ExplicitSkillPreloadRequest& request = requests[index];
    // A skipped skill still uses up its number: with the first of two names already loaded, the
    // second runs as "preflight_explicit_skill_2".
    if (turn.session.skills.is_loaded(request.name)) continue;
    // Checked before each load, so a cancelled turn starts no further call, while loads already
    // finished stay recorded.
    if (auto running = fail_if_cancelled(turn.token); !running) return std::unexpected(running.error());
    const llm::ToolUseRequest call = explicit_skill_preload_tool_use(request, index);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = execute_tool_call_phase(turn, preload_tools, call, 0);
    if (!outcome) return std::unexpected(outcome.error());
    // What the load published (the loaded set, the cached document) joins the turn's copy before it is stored.
    adopt_published_skill_session_state(turn.manager, turn.session_id, turn.session);
    Json& result = outcome->result;
    tools::annotate_result_summary(outcome->tool_use.name, outcome->tool_use.input, result);
    const std::string status = envelope_status_from_result(result, outcome->is_error);
    // A failed sync does not fail the load. The warning goes into the result here because the
    // completion below is built from that result.
    if (auto saved = sync_session_state_after_tool_call(turn.manager, turn.session_id, turn.session); !saved)
      llm::append_result_warning(result, saved.error());
    auto [progress, continuity] = finalize_tool_completion_common({.session = turn.session,
                                                                   .session_id = turn.session_id,
                                                                   .request_id = turn.request_id,
                                                                   .step = 0,
                                                                   .call = outcome->tool_use,
                                                                   .resolved_mcp_call = outcome->resolved_mcp_call,
                                                                   .result = result,
                                                                   .envelope_status = status,
                                                                   .error_status = status == "error",
                                                                   .started = started,
                                                                   .llm = &turn.service,
                                                                   .requested_model = turn.requested_model_id,
                                                                   .tools = registered_tools(preload_tools.get())});
    turn.app.events.emit(app::chat_progress_event, infra::write_json(app::ProgressEvent{
                                                       .request_id = turn.request_id, .progress = std::move(progress)}));
    // Before the turn setup loads the index: the file's own load-modify-write.
    if (auto appended = context_packs::append_turn_context_record(turn.session, std::move(continuity)); !appended) {
      infra::log_args("INFO", "[progress] Failed to append explicit skill preload record: {}", appended.error());
      runtime::report_write_failure({turn.session_id, "session_state", appended.error()});
    }
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
      infra::log_args("INFO", "[session-runtime] Failed to persist explicit skill preload for {}: {}",
                      turn.session_id, persisted.error());
    // Comes after the event, the record and the persistence, so a failed load leaves the same
    // traces as a good one. Names after the failed one are not tried.
    if (status == "error") return explicit_skill_preload_blocked_final_text(request.name, result, turn.reply_language);
  }
  return std::nullopt;
}

}  // namespace ostrel::chat

