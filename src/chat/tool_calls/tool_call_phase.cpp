#include "chat/tool_calls/tool_call_phase.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "app/chat_events.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "chat/tool_calls/tool_progress_args.hpp"
#include "infra/concurrency/call_stop.hpp"
#include "infra/text/json_members.hpp"
#include "infra/clock.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/log/log.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::chat {
namespace {

using DispatcherAnswer = std::expected<infra::Json, std::string>;

std::unexpected<std::string> cancelled() { return std::unexpected(std::string(llm::request_cancelled_error)); }


void emit_executing_item(ChatTurn& turn, std::uint32_t step, const llm::ToolUseRequest& call,
                         const std::optional<runtime::ResolvedMcpToolCall>& resolved, const ToolHandlers* tools) {
  auto mcp = mcp_progress_fields(resolved);
  infra::Json args = tool_progress_display_args(turn.session, turn.request_id, call, "stage", tools);
  app::StepProgress progress{.type = "tool",
                             .tool_name = call.name,
                             .status = "executing",
                             .args = app::IpcJson(args),
                             .tool_call_id = call.id,
                             .mcp_server_name = std::move(mcp.server_name),
                             .mcp_original_name = std::move(mcp.original_name),
                             .mcp_role = std::move(mcp.role),
                             .step = step,
                             .timestamp = infra::now_unix_millis()};
  try {
    turn.app.events.emit(app::chat_progress_event,
                         app::to_payload(app::ProgressEvent{turn.request_id, std::move(progress)}));
  } catch (const std::exception&) {
    // A receiver that fails does not stop the call.
  }
}

infra::Json malformed_rejection(const llm::ToolUseRequest& call, const std::string& reason, const ToolHandlers* tools) {
  const auto meta = malformed_tool_metadata(call.input);
  const std::string effective_name = meta.tool_name.value_or(call.name);
  infra::log_args("INFO",
                  "[chat] Rejecting malformed tool call '{}' (id={}) provider={} tool_name={} reason={} "
                  "raw_arguments_len={} repaired={} strict_fallback_used={}",
                  call.name, call.id, meta.provider.value_or("unknown"), effective_name, reason,
                  meta.raw_arguments_len.value_or(0), meta.repaired.value_or(false),
                  meta.strict_fallback_used.value_or(false));
  infra::Json rejection{{"error", "Tool call rejected - malformed arguments"},
                        {"reason", reason},
                        {"hint", malformed_tool_hint(effective_name, meta.action_hint, tools)},
                        {"category", meta.category.value_or("invalid_arguments")},
                        {"retryable", meta.retryable.value_or(true)},
                        {"repaired", meta.repaired.value_or(false)}};
  if (meta.action_hint) rejection["action_hint"] = *meta.action_hint;
  if (meta.path_hint) rejection["path_hint"] = *meta.path_hint;
  if (meta.provider) rejection["provider"] = *meta.provider;
  if (meta.tool_name) rejection["tool_name"] = *meta.tool_name;
  if (meta.raw_arguments_len) rejection["raw_arguments_len"] = *meta.raw_arguments_len;
  if (meta.strict_fallback_used) rejection["strict_fallback_used"] = *meta.strict_fallback_used;
  return rejection;
}

// The turn's emitter as a tool thread reaches it. Once the turn gives the call
// up the link is cut, so an abandoned tool neither shows anything nor touches
// an emitter that may be gone.
struct EmitterLink {
  std::mutex mutex;
  infra::EventEmitter* target = nullptr;

