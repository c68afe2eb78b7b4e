// Turning long-term memory on and off, clearing it and rebuilding it, through
// the real executable's bridge with the model double as the embedding
// service; the preference, `state.json`, the store and the leftovers of the
// earlier backend are checked on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "infra/log/log.hpp"
#include "infra/sqlite/sqlite_database.hpp"
#include "infra/text/json.hpp"
#include "memory/memory_state.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

constexpr std::string_view kDefaultModel = "qwen3-embedding-0.6b";

// The test process uses the same home as the core: the memory functions called here take no path,
// yet they seed and read the store and state.json that the core works on.
class MemoryMaintenance : public ::testing::Test {
 protected:
  fs::path folder() const { return home.user_data_root() / "memory" / "long_term"; }
  fs::path store_file() const { return folder() / "session_memory.sqlite3"; }
  fs::path sessions() const { return home.user_data_root() / "sessions"; }

  // The tests call this before a core is started, so the core finds the preference when it starts.
  void set_memory_enabled(bool enabled) {
    write_text(home.path() / ".ostrel" / "config.json",
               std::string("{\"semantic_memory_enabled\": ") + (enabled ? "true" : "false") + "}");
  }
  // Reads the file each time, so it shows what the core saved after a bridge call.
  bool preference() const {
    return infra::Json::parse(read_text(home.path() / ".ostrel" / "config.json"))["semantic_memory_enabled"];
  }
  infra::Json state() const { return infra::Json::parse(read_text(folder() / "state.json")); }
  std::string log() const {
    const auto path = home.user_data_root() / "app.log";
    return fs::exists(path) ? read_text(path) : "";
  }
  // The log is written after the answer, so tests wait for its lines.
  bool wait_for_log(const std::string& text) const {
    // Gives up after 400 passes of 25 ms, about 10 seconds. The whole log is searched on each
    // pass, so a line written before the call counts too.
    for (int i = 0; i < 400; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  // Two folders with content and one plain file, so a removal has to handle both kinds. The names
  // must match those in leftovers().
  void make_leftovers() {
    write_text(folder() / "db" / "data.lance", "old");
    write_text(folder() / "runtime_workspace" / "env" / "bin", "old");
    write_text(folder() / "lancedb_worker.py", "print('old')");
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    // An empty result means that all three are gone, and a size of 3 that none was touched. The
    // names tell which ones survived a partial removal.
    for (const char* name : {"db", "runtime_workspace", "lancedb_worker.py"})
      if (fs::exists(folder() / name)) found.emplace_back(name);
    return found;
  }

  // One stored session with `fragments` turns, written with this process's model.
  void store_session(const std::string& id, std::size_t fragments) {
    auto db = memory::open_connection();
    ASSERT_TRUE(db) << db.error();
    // Summary and fragments get vectors of the same length, 256. The values do not matter, as
    // these tests count rows and never search them.
    memory::SessionSnapshotRecord record{.session_id = id, .summary_text = "summary of " + id,
                                         .summary_embedding = std::vector<float>(256, 0.5f)};
    // Ids run from "s-1-f0" upwards. The 2000 characters per fragment give the store real size:
    // the 200 fragments of the clearing test hold 400,000 bytes of text alone, enough for a
    // shrinking file to show.
    for (std::size_t i = 0; i < fragments; ++i)
      record.fragments.push_back({.fragment_id = id + "-f" + std::to_string(i), .session_id = id,
                                  .fragment_text = std::string(2000, 'x'),
                                  .embedding = std::vector<float>(256, 0.5f), .fragment_index = i});
    ASSERT_TRUE(memory::upsert_session_snapshot(*db, record));
  }
  struct StoreView {
    std::uint64_t sessions = 0;
    std::uint64_t fragments = 0;
    std::optional<std::string> model;
    std::optional<std::string> enabled;
  };
  // A store that cannot be opened fails the test and gives an empty view; ASSERT is not possible
  // here because the method returns a value. For the two meta values, an absent key and a failed
  // read both become nullopt.
  StoreView store_view() const {
    auto db = memory::open_connection();
    EXPECT_TRUE(db) << db.error();
    if (!db) return {};
    return StoreView{.sessions = memory::count_session_entries(*db).value_or(0),
                     .fragments = memory::count_fragment_entries(*db).value_or(0),
                     .model = memory::get_meta_value(*db, "embedding_model").value_or(std::nullopt),
                     .enabled = memory::get_meta_value(*db, "enabled").value_or(std::nullopt)};
  }

  // A transcript of one answered turn: one summary and one fragment to embed.
  void write_session(const std::string& id) {
    // The id appears in the title and in the question, so a later check can tell from a request
    // which session it belongs to.
    write_text(sessions() / id / "chat.md",
               "# Session " + id + "\nSession ID: " + id +
                   "\nCreated: 2026-03-01 10:00:00\nLast Updated: 2026-03-01 10:05:00\n---\n\n"
                   "## [USER]\n\nHow should " + id + " handle retries?\n\n"
                   "## [ASSISTANT]\n\nRetry idempotent requests with jittered exponential back-off.\n\n");
  }
  // One answer to one embedding request, with a vector for each text sent: vectors(2) holds [1, 0]
  // and [1, 1]. A session from write_session needs two, for its summary and its fragment.
  static ScriptedResponse vectors(std::size_t count) {
    infra::Json data = infra::Json::array();
    for (std::size_t i = 0; i < count; ++i) data.push_back({{"embedding", {1.0, static_cast<double>(i)}}});
    return json_response(infra::Json({{"data", data}}).dump());
  }

  std::unique_ptr<HeadlessApp> start_app(std::map<std::string, std::string> env = {}) {
    // emplace leaves a key that is already there alone, so values passed in by a test win over
    // these defaults.
    env.emplace("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
    env.emplace("LLM_API_KEY", "test-key");
    env.emplace("OSTREL_LOG_PROFILE", "debug");
    env.emplace("OSTREL_TEST_TIME_SCALE", "0.001");
    return std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = std::move(env)});
  }
  // Records a failed call but goes on, since a method that returns a value cannot use ASSERT. The
  // checks that follow then fail as well.
  static OrderedJson status_of(const BridgeAnswer& answer) {
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value;
  }

  // Both outlive the core, which each test holds in a local variable, so the core never runs
  // without its home or its embedding service.
  TempHome home;
  LlmDouble llm;
};

TEST_F(MemoryMaintenance, EnablingSignsAnEmptyStoreAndFailsOverAnIndexOfAnotherModel) {
  // Sets the model for the test process, as the map given to start_app does for the core. Both
  // have to name embed-a, because store_session signs its rows with this process's model.
  home.set_env("LLM_EMBEDDING_MODEL", "embed-a");
  make_leftovers();
  {
    auto app = start_app({{"LLM_EMBEDDING_MODEL", "embed-a"}});
    auto client = connect(*app);
    const OrderedJson status = status_of(client->call("sidebar_set_semantic_memory_enabled", {{"enabled", true}}));
    EXPECT_EQ(status["setup_state"], "ready");
    EXPECT_EQ(status["entry_count"], 0);
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["initialized"], true);
    // The core is ended before the disk is looked at, so the checks below see its final state.
    EXPECT_EQ(app->terminate(), 0);
  }
  EXPECT_TRUE(preference());
  EXPECT_EQ(state()["setup_state"], "ready");
  // The model is recorded although nothing has been indexed yet. The second half of the test
  // depends on this signature.
  EXPECT_EQ(store_view().model, "embed-a");
  EXPECT_EQ(store_view().enabled, "true");
  EXPECT_TRUE(leftovers().empty());

