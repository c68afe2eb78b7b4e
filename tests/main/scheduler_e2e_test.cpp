// End-to-end with the real executable and the systemctl stand-in: the task
// and run commands over the bridge, a scheduled launch handed to the running
// instance, a scheduled launch of a stopped application, the release log's
// trace of a start-up sync that cannot arm the timer, and the control-plane
// broadcast that follows every stored task change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;

// A home the test prepares before the start and removes afterwards.
struct PreparedHome {
  // Each instance gets its own folder. Declare it before the HeadlessApp, so that the application
  // is gone before the folder is removed.
  fs::path path = ostrel::test::make_temp_dir("ostrel-scheduler-e2e-");
  ~PreparedHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path scheduler() const { return path / ".local/share/com.ostrel.desktop/scheduler"; }
  fs::path units() const { return path / ".config/systemd/user"; }
  fs::path timer() const { return units() / "com.ostrel.desktop.scheduler.timer"; }
  fs::path service() const { return units() / "com.ostrel.desktop.scheduler.service"; }
  // Counts the entries in the task's run folder, where each run is stored as its id plus .json.
  // The folder may not exist before the first run; that counts as 0, since iterating over it would
  // throw.
  std::size_t runs(const std::string& task_id) const {
    const fs::path folder = scheduler() / "runs" / task_id;
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  // Call this before the HeadlessApp is built, so that the start-up already finds the tasks.
  void seed(const std::string& tasks_json) const {
    fs::create_directories(scheduler());
    ostrel::test::write_text(scheduler() / "tasks.json", tasks_json);
  }
  HeadlessApp::Options options(std::vector<std::string> extra_args = {},
                               std::map<std::string, std::string> extra_env = {}) const {
    // emplace leaves an existing key alone, so a value passed in extra_env wins over the defaults
    // here.
    extra_env.emplace("OSTREL_SYSTEMCTL", (ostrel::test::source_dir() / "tests/chat/scheduler/fake_systemctl.sh").string());
    extra_env.emplace("FAKE_SYSTEMCTL_LOG", (path / "systemctl.log").string());
    // A daily task stores a bare hour and minute, and daily_task_json() takes them from a UTC
    // time. In a zone two hours ahead, a 07:05 UTC slot would be stored as 7:05 and mean 05:05
    // UTC.
    extra_env.emplace("TZ", "UTC");
    return {.home = path, .extra_env = std::move(extra_env), .extra_args = std::move(extra_args)};
  }
};

std::string utc(sys_seconds t) { return ostrel::infra::rfc3339_utc_seconds(t); }

// Builds a task file with one enabled daily task due at the slot's time of day: 07:05 gives hour 7
// and minute 5, and seconds are dropped. The task is dated one day before the slot, so the slot
// falls after it was armed. The id is inserted unescaped and must not contain quotes or
// backslashes.
std::string daily_task_json(const std::string& id, sys_seconds slot) {
  const auto day = floor<days>(slot);
  const hh_mm_ss<seconds> clock{slot - day};
  return R"({"version":1,"tasks":[{"id":")" + id + R"(","name":"Report","prompt":"write the report",)" +
         R"("schedule":{"kind":"daily","hour":)" + std::to_string(clock.hours().count()) +
         R"(,"minute":)" + std::to_string(clock.minutes().count()) + R"(},"enabled":true,)" +
         R"("created_at":")" + utc(slot - days(1)) + R"(","updated_at":")" + utc(slot - days(1)) +
         R"(","armed_at":")" + utc(slot - days(1)) + R"("}]})";
}

// A refused command fails the test without ending it; the caller then goes on with whatever value
// the answer holds.
OrderedJson call_ok(BridgeClient& client, const std::string& command, const OrderedJson& args = OrderedJson::object()) {
  auto answer = client.call(command, args);
  EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
  return answer.value;
}

