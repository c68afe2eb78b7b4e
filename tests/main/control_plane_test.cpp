// The control-plane snapshot as the interface gets it: the command through
// the command table over a fixture home (the golden text), its argument
// checks, the session it may name, a missing managed state; and the
// broadcast's failure warning under the release and the debug log profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "chat/chat_manager.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "hub/hub_skill_cache.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "main/command_harness.hpp"
#include "main/control_plane_broadcast.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"
#include "support/hub_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/exec/background_process.hpp"
#include "tools/exec/process_registry.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

// Drives the snapshot command through the harness's command table, and the broadcast through the
// same app, then compares what comes back. SetUp manages the exec and scheduler states but leaves
// out the skill service, without which both routes fail. A test that wants a snapshot therefore
// calls manage_skill_service first, directly or through write_fixture. The exec state is shared
// between fixture and app, so a process the fixture starts shows up in the app's snapshot.
class ControlPlane : public ::testing::Test {
 protected:
  void SetUp() override {
    // No official skills: the rows are the fixture's own.
    harness.home.set_env("OSTREL_RESOURCE_DIR", (harness.home.path() / "resources").string());
    fs::create_directories(harness.home.path() / "resources");
    // The app gets the same object the fixture keeps in `exec`; with a separate one, the process
    // write_fixture starts would be unknown to the app.
    harness.app.states.manage(exec);
    harness.app.states.manage(std::make_shared<chat::SchedulerRuntimeState>());
  }
  void TearDown() override {
    // Ends the 30-second `sleep` of write_fixture, which could otherwise outlive the test. Tests
    // that started nothing come through here too, so the result is dropped.
    for (const char* session : {"live", "other"}) (void)tools::stop_exec_processes_for_session(*exec, session);
  }

  // Must return void, because ASSERT_TRUE leaves the function with a plain return. Call it after
  // the environment and the skill files are in place, since the manager is created here.
  void manage_skill_service() {
    auto manager = skills::SkillManager::create();
    ASSERT_TRUE(manager) << manager.error();
    harness.app.states.manage(std::make_shared<skills::SkillService>(std::move(*manager)));
  }
  // Dereferences the lookup unchecked: the harness has to have put a ChatManager among the app's
  // states, as this fixture adds none.
  chat::ChatManager& manager() { return *harness.app.states.find<chat::ChatManager>(); }
  fs::path root() const { return harness.home.user_data_root(); }

  // Two user skills (one disabled), two MCP servers, two scheduled tasks, a
  // live `sleep`, registry records of a deleted and of another session, and
  // approvals of two running requests and of one that ended.
  void write_fixture() {
    for (const char* name : {"alpha", "beta"})
      write_text(root() / "skills" / name / "SKILL.md",
                 std::string("---\nname: ") + name + "\ndescription: The " + name + " skill\n---\nBody\n");
    // Comes after both skill files are written and before skill_set_enabled, so that beta already
    // exists when it is disabled.
    manage_skill_service();
    ASSERT_TRUE(harness.call("skill_set_enabled", {{"name", "beta"}, {"enabled", false}}));

    write_text(root() / "mcp" / ".state" / "servers.json", read_text(source_dir() / "tests" / "main" /
                                                                      "control_plane_fixture" / "servers.json"));
    write_text(harness.home.data_home() / "com.ostrel.desktop" / "scheduler" / "tasks.json",
               read_text(source_dir() / "tests" / "main" / "control_plane_fixture" / "tasks.json"));

    // Creates folders for "live" and "other" but none for "deleted". That missing folder is what
    // makes the third session a deleted one for the registry records below.
    for (const char* session : {"live", "other"}) fs::create_directories(root() / "sessions" / session);
    // Started straight on the shared exec state, not through a command. Thirty seconds keeps it
    // running while the snapshots are taken.
    auto live = tools::start_background_command(
        *exec, root() / "sessions" / "live",
        {.session_id = "live", .command = "sleep", .args = {"30"}, .cwd_ref = "@session", .cwd_path = root() / "sessions" / "live"});
    ASSERT_TRUE(live) << live.error();
    for (const char* session : {"other", "deleted"}) {
      tools::PersistedExecRecord record;
      record.process_id = std::string("exec-") + session;
      record.session_id = session;
      record.command = "make";
      record.cwd_ref = "@session";
      record.cwd_path = "/w";
      // Fixed times, like the fixed process id, give these rows the same text in every run, so
      // stable_text leaves them alone.
      record.started_at_ms = record.last_seen_at_ms = 1000;
      record.status = "exited";
      record.exit_code = 0;
      record.finished_at_ms = 2000;
      record.background = true;
      ASSERT_TRUE(tools::upsert_exec_registry_record(record));
    }

    // "req-gone" is left out on purpose: a request missing from this map no longer runs, which
    // makes its approval below the one that ended.
    manager().running_registry->value.session_by_request = {{"req-a", "live"}, {"req-b", "other"}};
    auto approval = [](std::string request) {
      return app::ApprovalEventPayload{.request_id = request, .tool_call_id = "call-1", .tool_name = "exec", .question = "Run make?"};
    };
    // Each key joins the request id and the tool call id with "::", matching the payload's own two
    // fields, for example "req-a::call-1".
    manager().pending_approval_payloads->value = {
        {"req-b::call-1", approval("req-b")}, {"req-a::call-1", approval("req-a")}, {"req-gone::call-1", approval("req-gone")}};
  }

