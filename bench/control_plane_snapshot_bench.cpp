// One control-plane snapshot of a large home against its floor: 500 user
// skills, 100 MCP servers of 30 tools each, 200 exec registry records and 20
// live background processes, in a temporary home. Per round: the whole build,
// the processes step alone, and the floor (skill_list_impl plus
// sidebar_list_mcp_servers_impl). Counters are medians; `ratio` is the build
// minus its processes step over the floor. Goals: build under 150 ms, ratio
// at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chat/control_plane/control_plane_builder.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/process_registry.hpp"
#include "tools/exec/process_snapshot.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

// The opening half of the fixture, the on-disk part; the live processes are added later in memory
// by add_live_processes. The counts written here are the ones the benchmark checks in each round,
// so a change to a loop bound needs the same change in that check.
void write_home(const ostrel::test::TempHome& home) {
  const fs::path root = home.user_data_root();
  for (int i = 0; i < 500; ++i) {
    const std::string name = "skill-" + std::to_string(i);
    ostrel::test::write_text(root / "skills" / name / "SKILL.md",
                             "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nBody\n");
  }
  ordered_json servers = ordered_json::object();
  for (int s = 0; s < 100; ++s) {
    const std::string name = "server-" + std::to_string(s);
    ordered_json tools = ordered_json::array();
    // 30 tools on each of 100 servers give the 3,000 tools the snapshot must report.
    for (int t = 0; t < 30; ++t)
      tools.push_back({{"alias_name", name + "__tool_" + std::to_string(t)},
                       {"original_name", "tool_" + std::to_string(t)},
                       {"description", "Tool " + std::to_string(t) + " of " + name},
                       {"input_schema", {{"type", "object"}}}});
    // Servers 0, 10, 20 and so on up to 90 are disabled, which leaves 90 enabled. The expected
    // total of 3,000 tools still counts the 30 of each disabled server.
    servers[name] = {{"name", name},
                     {"source", "user"},
                     {"enabled", s % 10 != 0},
                     {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "srv"}, {"args", ordered_json::array()}, {"env", ordered_json::object()}}},
                     {"tool_snapshots", tools}};
  }
  ostrel::test::write_text(root / "mcp" / ".state" / "servers.json",
                           ordered_json({{"servers", servers}, {"updated_at", nullptr}}).dump());
  // Session folders s0 to s9 match the `i % 10` used for the records below, so each session owns
  // 20 recorded runs and, later, 2 live ones.
  for (int s = 0; s < 10; ++s) fs::create_directories(root / "sessions" / ("s" + std::to_string(s)));
  for (int i = 0; i < 200; ++i) {
    ostrel::tools::PersistedExecRecord record;
    record.process_id = "exec-recorded-" + std::to_string(i);
    record.session_id = "s" + std::to_string(i % 10);
    record.command = "make";
    record.cwd_ref = "@session";
    record.cwd_path = "/w";
    // Start times run from 1000 to 1199, all earlier than the 5000 and up of the live processes.
    // That gap makes the recorded runs the older ones when the registry is cut to its newest 200.
    record.started_at_ms = record.last_seen_at_ms = 1000 + i;
    record.status = "exited";
    record.background = true;
    (void)ostrel::tools::upsert_exec_registry_record(record);
  }
}

// No child process is started: each entry is a record filled by hand and inserted into the runtime
// state, so the benchmark has nothing to kill or wait for at the end.
void add_live_processes(ostrel::tools::ExecRuntimeState& state) {
  for (int i = 0; i < 20; ++i) {
    auto process = std::make_shared<ostrel::tools::ManagedExecProcess>();
    process->process_id = "exec-live-" + std::to_string(i);
    process->session_id = "s" + std::to_string(i % 10);
    process->command = "tail";
    process->cwd_ref = "@session";
    process->started_at_ms = 5000 + i;
    process->stdout_capture = std::make_shared<ostrel::tools::CapturedExecOutput>(std::nullopt);
    process->stderr_capture = std::make_shared<ostrel::tools::CapturedExecOutput>(std::nullopt);
    // Each process carries 4,000 bytes of captured standard output, while its standard error
    // capture stays empty.
    process->stdout_capture->push_lossy(std::string(4000, 'x'));
    ostrel::tools::insert_process(state, process);
  }
}

