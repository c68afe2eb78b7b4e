// The sidebar's memory overview through the real executable: the status of
// the state file and the store with its repairs, and the global rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "memory/memory_state.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

// Tests write files under the temp home from this process, then run the executable over the same
// home, so an answer depends on the disk and on the environment it was started with. gtest builds
// a new fixture for each test, so nothing carries over between them.
class MemoryOverview : public ::testing::Test {
 protected:
  fs::path folder() const { return home.user_data_root() / "memory" / "long_term"; }
  void set_memory_enabled(bool enabled) {
    write_text(home.path() / ".ostrel" / "config.json",
               std::string("{\"semantic_memory_enabled\": ") + (enabled ? "true" : "false") + "}");
  }
  // The state is written without looking at the store, so its count can disagree with the rows on
  // purpose, as with 1 against 3 stored fragments in the rebuild test. The name "m" is not the
  // indexed model, yet a "ready" state holds, so the model check does not compare this field.
  void store_state(const std::string& setup_state, std::uint64_t entry_count) {
    memory::LongTermMemoryState state{.setup_state = setup_state, .model_name = "m", .entry_count = entry_count};
    ASSERT_TRUE(memory::write_state(state));
  }
  // A store with one session of `fragments` turns, indexed by this process's model.
  void store_session(std::size_t fragments) {
    auto db = memory::open_connection();
    ASSERT_TRUE(db) << db.error();
    memory::SessionSnapshotRecord record{.session_id = "s1", .summary_embedding = {1.0f, 2.0f}};
    for (std::size_t i = 0; i < fragments; ++i)
      record.fragments.push_back({.fragment_id = "f" + std::to_string(i), .session_id = "s1",
                                  .embedding = {1.0f, 2.0f}, .fragment_index = i});
    ASSERT_TRUE(memory::upsert_session_snapshot(*db, record));
  }
  // Each call starts a process, asks once and waits for its exit, so files the test reads
  // afterwards are in their final form.
  BridgeAnswer overview(std::map<std::string, std::string> env = {}, const std::string& command =
                                                                       "sidebar_get_memory_overview") {
    HeadlessApp app(HeadlessApp::Options{.home = home.path(), .extra_env = std::move(env)});
    auto client = connect(app);
    BridgeAnswer answer = client->call(command, {{"uiLanguage", "en"}});
    EXPECT_EQ(app.terminate(), 0);
    return answer;
  }

  TempHome home;
};

TEST_F(MemoryOverview, WithoutStateOrStoreItReportsDisabledAndCreatesOnlyTheRules) {
  set_memory_enabled(true);
  BridgeAnswer answer = overview();
  ASSERT_TRUE(answer.ok) << answer.error;
  const OrderedJson& status = answer.value["semantic_memory"];
  // Comparing the key list pins the order and also shows that last_error and last_updated_at are
  // left out here.
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "initialized", "setup_state", "backend", "model_name",
                                            "entry_count", "storage_path", "disk_usage_bytes"}));
  EXPECT_EQ(status["setup_state"], "disabled");
  EXPECT_EQ(status["entry_count"], 0);
  EXPECT_EQ(status["initialized"], false);
  EXPECT_EQ(status["disk_usage_bytes"], 0);
  EXPECT_EQ(status["backend"], "sqlite_session_index_v1");
  EXPECT_EQ(status["storage_path"], (folder() / "session_memory.sqlite3").string());
  // The switch and the setup are separate: memory is enabled, yet the setup state is "disabled"
  // while no state file exists.
  EXPECT_EQ(answer.value["summary"],
            OrderedJson({{"rules_ready", true}, {"memory_enabled", true}, {"setup_state", "disabled"}, {"entry_count", 0}}));
  EXPECT_EQ(answer.value["global_rules"]["default_template"], memory::default_global_rules_template_content_for("en"));
  EXPECT_FALSE(fs::exists(folder() / "state.json"));
  EXPECT_FALSE(fs::exists(folder() / "session_memory.sqlite3"));

  BridgeAnswer listed = overview({}, "sidebar_list_memory_items");
  ASSERT_TRUE(listed.ok) << listed.error;
  // The dumped texts are compared, so both commands must agree in key order as well as in values,
  // across two runs of the process.
  EXPECT_EQ(listed.value.dump(), answer.value.dump());
}

