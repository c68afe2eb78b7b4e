// The synced writes of a tool step as a user pays them: the built `ostrel
// --headless`, run as an ordinary user, is sent a chat over its bridge, and
// the model double answers every step of the turn with one `files` write of a
// new small file under "@session/out/" (the last step with the answer). The
// program runs with sync_count_shim.c preloaded, which counts its renames and
// its fsync and fdatasync calls from the chat's start to its "chat:done", and
// with the second argument set sleeps that many microseconds in each sync, as
// a network or slow home disk makes a sync wait.
//
// Arguments: the turn's steps, the sleep of each sync in microseconds.
// Counters: renames_per_step, syncs_per_step and synced_replaces_per_step
// (renames of a file synced before: what the floor counts), the turn's over
// its steps, step_ms (the turn's wall time over its steps), and the floor beside them:
// three synced replaces a step (the tool's own file, the stored result and
// the session's state), floor_syncs_per_step the syncs those make (each
// replace syncs its file and its folder) and floor_step_ms their time on the
// same disk with that many sleeps added.
//
// BRIDGE_STEP_PROGRAM=<another build's ostrel> runs that program instead, for
// a before and after; BRIDGE_STEP_STRACE=<file> runs it under `strace -f -y`
// (renames, syncs and opens) into that file, to see which file each one is;
// it runs as this process's user then, for strace to read the names of a
// program that makes itself undumpable.
//
// Before the turns are counted a first turn runs and the start's own writes
// in the background end (no sync for two seconds).
//
// Figures of this round (15 cores shared, AMD EPYC, load 4.6-6.3,
// RelWithDebInfo, home on ext4; the base commit's build as
// BRIDGE_STEP_PROGRAM, two rounds in turn, the counts equal in both; "base ->
// new"), per step of the turn:
//   50 steps: syncs 10.08 -> 6.08, synced replaces 3.06 -> 2.04, renames 4.06
//     both (the index and the usage summary are replaced unsynced);
//   200 steps: syncs 10.05 -> 6.05, synced replaces 3.02 -> 2.02;
//   10 steps, every sync 20 ms: syncs 10.3 -> 6.3, synced replaces 3.3 -> 2.2,
//     the step 210-212 ms -> 131-135 ms against the floor's 122-125 ms (six
//     syncs); unslowed the step is 8-11 ms either way on this disk.
// A tool step now syncs six times: the written file and its folder, the
// runtime journal's append, the stored result's wire result and manifest (one
// batch) and its folder. The turn adds about nine: the index at its end, the
// request counters, and a new session's first transcript, runtime file and
// journal. Before, a step also synced the result's two empty unit files and
// the index with its folder, and each turn the streamed-answer record twice.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The shim's counters, as it maps them.
struct SyncCounts {
  std::atomic<std::uint64_t> renames;
  std::atomic<std::uint64_t> syncs;
  std::atomic<std::uint64_t> synced_renames;
};

