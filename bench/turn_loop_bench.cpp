// A chat turn of 20 steps through process_chat: the model-service double
// answers every step at once with one tool call (the last with the answer),
// the tool returns at once with {"value":"x"} (stored as a result folder of
// four small files), and the mission curator the finished turn starts gets its own
// scripted answer; the turn counts as done when that update has ended. The
// same 20 model calls are then made directly, with the conversation growing as
// it does in the turn, so the loop's own cost per step is the turn's time
// less the model calls' time, divided by 20 (the tool's time is measured
// inside it and taken off too).
//
// floor_us_per_step is what three synced replaces cost on the same disk: the
// stored result's manifest, the turn context index and session.runtime.json,
// at the sizes the turn left them (index_bytes, runtime_bytes, manifest_bytes:
// about 12.5 KB, 1.4 KB and 0.8 KB): a tool step cannot write its result and
// state for less. index_replaces_per_step counts the turn's replaces of the
// turn context index (one per tool step and one at the turn's end),
// replaces_per_step all its replaces (synced or not) through the atomic writer.
// A step's replace of the index is unsynced since (the turn's end syncs it),
// and a result without units keeps no unit files: a tool step syncs the
// result's wire result and manifest, its folder and the runtime journal
// (bridge_tool_step_sync_bench counts them through the real program).
//
// BM_StepPreparation times one step's preparation alone (the transcript
// build, the payload layers and their fit) in a session whose history holds
// the given number of earlier turns (a user question of about 300 characters
// and an answer of about 1,500 each), at the second step of a turn whose
// first step called the tool.
//
// Figures of the latest round (RelWithDebInfo, release log profile, taskset
// -c 9-11, interleaved rounds against a build of the commit before, min /
// median, before -> after the compact JSON dump and measure were written by
// our own writer straight into a string or a count (the same bytes), the
// transcript after the stored history's watermark was read in place when the
// watermark cuts nothing off, and the send stopped copying its messages to
// trim trailing assistant messages it seldom has):
//   tmpfs, five rounds at each load: loop 3.40 / 3.94 -> 3.57 / 3.65 ms of
//     wall time per step at load 19-20 (CPU 2.74 / 3.12 -> 2.76 / 2.85 ms),
//     5.48 / 5.91 -> 5.06 / 5.22 at load 15-16 (CPU 4.45 / 4.75 -> 4.01 /
//     4.12), 4.34 / 4.86 -> 3.91 / 4.31 at load 3-3.5 (CPU 3.46 / 3.93 ->
//     3.08 / 3.41); floor 0.16-0.26 ms throughout. Instructions in
//     process_chat (callgrind, 200 steps) 12.96 -> 10.54 M a step: the
//     request body's dump 1.22 -> 0.64 M, the tool results' dumps for the
//     body 0.55 -> 0.23 M, the compact measures 0.43 -> 0.13 M. Left: the
//     step's preparation 4.6 M (two transcript builds a step while the
//     runtime reserve converges, 1.56 M; the step context, which collects
//     the request's tool results and copies each twice, 1.26 M), the send
//     2.9 M (the budget fit's copy of the messages, their conversion, the
//     body), the log lines' redaction about 0.5 M, malloc and free a third
//     of all.
//   ext4 (a folder on /, five rounds at each load): loop / floor in the
//     same run 1.86 / 2.21 -> 0.76 / 1.99 at load 16-19, 1.92 / 2.14 ->
//     1.33 / 2.37 at load 3-4, with the floor itself 3.6-23 ms from round to
//     round (the disk decides the ratio); at load 3-4 the loop 12.7 / 13.0 ->
//     11.0 / 11.4 ms, its thread's CPU (system time included) 8.9 / 9.5 ->
//     7.7 / 8.3 ms. The floor alone is a third to a half of the loop: the
//     writes that must stay durable, per tool step 3 fdatasyncs (the stored
//     result's unit files) and 4 fsyncs (its manifest and the turn context
//     index, each with its folder), the write path not changed here.
// Figures of the round before (RelWithDebInfo, release log profile, taskset
// -c 10-13, five or ten interleaved rounds, min / median, before -> after the
// token estimates counted dumps without building them and kept the measures
// of recent tool results, and the user data root and path references stopped
// resolving what they had already resolved):
//   tmpfs (load 5.3-5.7): loop 3.65 / 3.77 -> 3.28 / 3.39 ms of wall time per
//     step, CPU 2.87 / 3.01 -> 2.58 / 2.65 ms, floor 0.17 ms; instructions in
//     process_chat (callgrind, 200 steps) 14.6 -> 13.0 M a step, of it the
//     token estimates 2.7 -> 1.2 M. Still a third of the instructions is
//     serialising JSON (the request body alone 1.2 M) and a third copying and
//     freeing JSON values and messages. The turn thread also sleeps once a
//     step while the tool's own thread starts and answers (a median 0.55 ms
//     of wall time at load 12, sched_switch).
//   ext4 (load 3-4.7, ten rounds): loop 8.4 / 12.6 -> 9.0 / 12.5 ms against a
//     floor of 3-6.7 ms, loop / floor in the same run 1.97 / 2.92 -> 2.15 /
//     2.60; per tool step 3 fdatasyncs (the stored result's unit files) and 4
//     fsyncs (its manifest and the turn context index, each with its folder),
//     and the files created right after a sync wait about as long as a sync.
// Figures of an earlier round (15 cores shared, load average 19-53, RelWithDebInfo,
// release log profile, taskset -c 10-13, medians of five interleaved rounds,
// before -> after each message was measured once per fit and a stored result
// synced once):
//   ext4: loop 48.0 -> 56.6 ms of wall time per step against a floor of
//     19.5 -> 23.6 ms (the disk, not the loop, decides at this load), loop CPU
//     14.1 -> 8.5 ms per step; synced replaces per tool step 6.1 -> 3.0 (the
//     manifest, the turn context index, session.runtime.json), fsyncs 12.2 ->
//     10.3, folder fsyncs 6.2 -> 4.3 (strace over the 200 steps).
//   tmpfs: loop 10.3 -> 9.3 ms wall, CPU 5.8 -> 4.7 ms per step, floor 0.27 ms.
//     Instructions (callgrind, the same 200 steps): a step 21.8 -> 15.4 M, of
//     it the step's messages 6.2 -> 4.2 M and the budget fit 9.8 -> 5.4 M; the
//     fit still shrinks the messages in ratio rounds on every step, because
//     the default 12,000-token budget is below the full system prompt with
//     the runtime layers and tool schemas.
//   step preparation: 0, 50, 200 earlier turns: 0.77 / 5.95 / 8.77 ms ->
//     0.31 / 3.58 / 3.84 ms (167.8 -> 90.5 M instructions at 200 turns). The
//     sent messages stop growing by 50 turns (the pack's bounded history tail);
//     what still grows is cleaning the internal tags of every history message
//     for each transcript build (a quarter of the samples at 200 turns).
// Earlier figures (load average 12-19, ten turns, five rounds):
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
#include "chat/evidence/after_turn_updates.hpp"
#include "chat/step_messages/step_messages.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "runtime/session_access.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/beside_target_temps.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/log/log.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "turn_model_double.hpp"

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

