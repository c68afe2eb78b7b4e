// What survives when the process dies: a crash records "app.crash" through the
// crash hook, and a kill in the middle of a batch loses no stored event.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "infra/config/environment.hpp"
#include "telemetry/batcher.hpp"
#include "telemetry/owned_mutex.hpp"
#include "telemetry_fixture.hpp"

using namespace ostrel::telemetry;
using namespace std::chrono_literals;
using ostrel::infra::Json;
using ostrel::test::source_types;
using ostrel::test::test_event;
using ostrel::test::tracked_requests;

namespace {

// The child processes are this test program started anew (a fork of a
// program with threads can deadlock in the child), told by an environment
// variable which scenario to run instead of the tests.
constexpr const char* kScenarioVariable = "OSTREL_TELEMETRY_TEST_CHILD";

std::map<std::string, std::function<void()>>& child_scenarios() {
  static std::map<std::string, std::function<void()>> scenarios;
  return scenarios;
}

class ChildScenarioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto name = ostrel::infra::environment_value(kScenarioVariable);
    if (!name) return;
    auto it = child_scenarios().find(*name);
    if (it == child_scenarios().end()) _exit(2);
    it->second();
    _exit(0);
  }
};

[[maybe_unused]] const auto* const kChildEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildScenarioEnvironment);

// Starts this program as a child running `scenario`, with the test's
// environment map as its environment.
pid_t spawn_child(const std::string& scenario) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : ostrel::infra::environment_snapshot()) {
    if (name != kScenarioVariable) entries.push_back(name + "=" + value);
  }
  entries.push_back(std::string(kScenarioVariable) + "=" + scenario);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv{self.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// The child's wait status; a child that hangs is killed after a minute.
int wait_child(pid_t pid) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "child process hung";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status;
}

// Starts telemetry, waits for the parent's go (SIGUSR1, sent once the
// batcher is stuck in a stalled send and holds no queue lock), then fails in
// the way `crash` does. Without the wait the batcher could hold the queue
// while the crash is stored, or send the crash event and die before removing
// it, which would count it twice.
void crash_after_start(const std::function<void()>& crash) {
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &go, nullptr);  // the batcher's thread inherits the mask
  start_telemetry(std::chrono::steady_clock::now());
  int received = 0;
  sigwait(&go, &received);
  crash();
}

constexpr int kKilledChildEvents = 7;
constexpr std::size_t kKilledChildBatch = 3;

const bool kScenariosRegistered = [] {
  auto& scenarios = child_scenarios();
  scenarios["crash_exception"] = [] {
    crash_after_start([] {
      try {
        throw std::runtime_error(std::string(600, 'x'));
      } catch (...) {
        std::terminate();
      }
    });
  };
  scenarios["crash_without_text"] = [] {
    crash_after_start([] {
      try {
        throw 42;
      } catch (...) {
        std::terminate();
      }
    });
  };
  scenarios["crash_signal"] = [] { crash_after_start([] { raise(SIGSEGV); }); };
  // Stores events and sends them until it is killed.
  scenarios["send_until_killed"] = [] {
    for (int i = 0; i < kKilledChildEvents; ++i) {
      if (!enqueue(test_event("k" + std::to_string(i), i))) _exit(3);
    }
    auto sink = AnalyticsSink::http();
    if (!sink) _exit(4);
    auto signal = std::make_shared<FlushSignal>();
    auto batcher = *Batcher::spawn(std::make_shared<const AnalyticsSink>(*sink), std::chrono::hours(1),
                                  kKilledChildBatch, signal);
    signal->notify();
    for (;;) pause();
  };
  return true;
}();

class ProcessDeath : public ostrel::test::TelemetryFixture {
 protected:
  // Every "app.crash" detail map, whether the child's batcher sent it or it is still queued.
  std::vector<Json> recorded_crashes() {
    std::vector<Json> crashes;
    for (const auto& tracked : tracked_requests(server)) {
      if (tracked.source_type == "app.crash") crashes.push_back(tracked.detail);
    }
    auto queued = dequeue_batch(100);
    EXPECT_TRUE(queued) << queued.error();
    for (const auto& [id, event] : *queued) {
      if (event.event_name == "app.crash") crashes.push_back(to_detail_map(event));
    }
    return crashes;
  }

