// The list action and the control-plane processes section: live processes and
// registry records merged, filtered by session and ordered newest first.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/modes_bind_root.hpp"
#include "tools/exec/captured_exec_output.hpp"
#include "tools/exec/persisted_process_payloads.hpp"
#include "tools/exec/process_list.hpp"
#include "tools/exec/process_registry.hpp"
#include "tools/exec/process_snapshot.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

PersistedExecRecord record(std::string id, std::string session, std::uint64_t started, std::string status) {
  PersistedExecRecord r;
  r.process_id = std::move(id);
  r.session_id = std::move(session);
  r.command = "sleep";
  r.args = {"30"};
  r.cwd_ref = "@session";
  r.cwd_path = "/tmp";
  r.env_keys = {"FOO"};
  r.started_at_ms = started;
  r.last_seen_at_ms = started;
  r.status = std::move(status);
  r.background = true;
  return r;
}

class ProcessViews : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* session : {"s1", "s2"}) fs::create_directories(home.user_data_root() / "sessions" / session);
  }
  // A live process without a child (it reads as running) whose stdout holds `out`.
  ManagedExecProcessPtr add_live(std::string id, std::string session, std::uint64_t started, std::string out = "") {
    auto process = std::make_shared<ManagedExecProcess>();
    process->process_id = std::move(id);
    process->session_id = std::move(session);
    process->command = "tail";
    process->args = {"-f", "log"};
    process->cwd_ref = "@session";
    process->cwd = "/work";
    process->started_at_ms = started;
    process->stdout_capture = std::make_shared<CapturedExecOutput>(std::nullopt);
    process->stderr_capture = std::make_shared<CapturedExecOutput>(std::nullopt);
    process->stdout_capture->push_lossy(out);
    insert_process(state, process);
    return process;
  }
  void add_record(const PersistedExecRecord& r) { ASSERT_TRUE(upsert_exec_registry_record(r)); }
  void damage_registry() {
    fs::create_directories(home.user_data_root() / "exec");
    test::write_text(home.user_data_root() / "exec" / "processes.json", "{not json");
  }
  std::vector<PersistedExecRecord> saved_records() {
    auto read = read_exec_registry();
    EXPECT_TRUE(read) << read.error();
    return read ? read->processes : std::vector<PersistedExecRecord>{};
  }

  test::TempHome home;
  ExecRuntimeState state;
};

std::vector<std::string> ids_of(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["process_id"]);
  return out;
}

std::vector<std::string> ids_of(const std::vector<ExecProcessControlPlaneItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.process_id);
  return out;
}

TEST_F(ProcessViews, ListOfASessionWithoutProcessesIsEmpty) {
  auto list = list_session_processes(state, "s1");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(infra::json_dump(*list), R"({"action":"list","count":0,"processes":[],"success":true})");
}

TEST_F(ProcessViews, ListMergesLiveAndRecordedProcessesOfTheSessionNewestFirst) {
  add_live("exec-live-old", "s1", 100);
  add_live("exec-live-new", "s1", 300);
  add_live("exec-other-session", "s2", 400);
  // A stale record of a live process must not show twice.
  add_record(record("exec-live-old", "s1", 100, "running"));
  add_record(record("exec-recorded-tie", "s1", 100, "exited"));
  add_record(record("exec-recorded-mid", "s1", 200, "killed"));
  add_record(record("exec-recorded-s2", "s2", 500, "exited"));

  auto list = list_session_processes(state, "s1");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)["count"], 4);
  EXPECT_EQ(ids_of((*list)["processes"]),
            (std::vector<std::string>{"exec-live-new", "exec-recorded-mid", "exec-live-old", "exec-recorded-tie"}));
  const auto& live = (*list)["processes"][0];
  EXPECT_EQ(live["action"], "status");
  EXPECT_EQ(live["registry_scope"], "app_process_memory");
  const auto& recorded = (*list)["processes"][1];
  EXPECT_EQ(recorded["action"], "list");
  EXPECT_EQ(recorded["status"], "killed");
  EXPECT_EQ(recorded["registry_scope"], "persistent_exec_registry");
  EXPECT_FALSE(recorded.contains("session_id"));

  // Listing persisted each live process of the session.
  auto saved = saved_records();
  auto newest = std::ranges::find(saved, std::string("exec-live-new"), &PersistedExecRecord::process_id);
  ASSERT_NE(newest, saved.end());
  EXPECT_EQ(newest->status, "running");
}