TEST_F(MemoryOverview, AnUnfinishedRebuildIsReportedFailedOnlyWhileMemoryIsOn) {
  store_session(3);
  // Count 1 against 3 rows tells which source answers: with memory off the stored state comes back
  // as it is, with memory on the store is counted.
  store_state("rebuilding", 1);
  set_memory_enabled(false);
  BridgeAnswer off = overview();
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_EQ(off.value["semantic_memory"]["setup_state"], "rebuilding");
  EXPECT_EQ(off.value["semantic_memory"]["entry_count"], 1);

  set_memory_enabled(true);
  BridgeAnswer on = overview();
  ASSERT_TRUE(on.ok) << on.error;
  const OrderedJson& status = on.value["semantic_memory"];
  EXPECT_EQ(status["setup_state"], "failed");
  EXPECT_EQ(status["last_error"], "Previous semantic memory rebuild did not complete. Click Rebuild to try again.");
  EXPECT_EQ(status["entry_count"], 3);
  EXPECT_TRUE(status.contains("last_updated_at"));
  EXPECT_TRUE(status["initialized"].get<bool>());
  EXPECT_GT(status["disk_usage_bytes"].get<std::uint64_t>(), 0u);
  // Read from disk after the process has ended, so the repair was saved and not just reported.
  auto stored = memory::read_state();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->setup_state, "failed");
}

TEST_F(MemoryOverview, AReadyIndexIsCheckedAgainstTheCurrentModelAndCounted) {
  set_memory_enabled(true);
  store_session(2);
  store_state("ready", 0);
  BridgeAnswer same = overview();
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_EQ(same.value["semantic_memory"]["setup_state"], "ready");
  EXPECT_EQ(same.value["semantic_memory"]["entry_count"], 2);
  EXPECT_FALSE(same.value["semantic_memory"].contains("last_updated_at")) << "a count repair stamps no time";

  // This run starts from the state the first one repaired. The message names the model recorded
  // with the indexed session, not the state's "m".
  BridgeAnswer changed = overview({{"LLM_EMBEDDING_MODEL", "new-model"}});
  ASSERT_TRUE(changed.ok) << changed.error;
  EXPECT_EQ(changed.value["semantic_memory"]["setup_state"], "failed");
  EXPECT_EQ(changed.value["semantic_memory"]["model_name"], "new-model");
  EXPECT_EQ(changed.value["semantic_memory"]["last_error"],
            "Semantic memory was indexed with embedding model `qwen3-embedding-0.6b` but the current model is "
            "`new-model`. Rebuild semantic memory.");
}

TEST_F(MemoryOverview, FragmentsWithoutSessionsAreCountedWithoutAModelCheck) {
  set_memory_enabled(true);
  // Opening creates the tables that the raw inserts need; the connection closes at the end of this
  // statement.
  ASSERT_TRUE(memory::open_connection());
  {
    // Rows a foreign-key check would refuse, as an older build could leave them.
    auto raw = infra::SqliteDatabase::open(folder() / "session_memory.sqlite3");
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->exec("INSERT INTO session_fragments VALUES('f1', 'gone', 0, '', '', '', x'', '', '');"
                          "INSERT INTO session_fragments VALUES('f2', 'gone', 1, '', '', '', x'', '', '');"));
  }
  store_state("ready", 7);
  // The override that fails a ready index with a session has nothing to compare with here, so the
  // status stays "ready" and only the count moves, from 7 to 2.
  BridgeAnswer answer = overview({{"LLM_EMBEDDING_MODEL", "new-model"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["semantic_memory"]["setup_state"], "ready");
  EXPECT_EQ(answer.value["semantic_memory"]["entry_count"], 2);
  EXPECT_EQ(memory::read_state()->entry_count, 2u);
}

TEST_F(MemoryOverview, AMalformedStateFileFailsBothCommandsAndIsKept) {
  // This is valid JSON that lacks other fields: a read must report it and not treat it as an
  // absent state.
  write_text(folder() / "state.json", "{\"setup_state\": \"ready\"}");
  for (const char* command : {"sidebar_get_memory_overview", "sidebar_list_memory_items"}) {
    BridgeAnswer answer = overview({}, command);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_NE(answer.error.find("missing field"), std::string::npos) << answer.error;
  }
  // Neither run may replace the file with defaults, or what it held would be lost.
  EXPECT_EQ(read_text(folder() / "state.json"), "{\"setup_state\": \"ready\"}");
}

}  // namespace
}  // namespace ostrel::test