TEST(SchedulerE2E, TasksAndRunsOverTheBridge) {
  PreparedHome home;
  HeadlessApp app(home.options());
  auto client = ostrel::test::connect(app);

  auto created = call_ok(*client, "scheduler_create_task",
                         OrderedJson::parse(R"({"request":{"id":" Daily report ","name":"Report","prompt":"write it",
                             "schedule":{"kind":"daily","hour":9,"minute":30}}})"));
  // The outer spaces of the requested id are trimmed and the inner one becomes an underscore;
  // later calls must use this stored form.
  EXPECT_EQ(created["id"], "Daily_report");
  EXPECT_TRUE(fs::exists(home.timer()));
  auto listed = call_ok(*client, "scheduler_list_tasks");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], created);
  EXPECT_NE(client->call("scheduler_create_task", OrderedJson::parse(R"({"request":{"name":"x"}})"))
                .error.find("missing field `prompt`"),
            std::string::npos);

  auto fired = call_ok(*client, "scheduler_run_now", OrderedJson{{"taskId", "Daily_report"}});
  auto event = client->wait_event("scheduler:trigger", 20s);
  ASSERT_TRUE(event);
  // The command's reply, the event and the pending entry below must be the same object, so an
  // interface can work from whichever it sees first.
  EXPECT_EQ(event->payload, fired);
  EXPECT_EQ(fired["trigger_source"], "manual");
  // Even a manual run is given a whole minute as its scheduled time.
  EXPECT_TRUE(fired["scheduled_at"].get<std::string>().ends_with(":00Z"));
  const std::string run_id = fired["run_id"];
  auto pending = call_ok(*client, "scheduler_list_pending_triggers");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], fired);

  // Acknowledging takes the trigger off the pending list only. The run's record stays, and the two
  // calls that follow move it on by run id.
  EXPECT_TRUE(call_ok(*client, "scheduler_ack_trigger", OrderedJson{{"runId", run_id}}).is_null());
  EXPECT_TRUE(call_ok(*client, "scheduler_list_pending_triggers").empty());
  // The positional form, as older interfaces send it.
  EXPECT_TRUE(call_ok(*client, "scheduler_mark_run_started",
                      OrderedJson{{"request", OrderedJson::array({"Daily_report", run_id, "req-1"})}})
                  .is_null());
  EXPECT_TRUE(call_ok(*client, "scheduler_finish_run",
                      OrderedJson{{"request", {{"task_id", "Daily_report"}, {"run_id", run_id}, {"status", "done"}}}})
                  .is_null());
  // The file combines both calls: the request id comes from the positional start, and the status
  // done sent at the finish is stored as completed.
  const auto run = OrderedJson::parse(
      ostrel::test::read_text(home.scheduler() / "runs" / "Daily_report" / (run_id + ".json")));
  EXPECT_EQ(run["status"], "completed");
  EXPECT_EQ(run["request_id"], "req-1");
  // One element gives the task but no run id or status, so the positional form is refused.
  EXPECT_EQ(client->call("scheduler_finish_run", OrderedJson{{"request", OrderedJson::array({"Daily_report"})}}).ok,
            false);

  // This was the last task, so both unit files go with it.
  EXPECT_TRUE(call_ok(*client, "scheduler_delete_task", OrderedJson{{"taskId", "Daily_report"}}).is_null());
  EXPECT_FALSE(fs::exists(home.timer()));
  EXPECT_FALSE(fs::exists(home.service()));
  EXPECT_TRUE(call_ok(*client, "scheduler_list_tasks").empty());
}

TEST(SchedulerE2E, EveryStoredTaskChangeBroadcastsTheControlPlaneAndARefusalDoesNot) {
  PreparedHome home;
  auto options = home.options();
  options.extra_env.merge(ostrel::test::startup_log_env());
  HeadlessApp app(options);
  auto client = ostrel::test::connect(app);
  // The start-up sends a broadcast of its own. It has to be taken first, or next_broadcast() would
  // return it in place of the one caused by the create.
  ASSERT_TRUE(ostrel::test::settle_startup_broadcast(app, *client).finished);
  // Takes one broadcast off the client's queue, so it must be called once per change to stay in
  // step. On a time-out it records a failure and returns null.
  const auto next_broadcast = [&] {
    auto event = client->wait_event("control-plane-updated", 20s);
    EXPECT_TRUE(event.has_value());
    return event ? event->payload["scheduler"] : OrderedJson();
  };

  call_ok(*client, "scheduler_create_task",
          OrderedJson::parse(R"({"request":{"id":"digest","name":"Digest","prompt":"sum up",
                             "schedule":{"kind":"daily","hour":9,"minute":30}}})"));
  OrderedJson scheduler = next_broadcast();
  EXPECT_EQ(scheduler["enabled_tasks"], 1);
  ASSERT_EQ(scheduler["tasks"].size(), 1u);
  EXPECT_EQ(scheduler["tasks"][0]["id"], "digest");

  call_ok(*client, "scheduler_set_enabled", OrderedJson{{"taskId", "digest"}, {"enabled", false}});
  scheduler = next_broadcast();
  EXPECT_EQ(scheduler["enabled_tasks"], 0);
  EXPECT_EQ(scheduler["disabled_tasks"], 1);

  // Only the name is sent; the task is still found by its id.
  call_ok(*client, "scheduler_update_task", OrderedJson{{"request", {{"id", "digest"}, {"name", "Morning digest"}}}});
  EXPECT_EQ(next_broadcast()["tasks"][0]["name"], "Morning digest");

  // Refusals change nothing and send nothing.
  EXPECT_FALSE(client->call("scheduler_update_task", OrderedJson{{"request", {{"id", "nowhere"}, {"name", "x"}}}}).ok);
  EXPECT_FALSE(client->call("scheduler_delete_task", OrderedJson{{"taskId", "nowhere"}}).ok);
  // This round trip lets a broadcast caused by the refusals arrive ahead of the reply, so the
  // check below need not wait.
  call_ok(*client, "scheduler_list_tasks");
  EXPECT_FALSE(client->wait_event("control-plane-updated", 0ms).has_value());

  call_ok(*client, "scheduler_delete_task", OrderedJson{{"taskId", "digest"}});
  scheduler = next_broadcast();
  EXPECT_EQ(scheduler["total_tasks"], 0);
  EXPECT_TRUE(scheduler["tasks"].empty());
  EXPECT_EQ(app.terminate(), 0);
}

