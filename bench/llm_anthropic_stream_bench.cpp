// One Anthropic streamed step over loopback: the model-service double serves
// a stream built here in the shape the service sends (a message start with
// usage, 20,000 text deltas of about 200 bytes, one tool call whose input
// arrives in 2,000 pieces, the message delta with the stop reason and usage;
// about 5 MB) in 16 KB pieces, and the step folds it into its result. Reports
// the stream's bytes per second. As in the
// OpenAI-compatible bench, nobody receives progress.
//
// Figures (15 cores shared with other builds, RelWithDebInfo, medians of 5 runs):
//   every event fully parsed into a JSON value: 32.5 MB/s (load 5.6).
//   text and argument deltas read by the quick delta reading, lines cut with
//     two vectorised searches: 69 and 86 MB/s in two runs (load 6), the
//     OpenAI-compatible bench 75 and 72 MB/s beside them. The parsing thread's
//     CPU went from 190 to 61 ms per 6.6 MB; what is left of the wall time is
//     mostly the loopback transfer (curl and the server double, per piece).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "support/llm_double.hpp"
#include "streamed_step_bench.hpp"

namespace {

using namespace ostrel::llm;
using ostrel::test::anthropic_event;
using nlohmann::json;

std::string anthropic_stream() {
  std::string body = anthropic_event(
      "message_start", {{"message", {{"id", "msg_1"}, {"usage", {{"input_tokens", 1200}, {"output_tokens", 1}}}}}});
  body += anthropic_event("content_block_start", {{"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  const std::string words = "The quick brown fox jumps over the lazy dog, \"quoted\" and caf\u00e9 again. ";
  for (int i = 0; i < 20000; ++i)
    body += anthropic_event("content_block_delta",
                            {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", words + words + words}}}});
  body += anthropic_event("content_block_stop", {{"index", 0}});
  body += anthropic_event("content_block_start",
                          {{"index", 1},
                           {"content_block", {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "exec"}, {"input", json::object()}}}});
  body += anthropic_event("content_block_delta",
                          {{"index", 1}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"command\": \""}}}});
  for (int i = 0; i < 2000; ++i)
    body += anthropic_event("content_block_delta",
                            {{"index", 1}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "echo step; "}}}});
  body += anthropic_event("content_block_delta",
                          {{"index", 1}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "\"}"}}}});
  body += anthropic_event("content_block_stop", {{"index", 1}});
  body += anthropic_event("message_delta",
                          {{"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 90000}}}});
  body += anthropic_event("message_stop");
  return body;
}

void BM_AnthropicStreamedStep(benchmark::State& state) {
  ostrel::bench::run_streamed_step(
      state, {.provider = LlmProvider::Anthropic, .route = ostrel::test::LlmRoute::anthropic_messages},
      anthropic_stream(), [](const StreamStepRequest& request) { return stream_chat_anthropic_compat(request); },
      [](const StreamResult& result) {
        return result.tool_calls.size() == 1 && !result.text.empty() && result.usage.usage_observed;
      });
}
BENCHMARK(BM_AnthropicStreamedStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
