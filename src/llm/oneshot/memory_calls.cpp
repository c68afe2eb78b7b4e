/*
 * Builds a prompt for each memory task and runs it through the text-call helpers. The three
 * classifiers describe their call as labels, prompt and token limit and pass it with a parser to
 * run_memory_text_call, which returns the parsed type or an error. The history summary wants plain
 * text, so it takes no parser, chooses the provider path itself and uses the memory model alone.
 */
#include "llm/oneshot/memory_calls.hpp"

#include "infra/text/utf8.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/oneshot/text_call.hpp"

namespace ostrel::llm {

namespace {

// The label for the Gemini path; the other path spells the same words in its own literals, so a
// change of wording has to reach both.
constexpr std::string_view kHistorySummary = "History summary";

}  // namespace

std::expected<MissionDecision, std::string> classify_session_mission(
    const LlmService& service, std::string_view result_id, const runtime::SessionMission& mission,
    std::string_view latest_user_message, const std::vector<std::string>& recent_user_messages,
    const std::stop_token& stop) {
  // The fields are filled by position and the first two are both labels, so swapping them still
  // compiles but changes the error texts: the first is the one used on Gemini.
  const MemoryTextCall call{"Mission decision router", "Mission router",
                            build_mission_decision_prompt(mission, latest_user_message, recent_user_messages), 500};
  // The parser decides whether the reply is usable, so text the model did send can still end as an
  // error.
  return run_memory_text_call<MissionDecision>(
      service, result_id, call, [](const std::string& text) { return parse_mission_decision_response(text); }, stop);
}

std::expected<MissionProgress, std::string> curate_session_mission_progress(
    const LlmService& service, std::string_view result_id, const runtime::SessionMission& mission,
    std::string_view latest_user_message, std::string_view latest_assistant_response, const std::stop_token& stop) {
  // Both labels are the same here, so errors read alike on every provider.
  const MemoryTextCall call{"Mission progress curator", "Mission progress curator",
                            build_mission_progress_prompt(mission, latest_user_message, latest_assistant_response),
                            700};
  return run_memory_text_call<MissionProgress>(
      service, result_id, call, [](const std::string& text) { return parse_mission_progress_response(text); }, stop);
}

std::expected<std::string, std::string> summarize_history_span(const LlmService& service, std::string_view result_id,
                                                               std::string_view rendered_span,
                                                               std::string_view prior_summary,
                                                               std::string_view language,
                                                               const std::stop_token& stop) {
  const PromptTexts prompt = build_history_summary_prompt(rendered_span, prior_summary, language);
  const RoleConfig& memory = service.memory;
  // The Gemini helper gets the label because it words its own errors; its result is returned as it
  // stands.
  if (memory.provider == LlmProvider::Gemini) {
    return generate_gemini_text(memory, prompt, service.memory_max_tokens, kHistorySummary, result_id, stop);
  }
  // One request with no second model to fall back on: a failure goes straight to the caller.
  auto answer = request_role_text(memory, memory.model, prompt, service.memory_max_tokens, result_id, stop);
  if (!answer) {
    return std::unexpected(api_error_text("History summary", answer.error()));
  }
  // `answer` can succeed and still hold no text; that case and a blank text give the same error.
  auto trimmed = *answer ? infra::trim_whitespace(**answer) : std::string_view();
  if (trimmed.empty()) return std::unexpected(std::string("History summary returned empty content"));
  return std::string(trimmed);
}

std::expected<SchedulerIntentDecision, std::string> classify_scheduler_intent(const LlmService& service,
                                                                              std::string_view result_id,
                                                                              const SchedulerIntentPromptInput& input,
                                                                              const std::stop_token& stop) {
  // The limit of 500 tokens applies to the model's reply, not to the user turns in `input`.
  const MemoryTextCall call{"Scheduler intent router", "Scheduler intent router",
                            build_scheduler_intent_router_prompt(input), 500};
  return run_memory_text_call<SchedulerIntentDecision>(
      service, result_id, call, [](const std::string& text) { return parse_scheduler_intent_response(text); }, stop);
}

}  // namespace ostrel::llm