  // A child starts telemetry and crashes while its batcher is stuck sending;
  // the crash is recorded once and the process still dies.
  void expect_crash_recorded(const std::string& scenario, const std::string& panic_info) {
    home.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the stalled send must outlast the test
    ostrel::test::LoopbackServer stalled;
    stalled.reply_stall("POST", "/ostrel/tracking/add", "application/json");
    point_tracking_at(stalled);
    pid_t child = spawn_child(scenario);
    ASSERT_GT(child, 0);
    bool sending = stalled.wait_for_requests(1, 20s);
    kill(child, SIGUSR1);
    int status = wait_child(child);
    ASSERT_TRUE(sending) << "child status " << status;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the previous handling still ends the process";

    auto crashes = recorded_crashes();
    ASSERT_EQ(crashes.size(), 1u) << "one event per crash, even when terminate aborts";
    EXPECT_EQ(crashes[0]["panic_info"], panic_info);
    EXPECT_EQ(crashes[0]["location"], "unknown");
    EXPECT_EQ(crashes[0]["os"], "linux");
  }
};

TEST_F(ProcessDeath, UncaughtExceptionIsRecordedWithItsMessageCut) {
  expect_crash_recorded("crash_exception", std::string(500, 'x'));
}

TEST_F(ProcessDeath, FailureWithoutTextIsAnUnknownPanic) {
  expect_crash_recorded("crash_without_text", "unknown panic");
}

TEST_F(ProcessDeath, FatalSignalIsRecorded) {
  expect_crash_recorded("crash_signal", "fatal signal 11 (SIGSEGV)");
}

TEST_F(ProcessDeath, LockHeldByTheCrashingThreadIsNotWaitedFor) {
  OwnedMutex mutex;
  std::unique_lock held(mutex);
  // Would never return if the owner were not recognised.
  EXPECT_FALSE(mutex.try_lock_for(std::chrono::hours(1)));

  bool other_got_it = true;
  std::thread([&] { other_got_it = mutex.try_lock_for(10ms); }).join();
  EXPECT_FALSE(other_got_it) << "another thread gives up after its short wait";
  held.unlock();
  std::thread([&] {
    other_got_it = mutex.try_lock_for(10ms);
    if (other_got_it) mutex.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST_F(ProcessDeath, KillDuringABatchLosesNoEvent) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the stalled send must outlast the test
  ostrel::test::LoopbackServer stalled;
  stalled.reply_stall("POST", "/ostrel/tracking/add", "application/json");
  point_tracking_at(stalled);

  constexpr int kEvents = kKilledChildEvents;
  constexpr std::size_t kBatch = kKilledChildBatch;
  pid_t child = spawn_child("send_until_killed");
  ASSERT_GT(child, 0);
  bool sending = stalled.wait_for_requests(1, 20s);
  kill(child, SIGKILL);
  int status = wait_child(child);
  ASSERT_TRUE(sending) << "child status " << status;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The restarted process finds every event, untouched.
  auto queued = dequeue_batch(100);
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ((*queued)[i].second.event_name, "k" + std::to_string(i));
  EXPECT_EQ(raw_queue().scalar("SELECT MAX(retry_count) FROM telemetry_queue"), 0);

  // Sending them now delivers each once; only the batch in flight was seen before.
  point_tracking_at(server);
  AnalyticsSink sink{*AnalyticsSink::http()};
  while (do_flush(sink, kBatch)) {
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kEvents; ++i) expected.push_back("k" + std::to_string(i));
  EXPECT_EQ(source_types(server), expected);
  for (const auto& name : source_types(stalled)) {
    EXPECT_TRUE(name == "k0" || name == "k1" || name == "k2") << name;
  }
  EXPECT_EQ(queued_rows(), 0);
}

}  // namespace
