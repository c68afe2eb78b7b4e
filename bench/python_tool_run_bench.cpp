// One python tool "run" of a trusted `print(1)` script with the session
// runtime ready, through the handler, beside `python3 -c "print(1)"` started
// directly (the floor); then the handler's parts on their own: the policy with
// the script's hash, the runtime lookup, the output-folder snapshot, the run
// and the result. Goal: the handler at most the floor plus 60 ms.
//
// `BM_HandlerBesideFloor` alternates the handler and the floor in one run, so
// load shifts hit both alike: `handler_ms`, `floor_ms` and `check_ms` (the
// runtime lookup with its package check, in the same rounds) are medians and
// `extra_ms` is the handler's median less the floor's. Goal: at most 25 ms.
//
// Figures (15 cores shared, RelWithDebInfo, taskset -c 9-12, main's code and
// this branch alternated, 60 rounds each, load 4.6-5.2): extra_ms before
// 24.2-25.0, after 14.1-16.8; check_ms before 19.8-20.7, after 12.0-12.5.
// The check had been as long as the interpreter's start: uv loaded the
// certificate store it was pointed at, and inside its walls its allocator
// could not read the kernel's overcommit setting and committed every page with
// a call of its own. Now the check runs offline without a store, the walls let
// the setting be read, and the run's walls and ruleset are made while uv runs,
// so the call is the check, the interpreter and about 4 ms of starts between.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/builtin_turn_features.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/python/python_runtime.hpp"
#include "chat/python/python_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/process/process.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"
#include "runtime/script_provenance.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_outputs.hpp"
#include "tools/python/python_run_policy.hpp"
#include "tools/python/python_run_result.hpp"
#include "tools/python/python_script_run.hpp"
#include "bench_timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using infra::Json;

struct ReadySession {
  ReadySession() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    (void)chat::register_running_request(manager, "r1", "s1", std::nullopt);
    fs::create_directories(workspace());
    state.id = "s1";
    state.session_dir = fs::canonical(workspace());
    runtime::sync_session_path_handles(state);
    test::write_text(script(), "print(1)\n");
    (void)runtime::upsert_script_provenance_with_origin(state, script(), runtime::SessionScriptProvenanceKind::agent_authored,
                                                        std::nullopt, std::nullopt, false);
    fs::create_directories(state.session_dir / "out");
    auto env = runtime::ensure_workspace_env(workspace(), version);
    if (!env) error = env.error();
    else python = env->python_path;
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }
  fs::path script() const { return fs::canonical(workspace()) / "scripts" / "one.py"; }
  std::expected<Json, std::string> run() {
    const Json input{{"action", "run"}, {"script_ref", "@session/scripts/one.py"}};
    const llm::ToolUseRequest request{"c1", "python", input};
    return chat::tool_python_with_internal_options({.app = app, .manager = manager, .session_id = "s1",
                                                    .session = state, .call = request, .request_id = "r1",
                                                    .turn = turn, .step = 1},
                                                   input, {});
  }
  static void settle() {
    while (runtime::JANITOR_RUNNING.load()) std::this_thread::yield();
  }

  test::TempHome home;
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
  chat::ChatManager manager;
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter, nullptr, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  chat::ToolTurnContext turn;
  runtime::SessionState state;
  std::string python;
  std::string error;
};

ReadySession& ready() {
  static ReadySession session;
  return session;
}

