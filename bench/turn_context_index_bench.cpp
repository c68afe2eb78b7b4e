// The turn context index as a 20-step turn with one tool call per step drives
// it: loaded once, then per step the diagnostic put before the model call, the
// call's record appended and the diagnostic put again after it, and one
// replace of the file, unsynced, as a step writes it; the turn's end replaces
// it once more, synced. The session starts from a full index (24 records with
// 2 KB digests, 12 key references, 16 diagnostics) in a session folder of the
// benchmark's home, so on the disk its user data lives on.
//
// Counters: us_per_step (the step's whole work, its replace included),
// user_us_per_step (the thread's user time of it: the changes and the text),
// anchor_synced_us and anchor_unsynced_us (one atomic replace of the same
// bytes in the same folder, with and without the syncs; anchor_synced_user_us
// the thread's user time of the synced one) and file_bytes. The
// steps never read the file (strace -e openat shows one open per replace).
//
// Figures (shared machine, load average 19-21, RelWithDebInfo, ext4 on the
// root disk, an 81 KB index, three runs): 1.8-2.2 ms per step against an
// anchor of 1.5-2.0 ms synced (0.36-0.46 ms unsynced); 0.24 ms of user time
// per step against 0.03-0.07 ms for the anchor. Rendering the whole index
// afresh (BM_FullTurnContextIndexText, what a step paid before the texts of
// unchanged records were kept) takes 0.64-0.77 ms. The 1 ms goal is not
// reachable on this disk under this load: the synced replace alone takes more.
// (Those figures are of a synced replace at every step; a step's replace is
// unsynced since, and only the turn's end pays the synced one.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>
#include <filesystem>
#include <string>

#include "context_packs/turn_context_index.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;
using infra::Json;

constexpr std::uint32_t kSteps = 20;

context_packs::ToolContinuityRecord call_record(const std::string& request, std::uint32_t step, int call) {
  return {.request_id = request,
          .step = step,
          .tool_call_id = "call_" + request + "_" + std::to_string(call),
          .tool_name = "files",
          .status = "completed",
          .input = Json{{"action", "read"}, {"path_ref", "@session/notes_" + std::to_string(call) + ".md"}},
          .result_digest = Json{{"status", "completed"}, {"preview", std::string(2048, 'd')}, {"returned_count", 3}},
          .key_refs = {"@session/notes_" + std::to_string(call) + ".md"},
          .created_at = infra::format_rfc3339(infra::now())};
}

context_packs::TurnDiagnosticRecord step_diagnostic(const std::string& request, std::uint32_t step) {
  return {.request_id = request,
          .decision_source = "session_default",
          .policy_source = "session_default",
          .phase_graph = {"define", "explore", "synthesize", "evaluate", "decide", "report"},
          .evidence_mode = "balanced",
          .last_step = step,
          .setup = context_packs::TurnDiagSetup{},
          .runtime_signals = context_packs::TurnRuntimeSignals{}};
}

runtime::SessionState full_session(const fs::path& folder) {
  runtime::SessionState session;
  session.id = "bench";
  session.session_dir = folder;
  context_packs::TurnContextIndex index{.session_id = "bench"};
  for (int i = 0; i < 24; ++i)
    context_packs::add_turn_context_record(index, "bench", "t", call_record("old", 1, i));
  for (int i = 0; i < 16; ++i)
    context_packs::put_turn_context_diagnostic(index, "bench", "t", step_diagnostic("old-" + std::to_string(i), 3));
  fs::create_directories(folder);
  (void)context_packs::write_turn_context_index_atomic(context_packs::turn_context_index_path(session), index);
  return session;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// User time of the calling thread: the step's own work, without the kernel's
// part of writing and syncing the file.
double thread_user_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

void BM_TurnContextIndexOf20Steps(benchmark::State& state) {
  test::TempHome home;
  const runtime::SessionState session = full_session(home.user_data_root() / "sessions" / "bench");
  const fs::path file = context_packs::turn_context_index_path(session);
  const std::string seed = infra::read_file_bytes(file).value_or("");

  double step_seconds = 0, step_cpu = 0;
  std::uint64_t steps = 0, turns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)infra::write_file_atomic(file, seed);
    state.ResumeTiming();
    const std::string request = "r" + std::to_string(turns++);
    context_packs::HeldTurnContextIndex held = context_packs::hold_turn_context_index(session);
    const auto start = Clock::now();
    const double cpu_start = thread_user_seconds();
    for (std::uint32_t step = 1; step <= kSteps; ++step) {
      context_packs::upsert_turn_context_diagnostic(held, session, step_diagnostic(request, step));
      context_packs::append_turn_context_record(held, session, call_record(request, step, static_cast<int>(step)));
      context_packs::upsert_turn_context_diagnostic(held, session, step_diagnostic(request, step));
      if (!context_packs::write_held_turn_context_index(held, session, context_packs::HeldIndexWrite::after_step))
        state.SkipWithError("write failed");
    }
    if (!context_packs::write_held_turn_context_index(held, session, context_packs::HeldIndexWrite::turn_end))
      state.SkipWithError("write failed");
    step_seconds += seconds_since(start);
    step_cpu += thread_user_seconds() - cpu_start;
    steps += kSteps;
  }

  // The anchor: the same bytes replaced in the same folder.
  const std::string bytes = infra::read_file_bytes(file).value_or("");
  const fs::path anchor = file.parent_path() / "anchor.json";
  double anchor_cpu_us = 0;
  auto anchor_us = [&](auto write) {
    constexpr int rounds = 200;
    const auto start = Clock::now();
    const double cpu_start = thread_user_seconds();
    for (int i = 0; i < rounds; ++i) (void)write(anchor, bytes);
    anchor_cpu_us = (thread_user_seconds() - cpu_start) * 1e6 / rounds;
    return seconds_since(start) * 1e6 / rounds;
  };
  state.counters["us_per_step"] = step_seconds * 1e6 / static_cast<double>(steps);
  state.counters["user_us_per_step"] = step_cpu * 1e6 / static_cast<double>(steps);
  state.counters["anchor_synced_us"] =
      anchor_us([](const fs::path& p, const std::string& b) { return infra::write_file_atomic(p, b); });
  state.counters["anchor_synced_user_us"] = anchor_cpu_us;
  state.counters["anchor_unsynced_us"] =
      anchor_us([](const fs::path& p, const std::string& b) { return infra::write_file_atomic_unsynced(p, b); });
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_TurnContextIndexOf20Steps)->Unit(benchmark::kMillisecond)->Iterations(20);

// The file's text of the full index alone, the part of a step's CPU time that
// is not the replace.
void BM_FullTurnContextIndexText(benchmark::State& state) {
  test::TempHome home;
  const runtime::SessionState session = full_session(home.user_data_root() / "sessions" / "bench");
  const auto index = context_packs::load_turn_context_index(session);
  if (!index) return state.SkipWithError("no index");
  for (auto _ : state) benchmark::DoNotOptimize(context_packs::turn_context_index_text(*index));
}
BENCHMARK(BM_FullTurnContextIndexText)->Unit(benchmark::kMicrosecond);

}  // namespace