// The damaged files beside the registry that hold exactly `bytes`.
int kept_aside_copies(const fs::path& exec_dir, const std::string& bytes) {
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(exec_dir))
    if (entry.path().filename().string().starts_with("processes.json.corrupt-") && test::read_text(entry.path()) == bytes)
      ++kept;
  return kept;
}

TEST_F(ProcessViews, ADamagedRegistryFailsTheListButTheSnapshotSetsItAside) {
  damage_registry();
  auto list = list_session_processes(state, "s1");
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().starts_with("EXEC_REGISTRY_PARSE_FAILED: ")) << list.error();

  // The snapshot moves the damaged file aside (kept, not overwritten) and
  // goes on from the empty registry, with no live process to do it first.
  auto snapshot = snapshot_exec_processes(state, std::nullopt);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_TRUE(snapshot->items.empty());
  EXPECT_EQ(kept_aside_copies(home.user_data_root() / "exec", "{not json"), 1);

  damage_registry();
  add_live("exec-live", "s1", 100);
  auto after = snapshot_exec_processes(state, std::nullopt);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(ids_of(after->items), std::vector<std::string>{"exec-live"});
  EXPECT_EQ(kept_aside_copies(home.user_data_root() / "exec", "{not json"), 2);
  EXPECT_TRUE(list_session_processes(state, "s1")) << "the list reads the fresh registry";
}

TEST_F(ProcessViews, AnUnreadableRegistryStillFailsTheSnapshot) {
  const ostrel::test::ModesBindRoot modes_bind{};
  add_record(record("exec-recorded", "s1", 100, "exited"));
  const fs::path file = home.user_data_root() / "exec" / "processes.json";
  fs::permissions(file, fs::perms::none);
  auto snapshot = snapshot_exec_processes(state, std::nullopt);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(snapshot);
  EXPECT_TRUE(snapshot.error().starts_with("EXEC_REGISTRY_READ_FAILED: ")) << snapshot.error();
  EXPECT_EQ(saved_records().size(), 1u) << "nothing was set aside or rewritten";
}

TEST_F(ProcessViews, LivePreviewsAreCutAfter2000Characters) {
  struct Case {
    std::size_t chars;
    std::string preview;
  };
  // Multi-byte characters: the cut counts characters, not bytes.
  const std::string e = "\xc3\xa9";
  auto repeat = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += e;
    return out;
  };
  for (const Case& c : {Case{2000, repeat(2000)}, Case{2001, repeat(2000) + "..."}}) {
    state.processes.clear();
    add_live("exec-" + std::to_string(c.chars), "s1", 100, repeat(c.chars));
    auto snapshot = snapshot_exec_processes(state, std::nullopt);
    ASSERT_TRUE(snapshot) << snapshot.error();
    ASSERT_EQ(snapshot->live_count, 1u);
    EXPECT_EQ(snapshot->items[0].stdout_preview, c.preview) << c.chars;
    EXPECT_EQ(snapshot->items[0].status, "running");
    EXPECT_FALSE(snapshot->items[0].exit_code.has_value());
    EXPECT_FALSE(snapshot->items[0].finished_at_ms.has_value());
  }
}

TEST_F(ProcessViews, SnapshotCountsLiveAndRecordedItemsAndFiltersBySession) {
  add_live("exec-live", "s1", 200, std::string(2500, 'x'));
  add_live("exec-live-s2", "s2", 50);
  add_record(record("exec-live", "s1", 200, "running"));
  add_record(record("exec-exited", "s1", 200, "exited"));
  // Still "running" in the file but not live: the snapshot's query orphans it.
  auto stale = record("exec-stale", "s1", 100, "running");
  add_record(stale);
  add_record(record("exec-recorded-s2", "s2", 10, "exited"));

  auto mine = snapshot_exec_processes(state, "s1");
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(ids_of(mine->items), (std::vector<std::string>{"exec-live", "exec-exited", "exec-stale"}));
  EXPECT_EQ(mine->total_count, 3u);
  EXPECT_EQ(mine->live_count, 1u);
  EXPECT_EQ(mine->running_count, 1u);
  EXPECT_EQ(mine->finished_count, 2u);
  EXPECT_EQ(mine->orphaned_count, 1u);

  const auto& live = mine->items[0];
  EXPECT_EQ(live.registry_scope, "app_process_memory");
  EXPECT_EQ(live.stdout_preview, std::string(2000, 'x') + "...");
  EXPECT_FALSE(live.stdout_truncated);  // the capture itself kept all of it
  EXPECT_FALSE(live.orphaned);
  const auto& orphan = mine->items[2];
  EXPECT_EQ(orphan.status, "orphaned");
  EXPECT_TRUE(orphan.orphaned);
  EXPECT_EQ(orphan.registry_scope, "persistent_exec_registry");
  EXPECT_EQ(orphan.recovery_note, std::string(kExecRecoveryNote));
  EXPECT_EQ(orphan.stdout_preview, "");

  auto all = snapshot_exec_processes(state, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->total_count, 5u);
  EXPECT_EQ(all->live_count, 2u);
  EXPECT_EQ(ids_of(all->items).back(), "exec-recorded-s2");

  // The snapshot left the file refreshed: live processes recorded, the stale one orphaned.
  auto saved = saved_records();
  auto find = [&](const std::string& id) { return std::ranges::find(saved, id, &PersistedExecRecord::process_id); };
  ASSERT_NE(find("exec-live-s2"), saved.end());
  EXPECT_EQ(find("exec-stale")->status, "orphaned");
}