  // The answer's text with what changes from run to run replaced.
  std::string stable_text(OrderedJson snapshot) const {
    snapshot["generated_at"] = "<time>";
    snapshot["runtime"]["managed_python_version"] = "<version>";
    // Rows held in the app's memory get a new id, pid and start time per run. Registry rows keep
    // theirs, so a change in those still fails the comparison.
    for (auto& item : snapshot["processes"]["items"])
      if (item["registry_scope"] == "app_process_memory") item["process_id"] = item["pid"] = item["started_at_ms"] = "<live>";
    std::string text = snapshot.dump(1);
    // Replaces in the dumped text, not field by field, so a home path is found inside longer ones
    // too: the home followed by /skills becomes <home>/skills. The search restarts at the front
    // after each replacement and ends because no replacement contains the text it stands for.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{harness.home.path().string(), "<home>"},
                                   {std::string(runtime::runtime_target_triple), "<machine>"}})
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
    return text;
  }

  CommandHarness harness;
  std::shared_ptr<tools::ExecRuntimeState> exec = std::make_shared<tools::ExecRuntimeState>();
};

TEST_F(ControlPlane, SnapshotOfAFixtureHome) {
  write_fixture();
  auto answer = harness.call("get_control_plane_snapshot");
  ASSERT_TRUE(answer) << answer.error();
  // Parsing into the ordered type keeps the fields in the order the command wrote them, so the
  // golden comparison covers that order as well.
  const OrderedJson snapshot = OrderedJson::parse(answer->dump());
  EXPECT_TRUE(snapshot["generated_at"].get<std::string>().ends_with("+00:00"));
  const fs::path golden = source_dir() / "tests" / "main" / "control_plane_fixture" / "snapshot.golden.json";
  // With the variable set, the golden file is rewritten just before it is read, so that run
  // accepts whatever came out. Look through the file's changes before keeping them.
  if (std::getenv("OSTREL_WRITE_GOLDEN")) write_text(golden, stable_text(snapshot));
  EXPECT_EQ(stable_text(snapshot), read_text(golden));

  // The deleted session's record left the registry; the other one's stays.
  auto registry = tools::read_exec_registry();
  ASSERT_TRUE(registry) << registry.error();
  std::vector<std::string> ids;
  for (const auto& record : registry->processes) ids.push_back(record.process_id);
  EXPECT_EQ(std::ranges::count(ids, std::string("exec-deleted")), 0);
  EXPECT_EQ(std::ranges::count(ids, std::string("exec-other")), 1);

  // null is absent; the broadcast's payload is the same record.
  auto with_null = harness.call("get_control_plane_snapshot", {{"sessionId", nullptr}, {"forceRefreshHubSkills", nullptr}});
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_EQ(stable_text(OrderedJson::parse(with_null->dump())), stable_text(snapshot));
  OrderedJson sent;
  auto listener = harness.app.events.listen("control-plane-updated", [&](const infra::IpcJson& payload) {
    sent = OrderedJson::parse(payload.dump());
  });
  // `sent` is read right after this call, so the event has to reach the listener before the
  // broadcast returns.
  main::broadcast_control_plane_snapshot(harness.app);
  harness.app.events.unlisten(listener);
  EXPECT_EQ(stable_text(sent), stable_text(snapshot));
}