  // Puts two fragments under embed-a, so the next core, which runs with embed-b, meets an index it
  // cannot use.
  store_session("s-1", 2);
  // Switched off again, so that the second call really turns memory on and does not repeat a
  // setting.
  set_memory_enabled(false);
  auto app = start_app({{"LLM_EMBEDDING_MODEL", "embed-b"}});
  auto client = connect(*app);
  const OrderedJson status = status_of(client->call("sidebar_set_semantic_memory_enabled", {{"enabled", true}}));
  EXPECT_EQ(status["setup_state"], "failed");
  // The rows of the other model are kept and counted; only a rebuild is to replace them.
  EXPECT_EQ(status["entry_count"], 2);
  EXPECT_EQ(status["last_error"],
            "Semantic memory was indexed with embedding model `embed-a` but the current model is `embed-b`. "
            "Rebuild semantic memory.");
  // The user's choice is saved even though the index cannot be used: preference and setup state
  // are separate.
  EXPECT_TRUE(preference());
  EXPECT_EQ(state()["last_error"], status["last_error"]);
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(MemoryMaintenance, DisablingKeepsRowsCountAndLeftoversThenEnablingAnswersTheirCount) {
  // One session with three fragments. entry_count follows the fragments, so it is 3 throughout
  // while the session count is 1.
  store_session("s-1", 3);
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 3, std::nullopt));
  // Kept for its last_updated_at, which turning memory off must not move.
  const infra::Json before = state();
  make_leftovers();
  auto app = start_app();
  auto client = connect(*app);

  // A missing argument and one of the wrong type. Both are refused before anything changes, so the
  // preference is still on afterwards.
  for (const OrderedJson& args : {OrderedJson::object(), OrderedJson{{"enabled", "yes"}}}) {
    const BridgeAnswer refused = client->call("sidebar_set_semantic_memory_enabled", args);
    EXPECT_FALSE(refused.ok) << args;
    EXPECT_TRUE(refused.error.starts_with("invalid args `enabled` for command `sidebar_set_semantic_memory_enabled`"))
        << refused.error;
  }
  EXPECT_TRUE(preference());

  const OrderedJson disabled = status_of(client->call("sidebar_set_semantic_memory_enabled", {{"enabled", false}}));
  EXPECT_EQ(disabled["setup_state"], "disabled");
  EXPECT_EQ(disabled["enabled"], false);
  EXPECT_EQ(disabled["entry_count"], 3);
  EXPECT_EQ(disabled["last_updated_at"], before["last_updated_at"]);
  // Without an error the field is left out of the answer altogether, not sent as null.
  EXPECT_FALSE(disabled.contains("last_error"));
  EXPECT_FALSE(preference());
  EXPECT_EQ(state()["setup_state"], "disabled");
  // Turning memory off touches neither rows nor leftovers. The same leftovers are gone once it is
  // turned on again below.
  EXPECT_EQ(store_view().fragments, 3u);
  EXPECT_EQ(leftovers().size(), 3u);

  const OrderedJson enabled = status_of(client->call("sidebar_set_semantic_memory_enabled", {{"enabled", true}}));
  EXPECT_EQ(enabled["setup_state"], "ready");
  // The three rows from before are usable at once: the answer is ready with their count, and no
  // embedding answer was queued for it.
  EXPECT_EQ(enabled["entry_count"], 3);
  EXPECT_TRUE(preference());
  EXPECT_EQ(store_view().sessions, 1u);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(MemoryMaintenance, ClearingWhileOnLeavesAnEmptyVacuumedStore) {
  // 20 sessions of 10 fragments make the 200 entries written to the state below.
  for (int i = 0; i < 20; ++i) store_session("s-" + std::to_string(i), 10);
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 200, std::nullopt));
  make_leftovers();
  // Measured before the core starts, as the baseline for the shrinking checked below.
  const auto size_before = fs::file_size(store_file());
  auto app = start_app();
  auto client = connect(*app);

  const OrderedJson status = status_of(client->call("sidebar_clear_semantic_memory"));
  EXPECT_EQ(status["setup_state"], "ready");
  EXPECT_EQ(status["entry_count"], 0);
  EXPECT_EQ(status["initialized"], true);
  // Deleting rows in SQLite only marks their pages as free and keeps the file's size. Falling
  // under a quarter therefore needs a vacuum.
  EXPECT_LT(status["disk_usage_bytes"].get<std::uint64_t>(), size_before / 4);
  EXPECT_EQ(app->terminate(), 0);

  const StoreView view = store_view();
  EXPECT_EQ(view.sessions, 0u);
  EXPECT_EQ(view.fragments, 0u);
  // The model's signature goes with the rows, while the enabled flag stays, since memory is still
  // on.
  EXPECT_EQ(view.model, std::nullopt);
  EXPECT_EQ(view.enabled, "true");
  auto db = infra::SqliteDatabase::open(store_file());
  ASSERT_TRUE(db);
  // Counts the pages that the file holds without using them. Zero confirms that the space was
  // given back.
  auto free_pages = db->prepare("PRAGMA freelist_count");
  ASSERT_EQ(free_pages.step(), SQLITE_ROW);
  EXPECT_EQ(free_pages.column_int64(0), 0);
  EXPECT_EQ(state()["entry_count"], 0);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(MemoryMaintenance, ClearingDropsTheWriteOfAnIngestThatStartedBefore) {
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  // Holds back the embedding answer, so the ingest is under way with its write still to come when
  // the clearing happens.
  ScriptedResponse stalled = vectors(2);
  stalled.stall_after_pieces = 0;  // counted as completed once released
  llm.enqueue(LlmRoute::openai_embeddings, stalled);
  auto app = start_app();
  auto client = connect(*app);
  ASSERT_TRUE(client
                  ->call("sync_chat_history",
                         {{"request",
                           {{"session_id", "s-1"},
                            {"messages", {{{"role", "user"}, {"content", "How big a queue?"}},
                                          {{"role", "assistant"},
                                           {"content", "Use a bounded queue with back-pressure, then measure."}}}}}}})
                  .ok);
  // The ingest must have sent its request before the clearing. Otherwise it could start afterwards
  // and index the session rightfully.
  ASSERT_TRUE(llm.wait_for_requests(1));

  // Answers while the embedding is still held back, so clearing does not wait for a running
  // ingest.
  EXPECT_EQ(status_of(client->call("sidebar_clear_semantic_memory"))["setup_state"], "ready");
  // Released only after the clearing has answered. This order makes the ingest's write the late
  // one.
  llm.release_stalls();
  for (int i = 0; i < 200 && llm.completed_bodies() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(llm.completed_bodies(), 1u);
  // The task ends by dropping its write; only then is the store checked.
  EXPECT_TRUE(wait_for_log("[memory] Dropped a pending chat.md index write"));
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(store_view().sessions, 0u);
  EXPECT_EQ(state()["entry_count"], 0);
  // The absence of this line means something only because the line about the dropped write was
  // awaited first, which shows that the ingest is over.
  EXPECT_EQ(log().find("[memory] Indexed session"), std::string::npos);
}

TEST_F(MemoryMaintenance, ClearingWhileOffRemovesTheStoreAndItsCompanions) {
  store_session("s-1", 2);
  // SQLite normally removes these two companions when the last connection closes, and
  // store_session has closed its own, so they are made by hand to give the clearing something to
  // remove.
  write_text(folder() / "session_memory.sqlite3-wal", "");
  write_text(folder() / "session_memory.sqlite3-shm", "");
  set_memory_enabled(false);
  make_leftovers();
  auto app = start_app();
  auto client = connect(*app);

  const OrderedJson status = status_of(client->call("sidebar_clear_semantic_memory"));
  EXPECT_EQ(status["setup_state"], "disabled");
  EXPECT_EQ(status["entry_count"], 0);
  // Clearing with memory off takes the file itself away, so there is no store and no disk use.
  // With memory on, an emptied store stays and initialized remains true.
  EXPECT_EQ(status["initialized"], false);
  EXPECT_EQ(status["disk_usage_bytes"], 0);
  for (const char* name : {"session_memory.sqlite3", "session_memory.sqlite3-wal", "session_memory.sqlite3-shm"})
    EXPECT_FALSE(fs::exists(folder() / name)) << name;
  EXPECT_EQ(state()["setup_state"], "disabled");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(MemoryMaintenance, RebuildReindexesEverySessionAndSkipsAnUnreadableTranscript) {
  set_memory_enabled(true);
  // This session has no transcript, so a rebuild cannot index it again. Its four fragments must
  // vanish: the end result is 5 sessions and 5 fragments, not 6 and 9.
  store_session("stale", 4);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 4, std::nullopt));
  make_leftovers();
  // Created out of order on purpose, so that requests arriving from s-a to s-e show a sorting by
  // the rebuild and not the order of creation.
  for (const char* id : {"s-e", "s-c", "s-a", "s-d", "s-b"}) write_session(id);
  // Only s-c gets skills, and in reverse order. Its summary must name them sorted, as "alpha,
  // zeta".
  write_text(sessions() / "s-c" / "session.runtime.json", R"({"loaded_skills": ["zeta", "alpha"]})");
  fs::create_directories(sessions() / "s-broken" / "chat.md");  // looked up, but cannot be read as a file
  // Exactly one answer for each readable session; s-broken must not ask for any.
  for (int i = 0; i < 5; ++i) llm.enqueue(LlmRoute::openai_embeddings, vectors(2));
  auto app = start_app();
  auto client = connect(*app);

  const OrderedJson status = status_of(client->call("sidebar_rebuild_semantic_memory", OrderedJson::object(),
                                                    std::chrono::seconds(60)));
  EXPECT_EQ(status["setup_state"], "ready");
  // The unreadable transcript is left out of the count but does not turn the result into a
  // failure.
  EXPECT_EQ(status["entry_count"], 5);
  EXPECT_TRUE(wait_for_log("[memory] Rebuilt SQLite session memory index (sessions=5, fragments=5)"));
  // The log names the session by the hash of its id, so the expected text has to be built with the
  // same function.
  const std::string skipped = "[memory] Skipping rebuild target " + infra::hash_identifier("s-broken") +
                              " because chat.md could not be read: ";
  EXPECT_NE(log().find(skipped), std::string::npos) << log();
  // Searches on from the end of the first match. A second one would mean that another session was
  // skipped or this one reported twice.
  EXPECT_EQ(log().find("Skipping rebuild target", log().find(skipped) + skipped.size()), std::string::npos);
  EXPECT_EQ(app->terminate(), 0);

  // One request per session, in session order; the stored skills reach the summary.
  const auto requests = llm.requests_to(LlmRoute::openai_embeddings);
  ASSERT_EQ(requests.size(), 5u);
  // "abcde"[i] gives the letter expected at each position: request 0 has to be s-a, and request 2
  // is s-c, the only one with skills.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string summary = infra::Json::parse(requests[i].body)["input"][0];
    EXPECT_NE(summary.find(std::string("Session s-") + "abcde"[i]), std::string::npos) << summary;
    EXPECT_EQ(summary.find("skill: alpha, zeta") != std::string::npos, i == 2) << summary;
  }
  const StoreView view = store_view();
  EXPECT_EQ(view.sessions, 5u);
  EXPECT_EQ(view.fragments, 5u);
  EXPECT_EQ(state()["setup_state"], "ready");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(MemoryMaintenance, EmbeddingFailureInTheThirdSessionAnswersFailedWithTheFirstTwoStored) {
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  for (const char* id : {"s-1", "s-2", "s-3", "s-4", "s-5"}) write_session(id);
  // Two sessions succeed and the third is refused. Nothing is queued for s-4 and s-5, as the
  // rebuild has to stop before them.
  llm.enqueue(LlmRoute::openai_embeddings, vectors(2));
  llm.enqueue(LlmRoute::openai_embeddings, vectors(2));
  llm.enqueue(LlmRoute::openai_embeddings, error_response(400, R"({"error": {"message": "input too long"}})"));
  auto app = start_app();
  auto client = connect(*app);

  const OrderedJson status = status_of(client->call("sidebar_rebuild_semantic_memory", OrderedJson::object(),
                                                    std::chrono::seconds(60)));
  EXPECT_EQ(status["setup_state"], "failed");
  // Two stored sessions with one fragment each. What was indexed before the failure stays.
  EXPECT_EQ(status["entry_count"], 2);
  ASSERT_TRUE(status.contains("last_error"));
  // The same text must turn up in the answer, the log and state.json, so it is taken once from the
  // answer and compared with the others.
  const std::string error = status["last_error"];
  EXPECT_NE(error.find("input too long"), std::string::npos) << error;
  EXPECT_TRUE(wait_for_log("[memory] Failed to rebuild SQLite session memory index: " + error));
  EXPECT_TRUE(wait_for_log("\"status\":\"rebuild_failed\""));
  EXPECT_EQ(app->terminate(), 0);
  // Three requests in all: the refused one is not repeated, and the last two sessions are never
  // tried.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 3u);
  EXPECT_EQ(store_view().sessions, 2u);
  EXPECT_EQ(state()["last_error"], error);
}

