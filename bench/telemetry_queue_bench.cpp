// Cost of storing one telemetry event (the synchronous part of tracking an
// event on a user action) and of taking the largest batch from the queue.
#include <benchmark/benchmark.h>

#include "support/temp_home.hpp"
#include "telemetry/event.hpp"
#include "telemetry/queue.hpp"

namespace {

using namespace ostrel::telemetry;

void ensure_home() { static ostrel::test::TempHome home; }

TelemetryEvent sample_event() {
  return new_telemetry_event("chat.step", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                             "6f1c1f0e-8b1e-4c39-9d0b-2a52c2f1e0d1", std::string("chat-42"), "us",
                             ostrel::infra::Json{{"step", 3}, {"tool_calls", 2}, {"dur_ms", 1234}});
}

void BM_EnqueueEvent(benchmark::State& state) {
  ensure_home();
  auto event = sample_event();
  for (auto _ : state) {
    auto stored = enqueue(event);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_EnqueueEvent);

void BM_DequeueFullBatch(benchmark::State& state) {
  ensure_home();
  auto event = sample_event();
  for (int i = 0; i < 200; ++i) (void)enqueue(event);
  for (auto _ : state) {
    auto batch = dequeue_batch(kQueueMaxBatch);
    if (!batch) state.SkipWithError(batch.error().c_str());
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_DequeueFullBatch);

}  // namespace