// The counters' file, mapped here and in the program.
class SharedCounts {
 public:
  explicit SharedCounts(const fs::path& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::fchmod(fd, 0666);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) throw std::runtime_error("cannot make " + path.string());
    void* mapped = ::mmap(nullptr, sizeof(SyncCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
    counts_ = static_cast<SyncCounts*>(mapped);
  }
  ~SharedCounts() { ::munmap(counts_, sizeof(SyncCounts)); }
  SharedCounts(const SharedCounts&) = delete;
  SharedCounts& operator=(const SharedCounts&) = delete;

  std::uint64_t renames() const { return counts_->renames.load(); }
  std::uint64_t syncs() const { return counts_->syncs.load(); }
  std::uint64_t synced_renames() const { return counts_->synced_renames.load(); }

 private:
  fs::path path_;
  SyncCounts* counts_ = nullptr;
};

const char* strace_output() {
  const char* trace = std::getenv("BRIDGE_STEP_STRACE");
  return trace && *trace ? trace : nullptr;
}

// `BRIDGE_STEP_STRACE` set: a script that runs the program under strace.
fs::path program_to_run(const fs::path& folder) {
  const char* base = std::getenv("BRIDGE_STEP_PROGRAM");
  fs::path program = base && *base ? fs::path(base) : test::ostrel_executable();
  const char* trace = strace_output();
  if (!trace) return program;
  const fs::path script = folder / "traced-ostrel";
  std::ofstream(script) << "#!/bin/sh\nexec strace -f -y -qq -o '" << trace
                        << "' -e trace=rename,renameat,renameat2,fsync,fdatasync,openat '" << program.string()
                        << "' \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return script;
}

void enqueue_turn(test::LlmDouble& model, std::int64_t steps, std::uint64_t turn) {
  for (std::int64_t step = 1; step < steps; ++step) {
    const std::string name = "t" + std::to_string(turn) + "-" + std::to_string(step);
    auto call = test::model_calls("call_" + name, "files",
                                  json{{"action", "write"},
                                       {"path_ref", "@session/out/" + name + ".txt"},
                                       {"content", "step " + std::to_string(step) + " of the turn\n"}});
    call.for_streamed_request = true;
    model.enqueue(test::LlmRoute::openai_chat_completions, std::move(call));
  }
  auto answer = test::model_says("All written.");
  answer.for_streamed_request = true;
  model.enqueue(test::LlmRoute::openai_chat_completions, std::move(answer));
}

// Three synced replaces of a step's own sizes (the tool's file, a result's
// manifest, the session's state), in a folder of the program's home.
double floor_seconds_per_step(const fs::path& folder, int steps) {
  fs::create_directories(folder);
  const std::string small(40, 'f'), manifest(800, 'm'), state(1500, 's');
  const auto start = Clock::now();
  for (int step = 0; step < steps; ++step) {
    (void)infra::write_file_atomic(folder / ("f" + std::to_string(step) + ".txt"), small);
    (void)infra::write_file_atomic(folder / "manifest.json", manifest);
    (void)infra::write_file_atomic(folder / "session.state.json", state);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / steps;
}

void BM_BridgeToolStepSyncs(benchmark::State& state) {
  const std::int64_t steps = state.range(0);
  const std::int64_t delay_us = state.range(1);
  test::TempHome scratch;
  const fs::path counts_path = scratch.path() / "sync_counts";
  SharedCounts counts(counts_path);
  ::chmod(scratch.path().c_str(), 0755);
  test::LlmDouble model;
  const fs::path shim = test::build_dir() / "bench" / "libostrel_sync_count_shim.so";
  test::HeadlessApp app(test::HeadlessApp::Options{
      .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                    {"LLM_API_KEY", "test-key"},
                    {"LLM_CHAT_PROVIDER", "openai"},
                    {"LLM_CHAT_MODEL", "gpt-test"},
                    {"OSTREL_LOG_PROFILE", "release"},
                    {"LD_PRELOAD", shim.string()},
                    {"OSTREL_SYNC_SHIM_COUNTS", counts_path.string()},
                    {"OSTREL_SYNC_SHIM_DELAY_US", std::to_string(delay_us)}},
      .program = program_to_run(scratch.path()),
      .user = strace_output() ? std::nullopt : std::optional<uid_t>(test::ordinary_user())});
  auto client = test::connect(app);
  // The start's own writes in the background (the MCP schema index, the
  // runtime's tools, telemetry) end before the turns are counted: a first
  // turn, then until no sync came for two seconds.
  enqueue_turn(model, 2, 1000);
  if (!client->call("start_chat", {{"request", {{"request_id", "warm"}, {"session_id", "warm"},
                                                {"messages", {{{"role", "user"}, {"content", "warm up"}}}}}}}).ok ||
      !client->wait_event("chat:done", 120s)) {
    state.SkipWithError("the first turn did not end");
    return;
  }
  for (auto quiet_since = Clock::now(), give_up = quiet_since + 60s; Clock::now() < give_up;) {
    const std::uint64_t seen = counts.syncs();
    std::this_thread::sleep_for(200ms);
    if (counts.syncs() != seen) quiet_since = Clock::now();
    else if (Clock::now() - quiet_since > 2s) break;
  }

  double seconds = 0;
  std::uint64_t renames = 0, syncs = 0, synced_renames = 0, turns = 0;
  for (auto _ : state) {
    enqueue_turn(model, steps, turns);
    const std::string request = "r" + std::to_string(turns);
    const std::uint64_t renames_before = counts.renames(), syncs_before = counts.syncs(),
                        synced_before = counts.synced_renames();
    const auto start = Clock::now();
    auto started = client->call(
        "start_chat", {{"request",
                        {{"request_id", request},
                         {"session_id", "bench-" + std::to_string(turns)},
                         {"max_steps", steps + 1},
                         {"messages", {{{"role", "user"}, {"content", "write the files"}}}}}}});
    if (!started.ok) {
      state.SkipWithError(started.error.c_str());
      return;
    }
    auto done = client->wait_event("chat:done", 300s);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    renames += counts.renames() - renames_before;
    syncs += counts.syncs() - syncs_before;
    synced_renames += counts.synced_renames() - synced_before;
    if (!done || done->payload["content"] != "All written.") {
      state.SkipWithError(done ? done->payload.dump().c_str() : "no chat:done");
      return;
    }
    ++turns;
  }
  const double all_steps = static_cast<double>(turns * steps);
  state.counters["renames_per_step"] = static_cast<double>(renames) / all_steps;
  state.counters["syncs_per_step"] = static_cast<double>(syncs) / all_steps;
  state.counters["synced_replaces_per_step"] = static_cast<double>(synced_renames) / all_steps;
  state.counters["step_ms"] = seconds * 1e3 / all_steps;
  constexpr int kFloorReplaces = 3;
  state.counters["floor_syncs_per_step"] = 2 * kFloorReplaces;
  state.counters["floor_step_ms"] =
      floor_seconds_per_step(scratch.path() / "floor", 20) * 1e3 + 2 * kFloorReplaces * delay_us / 1e3;
}
// Arguments: steps, microseconds each sync sleeps.
BENCHMARK(BM_BridgeToolStepSyncs)
    ->Args({50, 0})
    ->Args({200, 0})
    ->Args({10, 20000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
