#include "tools/exec/process_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// A pid above the kernel's limit: no such process can exist.
constexpr std::uint32_t kGonePid = 2147483646;

PersistedExecRecord record(std::string id, std::uint64_t last_seen, std::string session = "s1") {
  PersistedExecRecord r;
  r.process_id = std::move(id);
  r.session_id = std::move(session);
  r.command = "sleep";
  r.args = {"30"};
  r.cwd_ref = "@session";
  r.cwd_path = "/tmp";
  r.env_keys = {"FOO"};
  r.started_at_ms = 1;
  r.last_seen_at_ms = last_seen;
  r.status = "running";
  r.stdin_open = true;
  r.background = true;
  return r;
}

std::vector<std::string> ids(const std::vector<PersistedExecRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.process_id);
  return out;
}

class ProcessRegistry : public ::testing::Test {
 protected:
  fs::path file() const { return home.user_data_root() / "exec" / "processes.json"; }
  std::vector<std::string> exec_folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempHome home;
};

TEST_F(ProcessRegistry, ReadsTheFileByItsPresenceRules) {
  auto read = read_exec_registry();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->processes.empty());
  EXPECT_EQ(read->updated_at_ms, 0u);
  EXPECT_FALSE(fs::exists(file()));

  std::string full = infra::json_dump(infra::write_json(record("exec-a", 5)));
  std::string without_handles = R"({"process_id":"exec-b","session_id":"s","command":"c","args":[],"cwd_ref":"@session",)"
                                R"("cwd_path":"/","env_keys":[],"started_at_ms":1,"last_seen_at_ms":2,"status":"exited",)"
                                R"("stdin_open":false,"background":true,"orphaned":false,"extra":1})";
  std::string without_orphaned = full;
  without_orphaned.replace(without_orphaned.find(R"("orphaned":false,)"), 17, "");
  struct Case {
    std::string text;
    std::size_t count;
    std::string error;  // part of the error, empty for success
  };
  for (const auto& c : std::vector<Case>{
           {" \n  \n", 0, ""},
           {"{}", 0, "EXEC_REGISTRY_PARSE_FAILED: failed to parse '" + file().string() + "': missing field `processes`"},
           {R"({"processes":[)" + without_handles + R"(],"updated_at_ms":3,"later":true})", 1, ""},
           {R"({"processes":[)" + without_orphaned + R"(],"updated_at_ms":3})", 0, "missing field `orphaned`"},
           {R"({"processes":[],"processes":[],"updated_at_ms":3})", 0, "duplicate field `processes`"},
           {"{\"processes\":[],\"updated_at_ms\":3,\"x\":\"\xff\"}", 0, "EXEC_REGISTRY_READ_FAILED"},
       }) {
    test::write_text(file(), c.text);
    auto got = read_exec_registry();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(got->processes.size(), c.count) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    }
  }
}

TEST_F(ProcessRegistry, SaveKeepsTheNewest200InStableOrderAndLeavesNoTemporaryFile) {
  PersistedExecRegistry registry;
  for (int i = 0; i < 201; ++i) registry.processes.push_back(record(fmt::format("exec-{:03}", i), i == 0 ? 0 : 10));
  registry.processes[5].output_handles.push_back({"@tool:c:stdout", "/x/stdout.txt", true, false, "tool_output"});
  registry.processes[5].exit_code = -2;
  auto saved = save_exec_registry(registry);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(registry.processes.size(), 201u);  // the caller's copy is untouched

  std::string text = test::read_text(file());
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 18), "{\n  \"processes\": [");
  auto read = read_exec_registry();
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->processes.size(), 200u);
  EXPECT_EQ(read->processes.front().process_id, "exec-001");
  EXPECT_EQ(read->processes.back().process_id, "exec-200");
  EXPECT_EQ(read->processes[4].output_handles, registry.processes[5].output_handles);
  EXPECT_EQ(read->processes[4].exit_code, -2);
  EXPECT_GT(read->updated_at_ms, 0u);
  EXPECT_EQ(exec_folder_names(), std::vector<std::string>{"processes.json"});
}

TEST_F(ProcessRegistry, UpsertReplacesByIdOrAppendsThenOrders) {
  std::vector<PersistedExecRecord> records{record("exec-a", 5), record("exec-b", 3)};
  auto replaced = record("exec-b", 9);
  replaced.status = "exited";
  upsert_persisted_exec_record(records, replaced);
  EXPECT_EQ(ids(records), (std::vector<std::string>{"exec-b", "exec-a"}));
  EXPECT_EQ(records[0].status, "exited");
  upsert_persisted_exec_record(records, record("exec-c", 1));
  EXPECT_EQ(ids(records), (std::vector<std::string>{"exec-b", "exec-a", "exec-c"}));
}