  void cut() {
    std::lock_guard lock(mutex);
    target = nullptr;
  }
};

// What the dispatcher thread owns: copies of everything it reads (the manager
// is a set of shared handles), so an abandoned call touches nothing of the turn.
struct DispatchJob {
  DispatchJob(const ChatTurn& turn, runtime::ToolSessionState session, std::shared_ptr<const ToolTurnContext> tools,
              const llm::ToolUseRequest& call, std::optional<infra::Json> sent_input, std::uint32_t step)
      : link(std::make_shared<EmitterLink>()),
        manager(turn.manager),
        session_id(turn.session_id),
        session(std::move(session)),
        call(call),
        sent_input(std::move(sent_input)),
        request_id(turn.request_id),
        tools(std::move(tools)),
        step(step),
        app(with_events(turn.app, events)) {
    link->target = &turn.app.events;
    events.attach_window([link = link](std::string_view event, const infra::IpcJson& payload) {
      std::lock_guard lock(link->mutex);
      if (link->target) link->target->emit(event, payload);
    });
  }

  std::shared_ptr<EmitterLink> link;
  infra::EventEmitter events;
  ChatManager manager;
  std::string session_id;
  runtime::ToolSessionState session;
  llm::ToolUseRequest call;
  std::optional<infra::Json> sent_input;  // the model's arguments with their nulls, when stripping changed them
  std::string request_id;
  std::shared_ptr<const ToolTurnContext> tools;
  std::uint32_t step;
  ChatApp app;
};

struct DispatchResult {
  DispatcherAnswer answer;
  runtime::ToolSessionState session;
};

DispatchResult dispatch(DispatchJob& job, std::stop_token stop) {
  // What the layers below start on the call's behalf ends with it.
  infra::CurrentCallStop call_stop(stop);
  DispatcherAnswer answer = [&]() -> DispatcherAnswer {
    try {
      return execute_tool({.app = job.app,
                           .manager = job.manager,
                           .session_id = job.session_id,
                           .session = job.session,
                           .call = job.call,
                           .request_id = job.request_id,
                           .turn = *job.tools,
                           .step = job.step,
                           .stop = std::move(stop),
                           .sent_input = job.sent_input ? &*job.sent_input : nullptr},
                          job.tools->enabled);
    } catch (...) {
      return std::unexpected(std::string("Tool execution failed"));
    }
  }();
  return DispatchResult{std::move(answer), std::move(job.session)};
}

// The turn's state becomes the one the tool worked on; the one it had is
// kept for the next call's copy.
void take_back_session(ChatTurn& turn, runtime::ToolSessionState worked_on) {
  auto& tool_part = static_cast<runtime::ToolSessionState&>(turn.session);
  turn.tool_calls.session_spare = std::exchange(tool_part, std::move(worked_on));
}

// The dispatcher's answer, or the stop when the token fires first. On an
// answer the turn's session state becomes the one the tool worked on.
std::expected<DispatcherAnswer, std::string> run_dispatcher_raced(ChatTurn& turn,
                                                                  std::shared_ptr<const ToolTurnContext> tools,
                                                                  const llm::ToolUseRequest& call,
                                                                  std::optional<infra::Json> sent_input,
                                                                  std::uint32_t step) {
  // The part a tool may change, not the whole state, copied into what the
  // last call started from: only what changed since is copied.
  runtime::ToolSessionState session = std::exchange(turn.tool_calls.session_spare, {});
  runtime::assign_state_reusing_handles(session, static_cast<runtime::ToolSessionState&>(turn.session));
  auto job = std::make_shared<DispatchJob>(turn, std::move(session), std::move(tools), call, std::move(sent_input), step);
  auto channel = std::make_shared<infra::OneShot<DispatchResult>>();
  auto worker = infra::BackgroundThread::start("tool-call", [job, channel](std::stop_token stop) {
    channel->send(dispatch(*job, std::move(stop)));
  });
  if (!worker) {
    // No thread to be had: the call runs here and cannot be abandoned.
    infra::log_args("INFO", "[chat] Running tool '{}' inline: {}", call.name, worker.error());
    std::stop_source inline_stop;
    std::stop_callback forward(turn.token, [&] { inline_stop.request_stop(); });
    auto result = dispatch(*job, inline_stop.get_token());
    take_back_session(turn, std::move(result.session));
    return std::move(result.answer);
  }
  std::stop_callback forward(turn.token, [handle = *worker] { handle.request_stop(); });
  auto received = channel->receive(std::chrono::nanoseconds::max(), turn.token);
  if (!received) {
    job->link->cut();
    return cancelled();
  }
  take_back_session(turn, std::move(received->session));
  return std::move(received->answer);
}

}  // namespace

