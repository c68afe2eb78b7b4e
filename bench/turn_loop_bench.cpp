// A chat turn of 20 steps through process_chat: the model-service double
// answers every step at once with one tool call (the last with the answer)
// and the tool returns at once. The same 20 model calls are then made
// directly, with the conversation growing as it does in the turn, so the
// loop's own cost per step is the turn's time less the model calls' time,
// divided by 20 (the tool's time is measured inside it and taken off too).
//
// Figures (8 cores shared with other builds, RelWithDebInfo, 10 turns each):
//   release log profile: turn 217 ms, the 20 model calls alone 16 ms, so the
//     loop costs about 10 ms of wall time per step, far above the 1 ms goal,
//     and 2.9 ms of its thread's CPU. Nearly all of it is synced file writes
//     (perf: fsync and its kernel work take over 14% of all samples, every
//     user-space function of the loop well under 1%): per step the session's
//     turn context index is rewritten three times (the step's diagnostic, the
//     tool's continuity record, the diagnostic after the tool) and
//     session.runtime.json once after the tool call, each an atomic write
//     synced with fsync (strace: about 11 fsyncs per step with the model's own
//     usage records, 80 us of system time each, milliseconds of waiting).
//     Meeting the goal means writing the index once per step or without a
//     sync; both change what a crash leaves, so they are left to a decision.
//   debug log profile: 3.1 ms per step, 0.29 ms of CPU, over model calls that
//     write their own payload dumps (123 ms for the 20).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_manager.hpp"
#include "chat/seams/tool_catalogue.hpp"
#include "chat/turn/model_call.hpp"
#include "chat/seams/tool_dispatcher.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/log/log.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;
using infra::Json;

constexpr std::uint32_t kSteps = 20;

std::string tool_call_step(std::uint32_t step) {
  return test::joined({test::openai_tool_call_frame(0, "call_" + std::to_string(step), "lookup", R"({"q":"x"})"),
                       test::openai_finish_frame("tool_calls"), test::sse_done()});
}
std::string answer_step() {
  return test::joined({test::openai_text_frame("done"), test::openai_finish_frame("stop"), test::sse_done()});
}

void enqueue_turn(test::LlmDouble& model) {
  for (std::uint32_t step = 1; step < kSteps; ++step)
    model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({tool_call_step(step)}));
  model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({answer_step()}));
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of the calling thread, which runs the loop and reads the model's streams.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_TurnLoopOf20Steps(benchmark::State& state) {
  test::TempHome home;
  home.set_env("OSTREL_LOG_PROFILE", state.range(0) ? "debug" : "release");
  infra::reset_log_state_for_tests();
  test::LlmDouble model;
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
  home.set_env("LLM_API_KEY", "k");
  home.set_env("LLM_CHAT_PROVIDER", "openai");
  home.set_env("LLM_CHAT_MODEL", "bench-model");
  infra::set_current_env(infra::AuthEnv::us);

  double tool_seconds = 0;
  chat::ToolRegistration definitions({{"lookup", "looks up", Json{{"type", "object"}}}});
  chat::ScopedToolHandler handler(
      "lookup", [&](const chat::ToolCallContext&) -> std::expected<Json, std::string> {
        const auto start = Clock::now();
        Json value{{"value", "x"}};
        tool_seconds += seconds_since(start);
        return value;
      });
  auto service = llm::from_env_with_remote_chat_model_selection(std::nullopt);
  if (!service) {
    state.SkipWithError(service.error().c_str());
    return;
  }
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter};
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  const fs::path dumps = home.path() / "model-only" / "payload_dumps";

  double turn_seconds = 0, model_seconds = 0, turn_cpu = 0, model_cpu = 0;
  std::uint64_t turns = 0;
  for (auto _ : state) {
    chat::ChatManager manager;
    app::ChatRequest request;
    request.session_id = "bench-" + std::to_string(turns);
    request.messages = {{"user", "find it", {}}};
    request.max_steps = kSteps;
    enqueue_turn(model);
    auto start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    auto done = chat::process_chat(app, manager, "r-" + std::to_string(turns), token, request);
    turn_seconds += seconds_since(start);
    turn_cpu += thread_cpu_seconds() - cpu_start;
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }

    // The same calls without the loop around them.
    enqueue_turn(model);
    std::vector<llm::AnthropicMessage> messages = {{"user", {llm::TextBlock{"find it"}}}};
    const std::vector<llm::ToolDefinition> tools = {{"lookup", "looks up", Json{{"type", "object"}}}};
    const std::optional<Json> metadata = Json::object();
    const std::optional<llm::RuntimeMemoryTrace> trace;
    start = Clock::now();
    cpu_start = thread_cpu_seconds();
    for (std::uint32_t step = 1; step <= kSteps; ++step) {
      auto result = chat::stream_chat({.service = *service, .system_prompt = "You are Ostrel.", .messages = messages,
                                       .tools = tools, .request_id = "m", .session_id = "m", .step = step,
                                       .dump_folder = dumps, .dump_metadata = metadata, .memory_trace = trace,
                                       .app = app, .token = token});
      if (!result) {
        state.SkipWithError(result.error().c_str());
        return;
      }
      messages.push_back({"assistant", result->content});
      if (!result->tool_calls.empty())
        messages.push_back({"user", {llm::ToolResultBlock{result->tool_calls[0].id, Json{{"value", "x"}}}}});
    }
    model_seconds += seconds_since(start);
    model_cpu += thread_cpu_seconds() - cpu_start;
    ++turns;
  }
  const double per_step = (turn_seconds - model_seconds - tool_seconds) / static_cast<double>(turns * kSteps);
  state.counters["turn_ms"] = turn_seconds * 1e3 / static_cast<double>(turns);
  state.counters["model_ms"] = model_seconds * 1e3 / static_cast<double>(turns);
  state.counters["loop_us_per_step"] = per_step * 1e6;
  state.counters["loop_cpu_us_per_step"] = (turn_cpu - model_cpu) * 1e6 / static_cast<double>(turns * kSteps);
  infra::reset_log_state_for_tests();
}
// Argument: 0 release log profile, 1 debug (payload dumps written).
BENCHMARK(BM_TurnLoopOf20Steps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
