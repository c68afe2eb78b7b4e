#include "chat/turn/process_chat.hpp"

#include <utility>

#include <fmt/core.h>

#include "chat/preflight/turn_texts.hpp"
#include "chat/scheduler/scheduling_intent.hpp"
#include "chat/skills/explicit_skill_preload_turn.hpp"
#include "chat/turn_setup/reply_language.hpp"
#include "skills/context_policy.hpp"
#include "chat/preflight/user_messages.hpp"
#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/turn/agent_step.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/turn_context_writes.hpp"
#include "chat/turn/turn_end.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "chat/turn/turn_preflight.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_config_log.hpp"
#include "llm/model_context_length.hpp"
#include "llm/transport/stream_errors.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

std::expected<void, std::string> run_chat_turn(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                               const std::stop_token& token, const app::ChatRequest& request);
std::expected<void, std::string> run_prepared_turn(ChatTurn& turn);

}  // namespace

std::expected<void, std::string> process_chat(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                              const std::stop_token& token, const app::ChatRequest& request) {
  auto ended = run_chat_turn(app, manager, request_id, token, request);
  // A stop may surface as the failure of whatever it interrupted (a model
  // call reports "request cancelled"); the turn reports every stop alike.
  if (!ended && token.stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  return ended;
}

namespace {

std::expected<void, std::string> run_chat_turn(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                               const std::stop_token& token, const app::ChatRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<infra::RemoteChatModelSelection> selection;
  if (request.model_id) {
    selection = infra::remote_chat_model_selection_by_id(*request.model_id);
    if (!selection)
      return std::unexpected(fmt::format("Remote chat model `{}` is not available in current remote config",
                                         trimmed(*request.model_id)));
  }
  auto service = llm::from_env_with_remote_chat_model_selection(selection);
  if (!service) return std::unexpected(service.error());
  llm::follow_chat_model_context_length(*service, token);
  if (auto allowed = infra::check_rate_limit(); !allowed) return std::unexpected(allowed.error());

  ChatTurn turn{.app = app, .manager = manager, .request_id = std::string(request_id), .token = token,
                .request = request, .started = started, .service = std::move(*service)};
  auto ended = run_prepared_turn(turn);
  // A turn ending in an error or a stop keeps the records of its finished
  // calls; an answered turn has written them before its "chat:done".
  write_turn_context_index(turn, context_packs::HeldIndexWrite::turn_end);
  return ended;
}

std::expected<void, std::string> run_prepared_turn(ChatTurn& turn) {
  const app::ChatRequest& request = turn.request;
  ChatApp& app = turn.app;
  ChatManager& manager = turn.manager;
  const std::stop_token& token = turn.token;
  if (request.model_id && !trimmed(*request.model_id).empty()) turn.requested_model_id = trimmed(*request.model_id);
  turn.step_limit = request.max_steps.value_or(turn.service.max_steps);
  turn.messages = request.messages;
  infra::log_args("INFO", "[chat] {}", llm::runtime_log_snapshot(turn.service));

  turn.session_id = request.session_id.value_or(turn.request_id);
  turn.session_id_hash = infra::hash_identifier(turn.session_id);
  infra::log_event("INFO", "chat.start",
                   turn.event_fields(Json{{"step", 0}, {"tool_calls", 0}, {"status", "started"}}));
  track_chat_started_with_model(turn.session_id, turn.service, turn.requested_model_id);

  auto session = runtime::get_session_state(*manager.sessions, turn.session_id);
  if (!session) return std::unexpected(session.error());
  turn.session = std::move(*session);
  turn.session.context_policy = skills::sanitize_context_policy(std::move(turn.session.context_policy));
  turn.trace.dump_folder = turn.session.session_dir / "payload_dumps";
  if (auto settled = settle_tools(turn); !settled) return settled;

  std::optional<std::string> preference_language;
  std::optional<std::string> preference_user_name;
  if (auto preferences = runtime::load_user_preferences()) {
    preference_language = runtime::normalize_ui_language_pref(preferences->ui_language);
    if (preferences->user_name && !trimmed(*preferences->user_name).empty())
      preference_user_name = trimmed(*preferences->user_name);
  }
  turn.reply_language = resolve_effective_chat_language(request.ui_language, preference_language);
  infra::log_args("INFO", "[chat] Reply language resolved from UI language: {}", turn.reply_language);
  ToolTurnContext tool_context = *turn.tool_context;
  // The tools' texts follow the same choice as the reply: the request's interface language, then the preference.
  tool_context.preferred_ui_language = runtime::normalize_ui_language_pref(request.ui_language);
  if (!tool_context.preferred_ui_language) tool_context.preferred_ui_language = preference_language;
  tool_context.chat_model = turn.service.chat.model;
  tool_context.requested_model = turn.requested_model_id;
  turn.tool_context = std::make_shared<const ToolTurnContext>(std::move(tool_context));
  const auto image_only_count = latest_turn_image_only_upload_count(turn.messages);
  if (auto running = fail_if_cancelled(turn.token); !running) return running;

  if (auto registered = register_turn_handles(turn); !registered) return registered;

  if (image_only_count) {
    infra::log_text("INFO", "[chat] Image-only upload turn detected; skipping image tools and asking for intent");
    end_with_answer(turn,
                    build_image_only_upload_response(turn.reply_language, preference_user_name,
                                                                   *image_only_count),
                    0, 0, "completed");
    return {};
  }
  auto scheduled = maybe_create_scheduler_task_from_intent_router({.preference_language = preference_language,
                                                                   .request_id = turn.request_id,
                                                                   .session_id = turn.session_id,
                                                                   .messages = turn.messages,
                                                                   .reply_language = turn.reply_language,
                                                                   .app = app,
                                                                   .manager = manager,
                                                                   .service = turn.service,
                                                                   .token = token,
                                                                   .request = request});
  if (!scheduled) return std::unexpected(scheduled.error());
  if (*scheduled) {
    end_with_answer(turn, **scheduled, 0, 0, "completed");
    return {};
  }
  auto blocked = preload_explicit_skills_for_turn(turn);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) {
    end_with_answer(turn, **blocked, 0, 1, "explicit_skill_preload_failed");
    return {};
  }

  TurnSetupInput setup_input{.session = turn.session,
                             .messages = turn.messages,
                             .sent_messages = &request.messages,
                             .session_id = turn.session_id,
                             .request_id = turn.request_id,
                             .tools = turn.tools,
                             .service = turn.service,
                             .reply_language = turn.reply_language};
  run_setup(turn, setup_input);
  turn.setup = prepare_chat_turn_setup(setup_input);
  if (turn.execution_context.is_verified_scheduled_run()) {
    append_system_prompt_addendum(turn.setup.system_prompt, unattended_scheduled_run_addendum);
    append_system_prompt_addendum(turn.setup.minimal_system_prompt, unattended_scheduled_run_addendum);
  }
  log_mission_change(turn);
  turn.store_session();
  turn.conversation.assign(turn.setup.history);
  turn.store_session();

  for (std::uint32_t step = 1; step <= turn.step_limit && step != 0; ++step) {
    auto outcome = run_agent_step(turn, step);
    if (!outcome) return std::unexpected(outcome.error());
    if (auto* answer = std::get_if<FinalAnswer>(&*outcome)) return finish_turn(turn, step, answer->result);
    if (auto* rejected = std::get_if<ApprovalRejected>(&*outcome)) {
      end_with_answer(turn, build_approval_rejected_final_response(turn.reply_language, rejected->payload),
                      step, 1, "approval_rejected");
      return {};
    }
  }
  return std::unexpected(std::string("Reached max steps without completion"));
}

}  // namespace

}  // namespace ostrel::chat