TEST_F(ControlPlane, SessionIdNamesALiveSessionExactly) {
  write_fixture();
  auto state = runtime::get_session_state(*manager().sessions, "live").value();
  // Stored in reverse order on purpose: the answer below lists alpha before beta, so the names
  // have to come out sorted.
  state.skills.loaded_skills = {"beta", "alpha"};
  state.title = "Live work";
  runtime::update_session_state(*manager().sessions, "live", state);

  auto live = harness.call("get_control_plane_snapshot", {{"sessionId", "live"}});
  ASSERT_TRUE(live) << live.error();
  // Compares dumped text, so field order counts too. The running count is 1 because req-a belongs
  // to this session and req-b to the other.
  EXPECT_EQ((*live)["session"].dump(),
            OrderedJson({{"session_id", "live"},
                         {"session_name", "Live work"},
                         {"workspace_path", state.session_dir.string()},
                         {"running_request_count", 1},
                         {"loaded_skills", {"alpha", "beta"}}})
                .dump());
  EXPECT_TRUE((*live)["runtime"].contains("current_workspace"));
  for (const auto& item : (*live)["processes"]["items"]) EXPECT_EQ(item["session_id"], "live");

  // "other" has a folder, a running request and a registry record, but this test sets up no
  // session state for it. The session and workspace fields are then left out without an error,
  // while the id still filters the processes.
  auto unknown = harness.call("get_control_plane_snapshot", {{"sessionId", "other"}});
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_FALSE(unknown->contains("session"));
  EXPECT_FALSE((*unknown)["runtime"].contains("current_workspace"));
  EXPECT_FALSE((*unknown)["runtime"].contains("current_workspace_error"));
  ASSERT_EQ((*unknown)["processes"]["items"].size(), 1u);
  EXPECT_EQ((*unknown)["processes"]["items"][0]["process_id"], "exec-other");
}

TEST_F(ControlPlane, WrongArgumentTypesAndMissingStatesBuildNothing) {
  auto no_service = harness.call("get_control_plane_snapshot");
  ASSERT_FALSE(no_service);
  EXPECT_EQ(no_service.error(), "Control plane state unavailable: SkillService");

  // With the service in place, a refusal below can come from the argument alone.
  manage_skill_service();
  struct Case {
    const char* key;
    infra::IpcJson value;
  };
  // Near misses: the text "true" and the number 1 for a flag, a number for an id. None may be
  // converted, and the error has to name the key.
  for (const Case& c : {Case{"forceRefreshHubSkills", "true"}, Case{"forceRefreshHubSkills", 1}, Case{"sessionId", 7}}) {
    auto refused = harness.call("get_control_plane_snapshot", {{c.key, c.value}});
    ASSERT_FALSE(refused) << c.key;
    EXPECT_TRUE(refused.error().contains(c.key)) << refused.error();
  }
  EXPECT_FALSE(fs::exists(root() / "runtime" / "workspaces")) << "nothing was built";
  // Stays after the folder check, since a snapshot that succeeds may create that folder.
  EXPECT_TRUE(harness.call("get_control_plane_snapshot", {{"forceRefreshHubSkills", false}}));
}