// Each round takes three timings one after the other from the same home and the same service, so
// the later subtraction and division compare like with like. The setup above the loop is in none
// of them.
void BM_SnapshotAgainstSkillAndServerRows(benchmark::State& state) {
  ostrel::test::TempHome home;
  // The files have to be on disk before the skill manager is created and before the first snapshot
  // is built.
  write_home(home);
  auto manager = ostrel::skills::SkillManager::create();
  if (!manager) return state.SkipWithError(manager.error().c_str());
  // One service is shared by the snapshot's sources and by the floor's skill_list_impl call, so
  // both list the same skills.
  auto service = std::make_shared<const ostrel::skills::SkillService>(std::move(*manager));
  ostrel::infra::EventEmitter events;
  ostrel::chat::control_plane::ControlPlaneSources sources{
      .app = ostrel::chat::ChatApp{events, nullptr, nullptr, service},
      .exec_runtime = std::make_shared<ostrel::tools::ExecRuntimeState>(),
      .scheduler_runtime = std::make_shared<ostrel::chat::SchedulerRuntimeState>()};
  add_live_processes(*sources.exec_runtime);
  ostrel::chat::ChatManager chat;
  // The registry keeps its 200 newest records: the 20 live ones and 180 of the others.

  std::vector<double> build, processes, floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto snapshot = ostrel::chat::control_plane::get_control_plane_snapshot_with_hub_policy(sources, chat, std::nullopt,
                                                                                          false, false);
    // The clock is read before the result is checked, which keeps the checks out of the build
    // time.
    build.push_back(elapsed_ms(start));
    if (!snapshot) return state.SkipWithError(snapshot.error().c_str());
    // A snapshot that lost a section would look fast, so wrong sizes end the benchmark with an
    // error. Skills need only reach 500, while tools and processes must match exactly; 200
    // recorded and 20 live processes come out as 200 because of the registry's limit.
    if (snapshot->skills.items.size() < 500 || snapshot->mcp.total_tools != 3000 || snapshot->processes.total_count != 200) {
      const std::string sizes = "wrong section sizes: " + std::to_string(snapshot->skills.items.size()) + " skills, " +
                                std::to_string(snapshot->mcp.total_tools) + " tools, " +
                                std::to_string(snapshot->processes.total_count) + " processes";
      return state.SkipWithError(sizes.c_str());
    }

    // The processes step runs a second time on its own, against the same runtime state, because
    // its share cannot be read from inside the build above.
    start = Clock::now();
    auto only_processes = ostrel::tools::snapshot_exec_processes(*sources.exec_runtime, std::nullopt);
    processes.push_back(elapsed_ms(start));
    benchmark::DoNotOptimize(only_processes);

    // The floor is both listings together under one clock; the results are handed to DoNotOptimize
    // only after the time is taken.
    start = Clock::now();
    auto skills = ostrel::chat::skill_list_impl(*service, chat);
    auto servers = ostrel::mcp::sidebar_list_mcp_servers_impl();
    floor.push_back(elapsed_ms(start));
    benchmark::DoNotOptimize(skills);
    benchmark::DoNotOptimize(servers);
  }
  state.counters["build_ms"] = median(build);
  state.counters["processes_ms"] = median(processes);
  state.counters["floor_ms"] = median(floor);
  state.counters["processes_share"] = median(processes) / median(build);
  // With medians of 120 ms for the build, 20 ms for the processes step and 50 ms for the floor,
  // this gives (120 - 20) / 50 = 2. The step was timed in a separate call, so the difference is an
  // estimate.
  state.counters["ratio"] = (median(build) - median(processes)) / median(floor);
}

}  // namespace

// The library's own time per iteration covers all three steps and the checks together; the
// counters hold the separate figures.
BENCHMARK(BM_SnapshotAgainstSkillAndServerRows)->Iterations(9)->Unit(benchmark::kMillisecond);
