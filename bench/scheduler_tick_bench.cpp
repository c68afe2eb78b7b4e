// The scheduler timer's tick over a task list of 1,000 tasks, none due: it
// reads and parses the whole `tasks.json` every 30 seconds. Measured beside
// parsing the same file's text with the plain JSON parser; goal: one tick
// within three times that.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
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

TaskListHome& home() {
  static TaskListHome instance(1000);
  return instance;
}

void BM_ParseTaskFileText(benchmark::State& state) {
  const std::string& text = home().text;
  for (auto _ : state) benchmark::DoNotOptimize(infra::json_parse(text));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_SchedulerTick(benchmark::State& state) {
  home();
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter};
  chat::SchedulerRuntimeState runtime;
  for (auto _ : state) {
    auto ticked = chat::scheduler_tick(app, runtime);
    if (!ticked) state.SkipWithError(ticked.error().c_str());
  }
  state.SetLabel(std::to_string(runtime.pending_triggers.size()) + " fired");
}

}  // namespace

BENCHMARK(BM_ParseTaskFileText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerTick)->Unit(benchmark::kMicrosecond);
