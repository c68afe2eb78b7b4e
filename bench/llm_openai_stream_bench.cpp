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
#include "llm/openai/openai_streamed_step.hpp"
#include "support/llm_double.hpp"
#include "streamed_step_bench.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::llm;

fs::path stream_file() {
  return ostrel::test::source_dir().parent_path() / "shared" / "bench-data" / "openai-stream.sse";
}

void BM_OpenAiStreamedStep(benchmark::State& state) {
  auto body = ostrel::infra::read_file_to_string(stream_file());
  if (!body) {
    state.SkipWithError(("bench data absent: " + stream_file().string()).c_str());
    return;
  }
  ostrel::bench::run_streamed_step(
      state,
      {.provider = LlmProvider::OpenAi, .route = ostrel::test::LlmRoute::openai_chat_completions, .prompt = "write the file"},
      *body, [](const StreamStepRequest& request) { return stream_chat_openai_primary(request); },
      [](const StreamResult& result) {
        return result.tool_calls.size() == 1 && !result.text.empty() && result.usage.usage_observed;
      });
}
BENCHMARK(BM_OpenAiStreamedStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