std::expected<ToolCallPhaseOutcome, std::string> execute_tool_call_phase(ChatTurn& turn,
                                                                   std::shared_ptr<const ToolTurnContext> tools,
                                                                   const llm::ToolUseRequest& model_call,
                                                                   std::uint32_t step) {
  const infra::Json stripped_input = strip_null_values(model_call.input);
  const bool sanitized = stripped_input != model_call.input;
  llm::ToolUseRequest working{model_call.id, model_call.name, stripped_input};

  ToolCallPhaseOutcome outcome;
  PlannedToolCall planned{.step = step, .call = working, .resolved_mcp_call = outcome.resolved_mcp_call};
  run_before_tool_call(turn, planned);
  outcome.semantic_kind = infer_tool_semantic_kind(turn.tools, working.name, outcome.resolved_mcp_call);
  if (sanitized)
    infra::log_args("INFO", "[chat] Sanitized null fields from tool args for '{}' (id={})", working.name, working.id);

  // Held here: `tools` goes on to the dispatcher.
  const std::shared_ptr<const ToolRegistry> registry = tools ? tools->tools : nullptr;
  const ToolHandlers* registered = registry ? registry->handlers.get() : nullptr;
  auto loop_block = tool_loop_guard_block_result(turn.tool_calls.loop_failures, working, registered);
  std::optional<ToolCallBlock> feature_block = run_guard_tool_call(turn, planned);
  auto malformed_reason = malformed_tool_reason(working.input);

  if (turn.token.stop_requested()) return cancelled();
  // `{}` is a call without arguments (a tool that takes none); the tool's own
  // schema check reports required fields that are missing.
  if (!malformed_reason && working.input.is_object())
    emit_executing_item(turn, step, working, outcome.resolved_mcp_call, registered);

  if (loop_block) {
    outcome.blocked_reason = "tool_loop";
    outcome.result = std::move(*loop_block);
  } else if (feature_block) {
    outcome.blocked_reason = std::move(feature_block->reason);
    outcome.result = std::move(feature_block->result);
  } else if (malformed_reason) {
    outcome.blocked_reason = "malformed";
    outcome.result = malformed_rejection(working, *malformed_reason, registered);
  } else if (!working.input.is_object()) {
    outcome.blocked_reason = "malformed_empty";
    outcome.result = infra::Json{{"error", "Tool call rejected - empty or missing arguments"}};
    infra::log_args("INFO", "[chat] WARNING: Rejecting malformed tool call '{}' with empty input", working.name);
  }

  if (outcome.blocked_reason) {
    outcome.is_error = true;
  } else {
    // The model's own arguments go along for the tools' key checks, unless a
    // feature rewrote the call.
    std::optional<infra::Json> sent_input;
    if (sanitized && working.name == model_call.name && working.input == stripped_input) sent_input = model_call.input;
    auto answer = run_dispatcher_raced(turn, std::move(tools), working, std::move(sent_input), step);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) {
      if (answer->error() == llm::request_cancelled_error) return cancelled();
      outcome.result = structured_tool_error_value(answer->error());
      outcome.is_error = true;
    } else {
      if (turn.token.stop_requested()) return cancelled();
      outcome.result = std::move(**answer);
    }
  }

  if (turn.token.stop_requested()) return cancelled();
  outcome.tool_use = std::move(working);
  outcome.schema_fingerprint = infra::nonempty_text_member(outcome.result, "schema_fingerprint");
  return outcome;
}

}  // namespace ostrel::chat
