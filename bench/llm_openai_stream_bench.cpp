// One OpenAI-compatible streamed step over loopback: the model-service double
// serves the recorded stream ../shared/bench-data/openai-stream.sse (beside
// the repository; 20,020 events, about 4 MB of text deltas, one tool call and
// the usage) in 16 KB pieces, and the step parses it into its result. Reports
// the stream's bytes per second.
//
// Figures (8 cores shared with other builds, RelWithDebInfo, 5 runs each):
//   this step: median 139 MB/s, best 142 MB/s (load 2.4). The parsing thread
//     spends about 24 ms of CPU per 4 MB: a third in reading the payloads, a
//     quarter in the stream-gateway diagnostic entries kept per chunk and
//     frame, a tenth in line cutting and the UTF-8 check; the rest of the wall
//     time is the loopback transfer (curl and the server double).
//   the same step with every payload fully parsed into a JSON value and a
//     progress event built per delta for nobody: median 24 MB/s, best 29 MB/s
//     (load 10). There the full parse took about half of the parsing thread,
//     building the unheard progress events a quarter, and blank checks that
//     decoded the whole accumulated answer most of the rest.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::llm;

fs::path stream_file() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "bench-data" / "openai-stream.sse";
}

void BM_OpenAiStreamedStep(benchmark::State& state) {
  auto body = ostrel::infra::read_file_to_string(stream_file());
  if (!body) {
    state.SkipWithError(("bench data absent: " + stream_file().string()).c_str());
    return;
  }
  ostrel::test::TempHome home;
  ostrel::test::LlmDouble service;
  LlmService llm;
  llm.chat = RoleConfig{.model = "anchor-model",
                        .api_key = "k",
                        .base_url = service.base_url() + "/v1",
                        .uses_custom_endpoint = true,
                        .provider = LlmProvider::OpenAi};
  std::vector<AnthropicMessage> messages = {{"user", {TextBlock{"write the file"}}}};
  std::vector<ToolDefinition> tools;
  ostrel::infra::EventEmitter emitter;
  std::stop_source stop;
  const std::vector<std::string> pieces = ostrel::test::cut_every(*body, 16 * 1024);

  for (auto _ : state) {
    service.enqueue(ostrel::test::LlmRoute::openai_chat_completions, ostrel::test::sse_response(pieces));
    StreamStepRequest request{.service = llm,
                              .system_prompt = "sys",
                              .messages = messages,
                              .tools = tools,
                              .session_id = "bench",
                              .request_id = "bench",
                              .step = 1,
                              .emitter = emitter,
                              .token = stop.get_token(),
                              .emit_draft_text = true};
    auto result = stream_chat_openai_primary(request);
    if (!result || result->tool_calls.size() != 1 || result->text.empty() || !result->usage.usage_observed) {
      state.SkipWithError(result ? "the step result is incomplete" : result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body->size()));
}
BENCHMARK(BM_OpenAiStreamedStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