TEST_F(ProcessRegistry, ReconcilesRecordsThatAreNotLive) {
  auto with = [](PersistedExecRecord r, auto change) {
    change(r);
    return r;
  };
  std::vector<PersistedExecRecord> records{
      record("live", 1),
      with(record("foreground", 1), [](auto& r) { r.background = false; }),
      with(record("no-pid", 1), [](auto& r) { r.pid.reset(); }),
      with(record("noted", 1), [](auto& r) { r.recovery_note = "earlier note"; }),
      with(record("still-there", 1), [](auto& r) { r.pid = static_cast<std::uint32_t>(::getpid()); }),
      with(record("gone", 1), [](auto& r) { r.pid = kGonePid; }),
  };
  EXPECT_TRUE(reconcile_unmanaged_registry_records(records, {"live"}));

  EXPECT_EQ(records[0].status, "running");
  EXPECT_EQ(records[1].status, "running");
  EXPECT_EQ(records[2].status, "orphaned");
  EXPECT_TRUE(records[2].orphaned);
  EXPECT_FALSE(records[2].stdin_open);
  EXPECT_EQ(records[2].recovery_note, std::string(kExecRecoveryNote));
  EXPECT_EQ(records[3].recovery_note, "earlier note");
  EXPECT_EQ(records[4].status, "orphaned");
  EXPECT_EQ(records[5].status, "exited");
  EXPECT_FALSE(records[5].orphaned);
  EXPECT_FALSE(records[5].recovery_note);
  EXPECT_TRUE(records[5].finished_at_ms);
  EXPECT_GT(records[5].last_seen_at_ms, 1u);

  // A second pass: an orphan without a pid, or whose pid exists, stays as it is.
  EXPECT_FALSE(reconcile_unmanaged_registry_records(records, {"live"}));
  auto by_id = [&](std::string_view id) {
    return *std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.process_id == id; });
  };
  EXPECT_EQ(by_id("no-pid").status, "orphaned");
  EXPECT_EQ(by_id("still-there").status, "orphaned");
  EXPECT_EQ(records.size(), 6u);
}

TEST_F(ProcessRegistry, ForgetsOnlyTheSessionsRecordsAndWritesOnlyWhenSomethingWent) {
  auto none = forget_exec_records_for_session("s1");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(upsert_exec_registry_record(record("exec-a", 1, "s1")));
  ASSERT_TRUE(upsert_exec_registry_record(record("exec-b", 2, "s2")));
  ASSERT_TRUE(upsert_exec_registry_record(record("exec-c", 3, "s1")));
  auto removed = forget_exec_records_for_session("s1");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(ids(read_exec_registry()->processes), std::vector<std::string>{"exec-b"});
}

TEST_F(ProcessRegistry, QueryDropsRecordsOfDeletedSessionsAndOrphansTheRest) {
  fs::create_directories(home.user_data_root() / "sessions" / "kept");
  ASSERT_TRUE(upsert_exec_registry_record(record("exec-kept", 2, "kept")));
  ASSERT_TRUE(upsert_exec_registry_record(record("exec-live", 3, "kept")));
  ASSERT_TRUE(upsert_exec_registry_record(record("exec-deleted", 1, "deleted")));

  auto query = load_exec_registry_reconciled([] { return std::set<std::string>{"exec-live"}; });
  ASSERT_TRUE(query) << query.error();
  auto saved = read_exec_registry();
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->processes.size(), 2u);
  for (const auto& r : saved->processes) {
    EXPECT_EQ(r.status, r.process_id == "exec-live" ? "running" : "orphaned") << r.process_id;
  }
}

TEST_F(ProcessRegistry, AnUnreadableRegistryIsSetAsideNotReplaced) {
  test::write_text(file(), "{not json");
  auto query = load_exec_registry_reconciled([] { return std::set<std::string>{}; });
  ASSERT_FALSE(query);
  EXPECT_TRUE(query.error().starts_with("EXEC_REGISTRY_PARSE_FAILED: ")) << query.error();
  EXPECT_EQ(test::read_text(file()), "{not json");  // a query never writes over it

  ASSERT_TRUE(upsert_exec_registry_record(record("exec-a", 1)));
  auto names = exec_folder_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("processes.json.corrupt-")) << names[1];
  EXPECT_EQ(test::read_text(file().parent_path() / names[1]), "{not json");
  EXPECT_EQ(ids(read_exec_registry()->processes), std::vector<std::string>{"exec-a"});

  // Forgetting a session is not blocked by a damaged file either.
  test::write_text(file(), "[");
  auto forgotten = forget_exec_records_for_session("s1");
  ASSERT_TRUE(forgotten) << forgotten.error();
  EXPECT_EQ(*forgotten, 0u);
  EXPECT_EQ(exec_folder_names().size(), 2u);  // two set aside, no registry left
}

TEST_F(ProcessRegistry, OverlappingCyclesLoseNoRecord) {
  std::vector<std::jthread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        auto saved = upsert_exec_registry_record(record(fmt::format("exec-{}-{}", t, i), 1));
        EXPECT_TRUE(saved) << saved.error();
      }
    });
  }
  writers.clear();
  auto read = read_exec_registry();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->processes.size(), 80u);
}

}  // namespace
}  // namespace ostrel::tools