void enqueue_steps(test::LlmDouble& model, std::uint32_t steps) {
  for (std::uint32_t step = 1; step < steps; ++step)
    model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({tool_call_step(step)}));
  model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({answer_step()}));
}
void enqueue_turn(test::LlmDouble& model) { enqueue_steps(model, kSteps); }

using bench::enqueue_side_answer;

void enqueue_curator_answer(test::LlmDouble& model) { bench::enqueue_curator_answer(model, "the lookup"); }

bool wait_for_updates(const chat::ChatManager& manager) {
  return chat::wait_for_after_turn_updates(manager, infra::deadline_after(std::chrono::seconds(30)));
}

struct FloorSizes {
  std::uintmax_t index = 0, runtime = 0, manifest = 0;
};

// The floor of a step's own writes: three synced replaces (the stored
// result, the turn context index, the session's runtime file), of the sizes
// the turn left them at, in a folder beside the session's, so on the same
// disk.
double floor_seconds_per_step(const fs::path& session_dir, FloorSizes& sizes) {
  std::error_code ec;
  const auto size_of = [&](const fs::path& path) {
    auto size = fs::file_size(path, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  sizes.index = size_of(session_dir / "turn_context_index.json");
  sizes.runtime = size_of(session_dir / "session.runtime.json");
  for (fs::directory_iterator it(session_dir / "tool_results", ec), end; !ec && it != end; it.increment(ec)) {
    sizes.manifest = size_of(it->path() / "manifest.json");
    break;
  }
  const std::string index(sizes.index, 'i');
  const std::string runtime(sizes.runtime, 'r');
  const std::string manifest(sizes.manifest, 'm');
  const fs::path folder = session_dir.parent_path() / "floor";
  fs::create_directories(folder, ec);
  const auto start = Clock::now();
  for (std::uint32_t step = 0; step < kSteps; ++step) {
    (void)infra::write_file_atomic(folder / "manifest.json", manifest);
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
  bench::point_chat_role_at(home, model);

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
  FloorSizes sizes;
  std::uint64_t turns = 0;
  std::atomic<std::uint64_t> index_replaces = 0, replaces = 0;
  std::atomic<bool> in_turn = false;
  infra::set_atomic_write_fault_hook_for_tests([&](const fs::path& temp) {
    if (!in_turn) return;
    ++replaces;
    if (infra::is_beside_target_temp_name(temp.filename().string(), "turn_context_index.json")) ++index_replaces;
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
    enqueue_curator_answer(model);
    auto start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    in_turn = true;
    auto done = chat::process_chat(app, manager, "r-" + std::to_string(turns), token, request);
    in_turn = false;
    turn_seconds += seconds_since(start);
    turn_cpu += thread_cpu_seconds() - cpu_start;
    // The updates the turn started in the background end before the direct
    // calls, so none of them takes one of their answers.
    if (done && !wait_for_updates(manager)) done = std::unexpected(std::string("the after-turn updates did not end"));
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
    bare.trace.dump_folder = dumps;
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
    if (auto sessions = infra::sessions_dir())
      floor_seconds += floor_seconds_per_step(*sessions / *request.session_id, sizes);
    ++turns;
  }
  const double per_step = (turn_seconds - model_seconds - tool_seconds) / static_cast<double>(turns * kSteps);
  state.counters["turn_ms"] = turn_seconds * 1e3 / static_cast<double>(turns);
  state.counters["model_ms"] = model_seconds * 1e3 / static_cast<double>(turns);
  state.counters["loop_us_per_step"] = per_step * 1e6;
  state.counters["floor_us_per_step"] = floor_seconds * 1e6 / static_cast<double>(turns);
  state.counters["loop_cpu_us_per_step"] = (turn_cpu - model_cpu) * 1e6 / static_cast<double>(turns * kSteps);
  state.counters["index_replaces_per_step"] = static_cast<double>(index_replaces) / static_cast<double>(turns * kSteps);
  state.counters["replaces_per_step"] = static_cast<double>(replaces) / static_cast<double>(turns * kSteps);
  state.counters["index_bytes"] = static_cast<double>(sizes.index);
  state.counters["runtime_bytes"] = static_cast<double>(sizes.runtime);
  state.counters["manifest_bytes"] = static_cast<double>(sizes.manifest);
  infra::reset_log_state_for_tests();
}
// Argument: 0 release log profile, 1 debug (payload dumps written).
BENCHMARK(BM_TurnLoopOf20Steps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

namespace {

// A conversation of `turns` earlier exchanges and the new question, as the
// interface sends it.
std::vector<app::ChatMessageInput> history_of(std::int64_t turns) {
  std::vector<app::ChatMessageInput> messages;
  for (std::int64_t turn = 0; turn < turns; ++turn) {
    messages.push_back({"user", "Question " + std::to_string(turn) + ": " + std::string(300, 'q'), {}});
    messages.push_back({"assistant", "Answer " + std::to_string(turn) + ": " + std::string(1500, 'a'), {}});
  }
  messages.push_back({"user", "find it", {}});
  return messages;
}

void BM_StepPreparation(benchmark::State& state) {
  test::TempHome home;
  home.set_env("OSTREL_LOG_PROFILE", "release");
  infra::reset_log_state_for_tests();
  test::LlmDouble model;
  bench::point_chat_role_at(home, model);
  auto handlers = std::make_shared<const chat::ToolHandlers>(chat::ToolHandlers{
      {"lookup", [](const chat::ToolCallContext&) -> std::expected<Json, std::string> { return Json{{"value", "x"}}; }}});
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter, handlers, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  chat::ChatManager manager;
  std::stop_source stop;

  // One real turn of the session first: a tool step and the answer, so the
  // session holds what a turn leaves (mission, turn context index, results).
  app::ChatRequest request;
  request.session_id = "prep";
  request.messages = history_of(state.range(0));
  request.max_steps = 2;
  enqueue_steps(model, 2);
  enqueue_curator_answer(model);
  enqueue_side_answer(model, "You are mission_router", R"({"relation": "continue", "confidence": 0.9})");
  if (auto done = chat::process_chat(app, manager, "r-0", stop.get_token(), request); !done) {
    state.SkipWithError(done.error().c_str());
    return;
  }
  if (!wait_for_updates(manager)) {
    state.SkipWithError("the after-turn updates did not end");
    return;
  }

  auto service = llm::from_env_with_remote_chat_model_selection(std::nullopt);
  auto session = runtime::get_session_state(*manager.sessions, "prep");
  if (!service || !session) {
    state.SkipWithError("no service or session");
    return;
  }
  const std::vector<llm::ToolDefinition> tools = {{"lookup", "looks up", Json{{"type", "object"}}}};
  enqueue_side_answer(model, "You are mission_router", R"({"relation": "continue", "confidence": 0.9})");
  const chat::ChatTurnSetup setup = chat::prepare_chat_turn_setup({.session = *session,
                                                                   .messages = request.messages,
                                                                   .session_id = "prep",
                                                                   .request_id = "r-1",
                                                                   .tools = tools,
                                                                   .service = *service,
                                                                   .reply_language = "en"});
  // The second step: the first called the tool and got its result.
  std::vector<llm::AnthropicMessage> conversation = setup.history;
  conversation.push_back({"assistant", {llm::ToolUseBlock{"call_1", "lookup", Json{{"q", "x"}}}}});
  conversation.push_back({"user", {llm::ToolResultBlock{"call_1", Json{{"value", "x"}}, std::nullopt}}});
  const evidence::EvidenceSessionView evidence;
  std::size_t sent = 0;
  for (auto _ : state) {
    chat::PreparedStepMessages prepared =
        chat::prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
            {.messages = conversation,
             .session = *session,
             .setup = setup,
             .request_id = "r-1",
             .step = 2,
             .step_limit = 20,
             .evidence_cards = evidence.display_cards,
             .evidence_view = evidence,
             .tools = tools,
             .context_window = std::max<std::uint64_t>(service->input_token_budget, 64000)});
    sent = prepared.messages.size();
    benchmark::DoNotOptimize(prepared);
  }
  state.counters["history_messages"] = static_cast<double>(conversation.size());
  state.counters["sent_messages"] = static_cast<double>(sent);
  infra::reset_log_state_for_tests();
}
// Argument: the earlier turns in the session's history.
BENCHMARK(BM_StepPreparation)->Arg(0)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
