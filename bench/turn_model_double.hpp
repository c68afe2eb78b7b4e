#pragma once
// What the chat-turn benchmarks share about the model double: the chat role
// pointed at it, and the side answers a turn asks for beside its steps (the
// mission curator's after a finished turn).
#include <string>
#include <string_view>

#include "infra/config/service_regions.hpp"
#include "infra/text/json.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::bench {

// The OpenAI-compatible chat role of "bench-model" at the double.
inline void point_chat_role_at(test::TempHome& home, const test::LlmDouble& model) {
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
  home.set_env("LLM_API_KEY", "k");
  home.set_env("LLM_CHAT_PROVIDER", "openai");
  home.set_env("LLM_CHAT_MODEL", "bench-model");
  infra::set_current_env(infra::AuthEnv::us);
}

// A one-shot answer kept for the side request whose prompt holds `prompt`, so
// it never takes one of the turn's streamed answers.
inline void enqueue_side_answer(test::LlmDouble& model, std::string_view prompt, std::string_view answer) {
  const infra::Json completion{{"choices", {{{"message", {{"role", "assistant"}, {"content", answer}}}}}}};
  test::ScriptedResponse response = test::json_response(completion.dump());
  response.for_streamed_request = false;
  response.for_body_containing = std::string(prompt);
  model.enqueue(test::LlmRoute::openai_chat_completions, std::move(response));
}

// The mission curator's answer for the update a finished turn starts.
inline void enqueue_curator_answer(test::LlmDouble& model, std::string_view focus) {
  enqueue_side_answer(model, "You are mission_progress_curator",
                      infra::Json{{"status", "in_progress"},
                                  {"completed_items", infra::Json::array()},
                                  {"current_focus", focus},
                                  {"next_action", "answer"},
                                  {"mission_revision", 1}}
                          .dump());
}

}  // namespace ostrel::bench