TEST(PersistedProcessPayloads, ListPayloadWritesAbsentValuesAsNullWhileTheItemLeavesThemOut) {
  auto r = record("exec-a", "s1", 5, "exited");
  EXPECT_EQ(infra::json_dump(build_persisted_process_payload(r, "list")),
            R"({"action":"list","args":["30"],"background":true,"command":"sleep","cwd":"/tmp","cwd_ref":"@session",)"
            R"("env_keys":["FOO"],"exit_code":null,"finished_at_ms":null,"orphaned":false,"pid":null,)"
            R"("process_id":"exec-a","recovery_note":null,"registry_scope":"persistent_exec_registry",)"
            R"("started_at_ms":5,"status":"exited","stderr_preview":"","stderr_truncated":false,"stdin_open":false,)"
            R"("stdout_preview":"","stdout_truncated":false,"success":true})");
  auto item = infra::write_json(build_persisted_process_control_plane_item(r));
  EXPECT_TRUE(item["pid"].is_null());
  for (const char* key : {"finished_at_ms", "exit_code", "recovery_note"}) EXPECT_FALSE(item.contains(key)) << key;
  EXPECT_EQ(item["session_id"], "s1");
  EXPECT_EQ(item["cwd"], "/tmp");

  r.pid = 77;
  r.exit_code = 0;
  r.finished_at_ms = 9;
  r.output_handles = {{"@session/out.csv", "/tmp/out.csv", true, true, "session_root"}};
  auto full = build_persisted_process_payload(r, "list");
  EXPECT_EQ(full["pid"], 77);
  EXPECT_EQ(full["exit_code"], 0);
  EXPECT_EQ(full["finished_at_ms"], 9);
  EXPECT_EQ(full["output_paths"], Json({"/tmp/out.csv"}));
  auto full_item = build_persisted_process_control_plane_item(r);
  EXPECT_EQ(full_item.exit_code, 0);
  EXPECT_EQ(full_item.finished_at_ms, 9u);
}

TEST(PersistedProcessPayloads, StatusOfARecordSaysItCanOnlyBeInspected) {
  struct Case {
    bool orphaned;
    std::optional<std::string> note;
    std::string message;
  };
  const std::string unmanaged =
      "EXEC_PROCESS_UNMANAGED_AFTER_RESTART: process 'exec-a' is only available as a recovered record and can no "
      "longer accept interactive control";
  for (const auto& c : std::vector<Case>{
           {false, std::nullopt, "Recovered exec record is available for inspection only."},
           {false, "left over", "Recovered exec record is available for inspection only."},
           {true, "  ", unmanaged},
           {true, std::nullopt, unmanaged},
           {true, "restarted", unmanaged + ": restarted"},
       }) {
    auto r = record("exec-a", "s1", 5, c.orphaned ? "orphaned" : "exited");
    r.orphaned = c.orphaned;
    r.recovery_note = c.note;
    auto status = build_persisted_process_status_payload(r);
    EXPECT_EQ(status["message"], c.message) << c.note.value_or("<none>");
    EXPECT_EQ(status["action"], "status");
    EXPECT_EQ(status["success"], true);
    EXPECT_EQ(status["stdout"], "");
    EXPECT_EQ(status["stderr"], "");
    EXPECT_EQ(status["registry_scope"], "persistent_exec_registry");
  }
}

}  // namespace
}  // namespace ostrel::tools