// The three hub policies against a hub double that counts its list requests:
// a broadcast never asks, the command asks when nothing fresh is cached or
// when told to, and a hub that is down leaves the cached rows (for the
// command only while fresh).
TEST_F(ControlPlane, HubCatalogueByPolicy) {
  HubDouble hub;
  hub.set_items(OrderedJson::array({{{"id", "hub-1"}, {"name", "notes"}, {"description", "Notes"},
                                     {"source", "official"}, {"status", "published"}}}));
  harness.home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url());
  harness.home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  infra::set_current_env(infra::AuthEnv::us);
  // The cache is not part of the harness, so it is emptied here and again at the end to keep rows
  // from crossing between tests.
  hub::invalidate_cache();
  manage_skill_service();
  auto rows_of = [](const OrderedJson& snapshot) { return snapshot["hub_skills"]["items"].size(); };
  OrderedJson broadcast;
  auto listener = harness.app.events.listen("control-plane-updated", [&](const infra::IpcJson& payload) {
    broadcast = OrderedJson::parse(payload.dump());
  });
  // Dumps and parses the arguments again because the harness takes the other JSON type.
  auto command = [&](OrderedJson args = OrderedJson::object()) {
    auto answer = harness.call("get_control_plane_snapshot", infra::IpcJson::parse(args.dump()));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? OrderedJson::parse(answer->dump()) : OrderedJson();
  };

  main::broadcast_control_plane_snapshot(harness.app);
  EXPECT_EQ(hub.list_requests().size(), 0u) << "a broadcast never asks the hub";
  EXPECT_EQ(rows_of(broadcast), 0u);
  EXPECT_EQ(rows_of(command()), 1u);
  EXPECT_EQ(rows_of(command()), 1u);
  EXPECT_EQ(hub.list_requests().size(), 1u) << "the second command used the fresh cache";
  EXPECT_EQ(rows_of(command({{"forceRefreshHubSkills", true}})), 1u);
  EXPECT_EQ(hub.list_requests().size(), 2u);

  hub.set_list_reply("down", 503);
  EXPECT_EQ(rows_of(command({{"forceRefreshHubSkills", true}})), 1u) << "the fresh cached rows";
  // The catalogue ages past its freshness: it stays fresh for 1 ms from now on.
  harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.000000001");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rows_of(command()), 0u) << "stale and the hub down: no rows";
  EXPECT_EQ(rows_of(command({{"forceRefreshHubSkills", true}})), 0u);
  // Follows two commands that could not refresh, so it also shows that a failed refresh leaves the
  // old catalogue in the cache.
  main::broadcast_control_plane_snapshot(harness.app);
  EXPECT_EQ(rows_of(broadcast), 1u) << "a broadcast shows the cached rows however old";
  // The listener holds a reference to the local `broadcast`, so it is removed before that goes out
  // of scope.
  harness.app.events.unlisten(listener);
  hub::invalidate_cache();
}

// Returns an empty string when the log does not exist yet, which suits the "before" reading.
std::string app_log_text(const CommandHarness& harness) {
  std::ifstream log(harness.home.user_data_root() / "app.log");
  return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

TEST_F(ControlPlane, FailedBroadcastIsOneWarningAndNoEventInEveryProfile) {
  const std::string line =
      R"([WARN] [event] {"event":"control_plane.broadcast","fields":{"error_code":"Control plane state unavailable: SkillService","status":"snapshot_failed"}})";
  for (const char* profile : {"release", "debug"}) {
    ASSERT_TRUE(harness.call("set_log_profile", {{"profile", profile}}));
    // Read after the profile is switched, so anything the switch itself logs is not counted.
    const std::string before = app_log_text(harness);
    int events = 0;
    auto listener = harness.app.events.listen("control-plane-updated", [&](const infra::IpcJson&) { ++events; });
    main::broadcast_control_plane_snapshot(harness.app);
    harness.app.events.unlisten(listener);
    EXPECT_EQ(events, 0) << profile;
    // Relies on the log being appended to: if it held 300 bytes before and 420 now, the last 120
    // are examined.
    const std::string written = app_log_text(harness).substr(before.size());
    EXPECT_NE(written.find(line), std::string::npos) << profile << ": " << written;
    // First and last match being equal means one occurrence. Two misses would be equal as well, so
    // the check above is needed with it.
    EXPECT_EQ(written.find(line), written.rfind(line)) << "one line";
  }
}

}  // namespace
}  // namespace ostrel::test
