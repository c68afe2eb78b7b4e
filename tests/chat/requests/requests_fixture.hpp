#pragma once
// What the request-lifecycle tests share: a debug-logged temporary home, a
// chat manager, the application record and every event it emitted, and a
// scheduler folder that a test fills with a task and its run record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat::test_support {

struct SeenEvent {
  std::string name;
  infra::OrderedJson payload;
};

class RequestsTest : public ::testing::Test {
 protected:
  RequestsTest() {
    for (auto name : {app::chat_progress_event, app::chat_ask_event, app::chat_approval_required_event,
                      app::chat_done_event, app::chat_error_event})
      emitter.listen(std::string(name), [this, name = std::string(name)](const infra::OrderedJson& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload});
      });
  }

  std::vector<SeenEvent> events(const std::string& name = {}) {
    std::lock_guard lock(mutex_);
    std::vector<SeenEvent> picked;
    for (const auto& e : events_)
      if (name.empty() || e.name == name) picked.push_back(e);
    return picked;
  }

  // Polls every 2 ms for at most 10 s.
  static bool eventually(const std::function<bool()>& ready) {
    for (int i = 0; i < 5000; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ready();
  }

  // A task with this id in `tasks.json` and its run record with this status.
  void write_scheduled_run(const std::string& task_id, const std::string& run_id, const std::string& status,
                           bool finished = false) {
    const auto folder = home.data_home() / "com.ostrel.desktop" / "scheduler";
    SchedulerTask task;
    task.id = task_id;
    task.name = "t";
    task.prompt = "p";
    test::write_text(folder / "tasks.json",
                     infra::json_dump(infra::write_json(SchedulerTasksStore{.version = 1, .tasks = {task}}), 2));
    SchedulerRunRecord run{.run_id = run_id,
                           .task_id = task_id,
                           .task_name = "t",
                           .trigger_source = "timer",
                           .scheduled_at = "2026-01-01T00:00:00Z",
                           .triggered_at = "2026-01-01T00:00:00Z",
                           .status = status};
    if (finished) run.finished_at = "2026-01-01T00:00:00Z";
    test::write_text(folder / "runs" / task_id / (run_id + ".json"), scheduler_file_text(run));
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  ChatManager manager;
  infra::EventEmitter emitter;
  ChatApp chat_app{emitter, nullptr, std::make_shared<const TurnFeatures>(builtin_turn_features())};

 private:
  std::mutex mutex_;
  std::vector<SeenEvent> events_;
};

}  // namespace ostrel::chat::test_support