TEST(SchedulerE2E, AScheduledLaunchHandedToTheRunningInstanceFiresOnce) {
  PreparedHome home;
  // A slot five minutes ago: not the current minute, so neither the start-up
  // nor the timer fires it.
  const auto slot = floor<minutes>(floor<seconds>(system_clock::now())) - minutes(5);
  home.seed(daily_task_json("daily", slot));
  HeadlessApp app(home.options());
  auto client = ostrel::test::connect(app);
  // The start-up has left the missed slot alone, so the one run counted later comes from the
  // launch.
  EXPECT_EQ(home.runs("daily"), 0u);

  const std::vector<std::string> launch = {"--scheduled-scan", "--scheduled-trigger-ts=" + utc(slot)};
  // The second process passes its arguments to the running instance and exits with 0; the trigger
  // then shows up on the first instance's client.
  auto second = app.launch_again(launch);
  EXPECT_EQ(second.status.exit_code, 0) << second.stderr_text;
  auto event = client->wait_event("scheduler:trigger", 20s);
  ASSERT_TRUE(event);
  // Scheduled launches carry this source name on Linux too; a run started by command says manual.
  EXPECT_EQ(event->payload["trigger_source"], "launchd");
  EXPECT_EQ(event->payload["scheduled_at"], utc(slot));
  EXPECT_EQ(home.runs("daily"), 1u);
  EXPECT_TRUE(fs::exists(home.timer()));  // re-armed for tomorrow's slot

  // Repeating the launch for the same slot still exits with 0 but adds no run. The half second
  // below gives a late trigger time to show.
  EXPECT_EQ(app.launch_again(launch).status.exit_code, 0);
  EXPECT_FALSE(client->wait_event("scheduler:trigger", 500ms));
  EXPECT_EQ(home.runs("daily"), 1u);
}

TEST(SchedulerE2E, AScheduledLaunchOfAStoppedApplicationWaitsForTheInterface) {
  PreparedHome home;
  // At 10:07:42 the slot is 10:02. Just after midnight it falls on the previous day, which
  // daily_task_json() handles because it splits the full time point.
  const auto slot = floor<minutes>(floor<seconds>(system_clock::now())) - minutes(5);
  home.seed(daily_task_json("daily", slot));
  HeadlessApp app(home.options({"--scheduled-task-id=daily"}));
  auto client = ostrel::test::connect(app);
  // The launch fired before this client connected, so the trigger is read from the pending list
  // and not awaited as an event.
  auto pending = call_ok(*client, "scheduler_list_pending_triggers");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["task_id"], "daily");
  EXPECT_EQ(pending[0]["trigger_source"], "launchd");
  EXPECT_EQ(home.runs("daily"), 1u);
  EXPECT_TRUE(fs::exists(home.timer()));
}

TEST(SchedulerE2E, AStartUpSyncThatCannotArmTheTimerIsInTheReleaseLog) {
  PreparedHome home;
  // An enabled task is needed here, as without one there would be no timer to arm.
  home.seed(daily_task_json("daily", floor<minutes>(floor<seconds>(system_clock::now())) - minutes(5)));
  HeadlessApp app(home.options({}, {{"OSTREL_LOG_PROFILE", "release"}, {"FAKE_SYSTEMCTL_FAIL_ON", "restart"},
                                    {"FAKE_SYSTEMCTL_STDERR", "denied"}}));
  auto client = ostrel::test::connect(app);
  const fs::path log = home.path / "Documents/Ostrel/app.log";
  const std::string expected =
      R"([event] {"event":"scheduler.os_sync","fields":{"error_code":"systemctl [\"--user\", \"restart\", )"
      R"(\"com.ostrel.desktop.scheduler.timer\"] failed (status=exit status: 1): denied","status":"startup_sync_failed"}})";
  std::string text;
  // Polls for up to ten seconds, since the log file or this line may not be there yet when the
  // client connects. The last text read is kept for the failure message.
  for (int i = 0; i < 100; ++i) {
    text = fs::exists(log) ? ostrel::test::read_text(log) : "";
    if (text.find(expected) != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
