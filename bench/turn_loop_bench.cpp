// A chat turn of 20 steps through process_chat: the model-service double
// answers every step at once with one tool call (the last with the answer)
// and the tool returns at once. The same 20 model calls are then made
// directly, with the conversation growing as it does in the turn, so the
// loop's own cost per step is the turn's time less the model calls' time,
// divided by 20 (the tool's time is measured inside it and taken off too).
//
// floor_us_per_step is what two synced replaces, of the turn context index
// and of session.runtime.json at the sizes the turn left them, cost on the
// same disk: the loop's own writes cannot cost less. index_replaces_per_step
// counts the turn's replaces of the turn context index (one per tool step
// and one at the turn's end: 1.0 for this turn, where it was 1.95 when each
// tool call and each step's diagnostic rewrote the file).
//
// Figures (shared machine, load average 12-19, RelWithDebInfo, release log
// profile, 10 turns each, medians of five interleaved rounds):
//   home on ext4 (the build folder's disk): 19.6 ms of wall time and 10.2 ms
//     of the turn thread's CPU per step, against a floor of 5.9 ms (before
//     each file of a stored result was written once and the usage summary
//     went unsynced: 33.8 ms and 16.2 ms). Per step the loop made about 6.8
//     synced replaces: the turn context index twice (now once), session.runtime.json
//     once, and the stored result's wire_result, unit files and manifest
//     (about 1.8 ms each on this disk under that load); the usage summary is
//     one unsynced replace.
//   home on tmpfs (TMPDIR=/dev/shm): 3.45 ms of wall time, 3.0 ms of CPU per
//     step, floor 0.14 ms (before: 3.7 and 3.3 ms). Of the loop's own samples
//     about a third is reading, parsing and rewriting the whole turn context
//     index, a third fitting the step's messages (a tenth re-serialising tool
//     results for token estimates), an eighth the tool-result block.
//   debug log profile: the model calls write their own payload dumps, which
//     the direct calls repeat, so the loop's share is smaller but noisier.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/model_call.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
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

// The floor of a step's own writes: the two synced replaces a tool step
// makes outside the stored result (the turn context index and the session's
// runtime file), of the sizes the turn left them at, in a folder beside the
// session's, so on the same disk.
double floor_seconds_per_step(const fs::path& session_dir) {
  std::error_code ec;
  const auto size_of = [&](std::string_view name) {
    auto size = fs::file_size(session_dir / name, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  const std::string index(size_of("turn_context_index.json"), 'i');
  const std::string runtime(size_of("session.runtime.json"), 'r');
  const fs::path folder = session_dir.parent_path() / "floor";
  fs::create_directories(folder, ec);
  const auto start = Clock::now();
  for (std::uint32_t step = 0; step < kSteps; ++step) {
    (void)infra::write_file_atomic(folder / "turn_context_index.json", index);
    (void)infra::write_file_atomic(folder / "session.runtime.json", runtime);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kSteps;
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
  auto handlers = std::make_shared<const chat::ToolHandlers>(chat::ToolHandlers{
      {"lookup", [&](const chat::ToolCallContext&) -> std::expected<Json, std::string> {
         const auto start = Clock::now();
         Json value{{"value", "x"}};
         tool_seconds += seconds_since(start);
         return value;
       }}});
  auto service = llm::from_env_with_remote_chat_model_selection(std::nullopt);
  if (!service) {
    state.SkipWithError(service.error().c_str());
    return;
  }
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter, handlers, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  std::stop_source stop;
  const std::stop_token token = stop.get_token();
  const fs::path dumps = home.path() / "model-only" / "payload_dumps";

  double turn_seconds = 0, model_seconds = 0, turn_cpu = 0, model_cpu = 0, floor_seconds = 0;
  std::uint64_t turns = 0;
  std::atomic<std::uint64_t> index_replaces = 0;
  std::atomic<bool> in_turn = false;
  infra::set_atomic_write_fault_hook_for_tests([&](const fs::path& temp) {
    if (in_turn && infra::is_atomic_write_temp_name(temp.filename().string(), "turn_context_index.json"))
      ++index_replaces;
  });
  struct HookRemoval {
    ~HookRemoval() { infra::set_atomic_write_fault_hook_for_tests({}); }
  } remove_hook_on_return;
  for (auto _ : state) {
    chat::ChatManager manager;
    app::ChatRequest request;
    request.session_id = "bench-" + std::to_string(turns);
    request.messages = {{"user", "find it", {}}};
    request.max_steps = kSteps;
    enqueue_turn(model);
    auto start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    in_turn = true;
    auto done = chat::process_chat(app, manager, "r-" + std::to_string(turns), token, request);
    in_turn = false;
    turn_seconds += seconds_since(start);
    turn_cpu += thread_cpu_seconds() - cpu_start;
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }

    // The same calls without the loop around them.
    enqueue_turn(model);
    std::vector<llm::AnthropicMessage> messages = {{"user", {llm::TextBlock{"find it"}}}};
    const std::optional<Json> metadata = Json::object();
    const std::optional<llm::RuntimeMemoryTrace> trace;
    chat::ChatTurn bare{.app = app, .manager = manager, .request_id = "m", .token = token, .request = request,
                        .service = *service};
    bare.session_id = "m";
    bare.tools = {{"lookup", "looks up", Json{{"type", "object"}}}};
    bare.dump_folder = dumps;
    start = Clock::now();
    cpu_start = thread_cpu_seconds();
    for (std::uint32_t step = 1; step <= kSteps; ++step) {
      auto result = chat::stream_chat(bare, {.system_prompt = "You are Ostrel.", .messages = messages, .step = step,
                                             .dump_metadata = metadata, .memory_trace = trace});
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
    if (auto sessions = infra::sessions_dir()) floor_seconds += floor_seconds_per_step(*sessions / *request.session_id);
    ++turns;
  }
  const double per_step = (turn_seconds - model_seconds - tool_seconds) / static_cast<double>(turns * kSteps);
  state.counters["turn_ms"] = turn_seconds * 1e3 / static_cast<double>(turns);
  state.counters["model_ms"] = model_seconds * 1e3 / static_cast<double>(turns);
  state.counters["loop_us_per_step"] = per_step * 1e6;
  state.counters["floor_us_per_step"] = floor_seconds * 1e6 / static_cast<double>(turns);
  state.counters["loop_cpu_us_per_step"] = (turn_cpu - model_cpu) * 1e6 / static_cast<double>(turns * kSteps);
  state.counters["index_replaces_per_step"] = static_cast<double>(index_replaces) / static_cast<double>(turns * kSteps);
  infra::reset_log_state_for_tests();
}
// Argument: 0 release log profile, 1 debug (payload dumps written).
BENCHMARK(BM_TurnLoopOf20Steps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