TEST_F(MemoryMaintenance, RebuildWithMemoryOffChangesNothing) {
  set_memory_enabled(false);
  store_session("s-1", 2);
  ASSERT_TRUE(memory::write_state_snapshot("disabled", 2, std::nullopt));
  // A transcript that is not in the store yet. A rebuild that ran after all would ask for its
  // embeddings and change the rows.
  write_session("s-2");
  make_leftovers();
  // State and store are kept as full texts, so even a rewritten time stamp would show up as a
  // difference.
  const std::string state_before = read_text(folder() / "state.json");
  const std::string store_before = read_text(store_file());
  auto app = start_app();
  auto client = connect(*app);

  const OrderedJson status = status_of(client->call("sidebar_rebuild_semantic_memory"));
  EXPECT_EQ(status["setup_state"], "disabled");
  EXPECT_EQ(status["entry_count"], 2);
  // Ended before the comparison, so a write made in the background or while closing would be
  // noticed too.
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_TRUE(llm.requests().empty());
  EXPECT_EQ(read_text(folder() / "state.json"), state_before);
  EXPECT_EQ(read_text(store_file()), store_before);
  EXPECT_EQ(leftovers().size(), 3u);
}

TEST_F(MemoryMaintenance, SecondRebuildAnswersRebuildingAtOnceAndACutOffRebuildReadsAsFailed) {
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  write_session("s-1");
  write_session("s-2");
  ScriptedResponse stalled = vectors(2);
  // The first embedding gets no answer at all until it is released, which keeps the rebuild open
  // for the calls below.
  stalled.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_embeddings, stalled);
  llm.enqueue(LlmRoute::openai_embeddings, vectors(2));
  {
    auto app = start_app();
    auto client = connect(*app);
    // Sends without waiting for the answer, since that comes only after the release. The returned
    // value is used later to pick out this call's answer.
    const auto first = client->send_call("sidebar_rebuild_semantic_memory", OrderedJson::object());
    ASSERT_TRUE(llm.wait_for_requests(1));

    // Comes back while the first rebuild is still held up, so it neither waits nor starts another
    // run. The two requests counted below, one per session, confirm this.
    const OrderedJson second = status_of(client->call("sidebar_rebuild_semantic_memory"));
    EXPECT_EQ(second["setup_state"], "rebuilding");
    const BridgeAnswer overview = client->call("sidebar_get_memory_overview");
    ASSERT_TRUE(overview.ok) << overview.error;
    EXPECT_EQ(overview.value["semantic_memory"]["setup_state"], "rebuilding");

    llm.release_stalls();
    const OrderedJson finished = status_of(client->read_answer(first, std::chrono::seconds(60)));
    EXPECT_EQ(finished["setup_state"], "ready");
    EXPECT_EQ(finished["entry_count"], 2);
    EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 2u);

    // A third rebuild is cut off by the program's end while it waits.
    llm.enqueue(LlmRoute::openai_embeddings, stalled);
    (void)client->send_call("sidebar_rebuild_semantic_memory", OrderedJson::object());
    // Requests are counted over the double's whole life: two from the finished rebuild and one
    // from this one make three.
    ASSERT_TRUE(llm.wait_for_requests(3));
    // The core exits normally even with an embedding request still unanswered.
    EXPECT_EQ(app->terminate(), 0);
  }
  // The interrupted run could not record an end, so the file still says that it is going on. The
  // next core has to deal with that.
  EXPECT_EQ(state()["setup_state"], "rebuilding");

  auto app = start_app();
  auto client = connect(*app);
  const BridgeAnswer overview = client->call("sidebar_get_memory_overview");
  ASSERT_TRUE(overview.ok) << overview.error;
  const OrderedJson& status = overview.value["semantic_memory"];
  EXPECT_EQ(status["setup_state"], "failed");
  // Compared with the constant from the memory code, so the wording is kept in one place.
  EXPECT_EQ(status["last_error"], memory::unfinished_rebuild_error);
  EXPECT_EQ(status["entry_count"], 0);  // the index was emptied before the cut
  // The correction is also saved to the file and not just shown in the overview.
  EXPECT_EQ(state()["setup_state"], "failed");
  EXPECT_EQ(app->terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
