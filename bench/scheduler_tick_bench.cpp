// The scheduler timer's tick over a task list of 1,000, 10,000 and 30,000
// tasks, none due, every 30 seconds. Measured beside parsing the same file's
// text with the plain JSON parser; goals: one tick within three times that, and
// from 10,000 to 30,000 tasks a tick grows at most as the parse does.
//
// Before -> after the tick kept the tasks read from an unchanged file's
// version (kept_file_readings.hpp) and looked at them without a copy
// (RelWithDebInfo, 15 shared cores, one run of each build, the sizes in turn):
//   before, load 18.8: parse 5.9 / 66.5 / 208.6 ms for 1,000 / 10,000 /
//     30,000 tasks, tick 9.7 / 138.5 / 649 ms (10,000 -> 30,000: the tick
//     x4.7, the parse x3.1);
//   after, load 12.2: parse 5.5 / 67.0 / 298.5 ms, tick 0.010 / 0.044 /
//     0.139 ms (a stat and the walk over the kept tasks; x3.2 against the
//     parse's x4.5).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_timer.hpp"
#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// A temporary home whose tasks.json holds `count` daily tasks at 03:07 UTC
// (not due unless the bench runs in that very minute).
struct TaskListHome {
  explicit TaskListHome(int count) {
    std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    infra::set_environment_value("HOME", root.string());
    infra::set_environment_value("XDG_DATA_HOME", (root / "data").string());
    infra::set_environment_value("XDG_RUNTIME_DIR", (root / "run").string());
    ::setenv("TZ", "UTC", 1);
    std::vector<chat::SchedulerTask> tasks;
    for (int i = 0; i < count; ++i) {
      chat::SchedulerTask task;
      task.id = "task-" + std::to_string(i);
      task.name = "Report " + std::to_string(i);
      task.prompt = "Summarise yesterday's tickets and send the digest to the team channel.";
      task.schedule.kind = i % 3 == 0 ? chat::ScheduleKind::weekly : chat::ScheduleKind::daily;
      task.schedule.hour = 3;
      task.schedule.minute = 7;
      if (i % 3 == 0) task.schedule.weekdays = std::vector<std::uint8_t>{1, 3, 5};
      task.enabled = i % 10 != 0;
      task.created_at = task.updated_at = "2026-01-01T00:00:00Z";
      task.armed_at = "2026-01-01T00:00:00Z";
      task.created_via = "chat";
      tasks.push_back(std::move(task));
    }
    if (!chat::write_tasks_unlocked(tasks)) throw std::runtime_error("tasks.json not written");
    text = infra::read_file_to_string(chat::scheduler_dir().value() / "tasks.json").value();
  }
  ~TaskListHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::string text;
};

// One home per size, built once.
TaskListHome& home(int count = 1000) {
  static std::map<int, std::unique_ptr<TaskListHome>> homes;
  if (!homes.contains(count)) {
    homes.clear();
    homes.emplace(count, std::make_unique<TaskListHome>(count));
  }
  return *homes.at(count);
}

void BM_ParseTaskFileText(benchmark::State& state) {
  const std::string& text = home(static_cast<int>(state.range(0))).text;
  for (auto _ : state) benchmark::DoNotOptimize(infra::json_parse(text));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_SchedulerTick(benchmark::State& state) {
  home(static_cast<int>(state.range(0)));
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter};
  chat::SchedulerRuntimeState runtime;
  // The timer ticks every 30 seconds over a file written long before: a file
  // changed within the last second is read afresh (its version may not have
  // settled), so the ticks are timed after that second and one tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  if (auto ticked = chat::scheduler_tick(app, runtime); !ticked) return state.SkipWithError(ticked.error().c_str());
  for (auto _ : state) {
    auto ticked = chat::scheduler_tick(app, runtime);
    if (!ticked) state.SkipWithError(ticked.error().c_str());
  }
  state.SetLabel(std::to_string(runtime.pending_triggers.size()) + " fired");
}

}  // namespace

// Argument: tasks in the file. Each size's tick runs right after its parse.
BENCHMARK(BM_ParseTaskFileText)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerTick)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTaskFileText)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerTick)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTaskFileText)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerTick)->Arg(30000)->Unit(benchmark::kMicrosecond);