void BM_PythonToolRunThroughTheHandler(benchmark::State& bench) {
  auto& s = ready();
  if (!s.error.empty()) return bench.SkipWithError(s.error.c_str());
  for (auto _ : bench) {
    auto result = s.run();
    if (!result) bench.SkipWithError(result.error().c_str());
    bench.PauseTiming();
    ReadySession::settle();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_PythonToolRunThroughTheHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Python3DirectFloor(benchmark::State& bench) {
  for (auto _ : bench) {
    auto ran = infra::run_process({.program = "/usr/bin/python3", .arguments = {"-c", "print(1)"}});
    if (!ran || ran->status.exit_code != 0) bench.SkipWithError("python3 failed");
  }
}
BENCHMARK(BM_Python3DirectFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandlerBesideFloor(benchmark::State& bench) {
  using bench::Clock;
  using bench::elapsed_ms;
  auto& s = ready();
  if (!s.error.empty()) return bench.SkipWithError(s.error.c_str());
  std::vector<double> handler, floor, check;
  for (auto _ : bench) {
    auto start = Clock::now();
    auto result = s.run();
    handler.push_back(elapsed_ms(start));
    if (!result) return bench.SkipWithError(result.error().c_str());
    ReadySession::settle();

    start = Clock::now();
    auto ran = infra::run_process({.program = "/usr/bin/python3", .arguments = {"-c", "print(1)"}});
    floor.push_back(elapsed_ms(start));
    if (!ran || ran->status.exit_code != 0) return bench.SkipWithError("python3 failed");

    start = Clock::now();
    auto access = chat::resolve_default_python_runtime(
        {.app = s.app, .manager = s.manager, .session_id = "s1", .request_id = "r1", .tool_call_id = "c1",
         .workspace = s.workspace()});
    check.push_back(elapsed_ms(start));
    if (!access) return bench.SkipWithError(access.error().c_str());
  }
  bench.counters["handler_ms"] = bench::median(handler);
  bench.counters["floor_ms"] = bench::median(floor);
  bench.counters["check_ms"] = bench::median(check);
  bench.counters["extra_ms"] = bench::median(handler) - bench::median(floor);
}
BENCHMARK(BM_HandlerBesideFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void BM_SplitPolicyAndHash(benchmark::State& bench) {
  auto& s = ready();
  const auto root = s.state.session_dir;
  for (auto _ : bench) {
    auto provenance = runtime::get_script_provenance(s.state, s.script());
    auto hash = runtime::compute_file_sha256_hex(s.script());
    benchmark::DoNotOptimize(tools::evaluate_python_run_policy(
        {.session_root = root, .script_ref = "@session/scripts/one.py", .cwd_ref = "@session", .script_path = s.script(),
         .cwd_path = root, .allowed_roots = {root}, .provenance = provenance,
         .provenance_hash_matches = hash && provenance && *hash == provenance->content_sha256}));
  }
}
BENCHMARK(BM_SplitPolicyAndHash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitRuntimeLookup(benchmark::State& bench) {
  auto& s = ready();
  if (!s.error.empty()) return bench.SkipWithError(s.error.c_str());
  for (auto _ : bench) {
    auto access = chat::resolve_default_python_runtime(
        {.app = s.app, .manager = s.manager, .session_id = "s1", .request_id = "r1", .tool_call_id = "c1",
         .workspace = s.workspace()});
    if (!access) bench.SkipWithError(access.error().c_str());
  }
}
BENCHMARK(BM_SplitRuntimeLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitSnapshot(benchmark::State& bench) {
  auto& s = ready();
  for (auto _ : bench) benchmark::DoNotOptimize(tools::snapshot_output_dir_files(s.state.session_dir / "out"));
}
BENCHMARK(BM_SplitSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitRun(benchmark::State& bench) {
  auto& s = ready();
  if (!s.error.empty()) return bench.SkipWithError(s.error.c_str());
  const tools::PythonScriptRunRequest request{.probe = tools::workspace_probe(s.python, s.version),
                                              .script = s.script(),
                                              .cwd = s.state.session_dir};
  for (auto _ : bench) {
    auto ran = tools::execute_python_script_once(request);
    if (!ran || ran->exit_code != 0) bench.SkipWithError("run failed");
  }
}
BENCHMARK(BM_SplitRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitResult(benchmark::State& bench) {
  auto& s = ready();
  tools::PythonRunResultInputs inputs{
      .runtime = {.probe = tools::workspace_probe(s.python, s.version), .runtime_mode = "managed_default",
                  .runtime_env_kind = "workspace_system_python"},
      .script = s.script(),
      .cwd = s.state.session_dir,
      .script_ref = "@session/scripts/one.py",
      .cwd_ref = "@session",
      .scope = {.allowed_roots = {s.state.session_dir}},
      .session_dir = s.state.session_dir,
      .run = {.stdout_text = "1\n", .stderr_full = "", .duration_ms = 20}};
  for (auto _ : bench) benchmark::DoNotOptimize(tools::build_python_run_result(s.state, inputs));
}
BENCHMARK(BM_SplitResult)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
