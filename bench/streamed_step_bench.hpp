#pragma once
// One streamed step per iteration against the loopback model double: the
// double serves `body` in 16 KB pieces on `route`, `step` folds it into its
// result, and `complete` says whether the result is the whole answer. Reports
// the stream's bytes per second. With `progress_receiver` someone listens to
// "chat:progress", as in a chat turn, so every card is built and sent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "llm/stream_step_request.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::bench {

struct StreamedStepBench {
  llm::LlmProvider provider;
  test::LlmRoute route;
  std::string prompt = "run it";
  bool emit_draft_text = true;
  bool progress_receiver = false;
};

template <class Step, class Complete>
void run_streamed_step(benchmark::State& state, const StreamedStepBench& bench, const std::string& body, Step step,
                       Complete complete) {
  test::TempHome home;
  test::LlmDouble service;
  llm::LlmService llm;
  llm.chat = llm::RoleConfig{.model = "anchor-model",
                             .api_key = "k",
                             .base_url = service.base_url() + "/v1",
                             .uses_custom_endpoint = bench.provider == llm::LlmProvider::OpenAi,
                             .provider = bench.provider};
  const std::vector<llm::AnthropicMessage> messages = {{"user", {llm::TextBlock{bench.prompt}}}};
  const std::vector<llm::ToolDefinition> tools;
  infra::EventEmitter emitter;
  if (bench.progress_receiver) emitter.listen(std::string(app::chat_progress_event), [](const auto&) {});
  std::stop_source stop;
  const std::vector<std::string> pieces = test::cut_every(body, 16 * 1024);

  for (auto _ : state) {
    service.enqueue(bench.route, test::sse_response(pieces));
    std::vector<llm::AnthropicMessage> handed_over = messages;  // the step takes them
    const llm::StreamStepRequest request{.service = llm,
                                         .system_prompt = "sys",
                                         .messages = handed_over,
                                         .tools = tools,
                                         .session_id = "bench",
                                         .request_id = "bench",
                                         .step = 1,
                                         .emitter = emitter,
                                         .token = stop.get_token(),
                                         .emit_draft_text = bench.emit_draft_text};
    auto result = step(request);
    if (!result || !complete(*result)) {
      state.SkipWithError(result ? "the step result is incomplete" : result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["stream_bytes"] = static_cast<double>(body.size());
}

}  // namespace ostrel::bench
