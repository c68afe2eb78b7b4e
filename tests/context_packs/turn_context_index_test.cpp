// The session's turn context index: what loads, the rules of appends and
// upserts, the file's exact layout, and the turn's own copy written later.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context_packs/turn_context_index.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// 2026-03-04T05:06:07.250+00:00
const infra::SystemTime fixed_time =
    infra::SystemTime(std::chrono::seconds(1772600767)) + std::chrono::milliseconds(250);

// Tests the stored index on three levels: rules that change an index in memory, functions that
// load, change and replace the file in one call, and a held copy that a turn changes in memory and
// writes when asked. The levels must agree, so the last tests make the same changes through a held
// copy and through a twin folder and compare the bytes. The fixture fixes the clock to make
// timestamps repeatable and can make one replace fail. record() builds a completed call in which
// only the call id and key references vary.
ToolContinuityRecord record(std::string call_id, std::vector<std::string> key_refs = {}) {
  return ToolContinuityRecord{.request_id = "r1", .step = 1, .tool_call_id = std::move(call_id), .tool_name = "files",
                              .status = "completed", .input = Json::object(), .result_digest = Json::object(),
                              .key_refs = std::move(key_refs), .created_at = "2026-03-04T05:06:00+00:00"};
}

// Keeps the stored order, oldest first, because the tests check where a record ends up as well as
// whether it is there.
std::vector<std::string> call_ids(const TurnContextIndex& index) {
  std::vector<std::string> ids;
  for (const auto& r : index.records) ids.push_back(r.tool_call_id);
  return ids;
}

// The id and the folder are set apart so that a twin can carry the id "s1" in another folder. The
// id is written into the file, so two different ids would make a comparison of bytes fail.
runtime::SessionState session_in(std::string id, fs::path folder) {
  runtime::SessionState session;
  session.id = std::move(id);
  session.session_dir = std::move(folder);
  return session;
}

// Gives each test a session folder path inside a temporary home, without creating the folder. The
// clock and the write hook are set through global functions, so the fixture has to put both back,
// or they would carry over into later tests.
class TurnContextIndexFile : public ::testing::Test {
 protected:
  TurnContextIndexFile() {
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
    // Set before the test body runs, so each time taken from this clock comes out as the same
    // text.
    infra::set_clock_for_tests([] { return fixed_time; });
  }
  // Clears the write hook as well, in case a test stops at a failed ASSERT while a hook is still
  // in place.
  ~TurnContextIndexFile() override {
    infra::set_clock_for_tests({});
    infra::set_atomic_write_fault_hook_for_tests({});
  }
  fs::path file() const { return turn_context_index_path(session); }
  std::string text() const { return test::read_text(file()); }
  // Writes raw text past the index's own code, so a test can start from a file those functions
  // would not write. The folder is created first because the constructor only names it.
  void put(const std::string& text) const {
    fs::create_directories(session.session_dir);
    test::write_text(file(), text);
  }
  // The next replace of the index fails: its temporary file is gone before the rename.
  static void fail_next_replace() {
    // The hook clears itself after one use, so the failure hits a single write and the next one
    // goes through. A test that needs two failures has to arm it twice.
    infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) {
      fs::remove(temp);
      infra::set_atomic_write_fault_hook_for_tests({});
    });
  }

  test::TempHome home;
  runtime::SessionState session;
};

TEST_F(TurnContextIndexFile, AnUnusableFileLoadsAsAbsentAndTheNextAppendStartsAfresh) {
  // One bad part makes the whole file unusable. A schema version that is present must be the
  // number 4, so 3, "4", -4 and 4.5 all fail. Text after the object, a repeated key at the top or
  // inside a record, a wrong type, a null in a list, a negative count, an unknown level and a byte
  // that is not valid UTF-8 fail too.
  const std::vector<std::string> unusable = {
      "{not json",
      "[1, 2]",
      R"({"schema_version": 3, "records": []})",
      R"({"schema_version": "4"})",
      R"({"schema_version": -4})",
      R"({"schema_version": 4.5})",
      R"({"records": []} x)",
      R"({"records": [{"tool_call_id": "a", "tool_call_id": "b"}]})",
      R"({"session_id": "a", "session_id": "b"})",
      R"({"records": {"tool_call_id": "a"}})",
      R"({"key_refs": [null]})",
      R"({"turn_diagnostics": [{"request_id": null}]})",
      R"({"turn_diagnostics": [{"request_id": "r", "last_step": 1.5}]})",
      R"({"turn_diagnostics": [{"setup": {"key_counts": {"patent": -1}}}]})",
      R"({"turn_diagnostics": [{"runtime_signals": {"verification_risk": "huge"}}]})",
      "{\"session_id\": \"\xff\"}",
  };
  EXPECT_FALSE(load_turn_context_index(session)) << "no file";
  for (const auto& bad : unusable) {
    SCOPED_TRACE(bad);
    put(bad);
    EXPECT_FALSE(load_turn_context_index(session));
    // The append treats the unusable file as no file and replaces it with a new index, so only the
    // new record and the session's own id are in it afterwards.
    ASSERT_TRUE(append_turn_context_record(session, record("new")));
    const auto fresh = load_turn_context_index(session);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(call_ids(*fresh), std::vector<std::string>{"new"});
    EXPECT_EQ(fresh->session_id, "s1");
    EXPECT_TRUE(fresh->turn_diagnostics.empty());
  }
}

TEST_F(TurnContextIndexFile, AFileOfOnlyRecordsLoadsWithDefaultsAndTheNextAppendKeepsThem) {
  // Unknown keys are skipped at the top and inside a record, in contrast to repeated keys, which
  // make a file unusable.
  put(R"({"records": [{"tool_call_id": "old", "tool_name": "files", "surplus": 1}], "surplus": true})");
  const auto loaded = load_turn_context_index(session);
  ASSERT_TRUE(loaded);
  // A missing version is read as 4, while the missing id and time stay empty until the next append
  // fills them in from the session and the clock.
  EXPECT_EQ(loaded->schema_version, 4u);
  EXPECT_EQ(loaded->session_id, "");
  EXPECT_EQ(loaded->updated_at, "");
  EXPECT_TRUE(loaded->key_refs.empty());
  EXPECT_TRUE(loaded->turn_diagnostics.empty());
  ASSERT_TRUE(append_turn_context_record(session, record("new")));
  const auto after = load_turn_context_index(session);
  ASSERT_TRUE(after);
  EXPECT_EQ(call_ids(*after), (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(after->session_id, "s1");
  EXPECT_EQ(after->updated_at, "2026-03-04T05:06:07.250+00:00");
}

TEST(TurnContextIndexRules, RecordsReplaceTheirNonBlankCallIdAndOnlyTheNewest24Stay) {
  std::vector<std::string> twenty_four, newest;
  // The first list is exactly at the limit; the second is what remains once c25 has pushed out c1.
  for (int i = 1; i <= 24; ++i) twenty_four.push_back("c" + std::to_string(i));
  for (int i = 2; i <= 25; ++i) newest.push_back("c" + std::to_string(i));
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string added;
    std::vector<std::string> after;
  };
  // A replaced record does not keep its place: the old one is removed and the new one goes to the
  // end. Only the first match goes, so adding x to a, x, x leaves a, x, x. Ids are compared as
  // they stand, so " x" is not "x", and an id of spaces matches nothing, not even itself.
  // Replacing at the limit gives 24 - 1 + 1 = 24, so nothing is trimmed.
  const std::vector<Case> cases = {
      {"the third-oldest call id", {"a", "b", "c", "d", "e"}, "c", {"a", "b", "d", "e", "c"}},
      {"only the first equal one", {"a", "x", "x"}, "x", {"a", "x", "x"}},
      {"blank ids never replace", {" ", "a"}, " ", {" ", "a", " "}},
      {"a leading space is another id", {"x"}, " x", {"x", " x"}},
      {"the 25th record", twenty_four, "c25", newest},
      {"a replace at the limit drops nothing", twenty_four, "c1", [&] {
         // The expected order is c2 to c24 and then c1, which has become the newest.
         auto ids = std::vector<std::string>(twenty_four.begin() + 1, twenty_four.end());
         ids.push_back("c1");
         return ids;
       }()},
  };
  for (const auto& c : cases) {
    TurnContextIndex index;
    // The starting records are put in directly, since adding x twice through the rule would
    // replace the first and never give the two equal ids that one case needs.
    for (const auto& id : c.before) index.records.push_back(record(id));
    add_turn_context_record(index, "s1", "now", record(c.added));
    EXPECT_EQ(call_ids(index), c.after) << c.name;
  }
}

TEST(TurnContextIndexRules, KeyReferencesAreUniqueSingleLinesNewestLastUpTo12) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("k" + std::to_string(i));
  // k2 to k13: the new reference takes the last place and the oldest leaves.
  std::vector<std::string> shifted(twelve.begin() + 1, twelve.end());
  shifted.push_back("k13");
  struct Case {
    const char* name;
    std::vector<std::string> before, added, after;
  };
  // A reference is trimmed and its line feed turned into a space, so " two\nlines " is stored as
  // "two lines". Of 300 characters the first 220 stay and three dots follow, 223 in all.
  const std::vector<Case> cases = {
      {"the 13th", twelve, {"k13"}, shifted},
      {"a repeat moves to the end", {"a", "b"}, {"a"}, {"b", "a"}},
      {"a line feed becomes a space", {}, {" two\nlines "}, {"two lines"}},
      {"a blank one is skipped", {"a"}, {"  ", ""}, {"a"}},
      {"300 characters are cut", {}, {std::string(300, 'x')}, {std::string(220, 'x') + "..."}},
  };
  for (const auto& c : cases) {
    TurnContextIndex index{.key_refs = c.before};
    add_turn_context_record(index, "s1", "now", record("c", c.added));
    EXPECT_EQ(index.key_refs, c.after) << c.name;
  }
  // The limits are separate. With "old" and 30 new ids there are 31 records, of which 24 stay, but
  // none of them brings a reference, so the twelve from before must all remain.
  TurnContextIndex index{.key_refs = twelve};
  index.records.push_back(record("old"));
  for (int i = 0; i < 30; ++i) add_turn_context_record(index, "s1", "now", record("c" + std::to_string(i)));
  EXPECT_EQ(index.key_refs, twelve) << "trimming records leaves the key references";
}

TEST(TurnContextIndexRules, ADiagnosticReplacesItsRequestsAndOnlyTheNewest16Stay) {
  TurnContextIndex index;
  // Each call passes its own index time, t1 to t17, so later checks can tell which call a
  // timestamp came from.
  for (int i = 1; i <= 17; ++i)
    put_turn_context_diagnostic(index, "s1", "t" + std::to_string(i), {.request_id = "r" + std::to_string(i)});
  ASSERT_EQ(index.turn_diagnostics.size(), 16u);
  EXPECT_EQ(index.turn_diagnostics.front().request_id, "r2") << "the 17th drops the oldest";

  // At the limit of 16, r5 is taken out of the middle and added at the end, so the count stays the
  // same and nothing else is dropped.
  put_turn_context_diagnostic(index, "s1", "t18", {.request_id = "r5", .last_step = 3, .updated_at = " "});
  EXPECT_EQ(index.turn_diagnostics.size(), 16u);
  EXPECT_EQ(index.turn_diagnostics.back().request_id, "r5");
  EXPECT_EQ(index.turn_diagnostics.back().last_step, 3u);
  EXPECT_EQ(index.turn_diagnostics.back().updated_at, "t18") << "a blank time takes the index's";
  EXPECT_EQ(index.updated_at, "t18");

  // An empty request id is matched like any other, unlike a blank call id among the records. The
  // first empty one makes 17 entries and pushes out r2; the second replaces the first and takes
  // the index's time t20, as it brings none.
  put_turn_context_diagnostic(index, "s1", "t19", {.request_id = "", .updated_at = "own"});
  put_turn_context_diagnostic(index, "s1", "t20", {.request_id = "", .last_step = 2});
  EXPECT_EQ(std::ranges::count(index.turn_diagnostics, std::string(), &TurnDiagnosticRecord::request_id), 1)
      << "an empty request id replaces the earlier empty one";
  EXPECT_EQ(index.turn_diagnostics.back().updated_at, "t20");
  // The entry before the last is r5 again. Later changes moved the index's time on to t20 but left
  // the t18 stored with r5 alone.
  EXPECT_EQ(index.turn_diagnostics[index.turn_diagnostics.size() - 2].updated_at, "t18")
      << "its own timestamp is kept";
}

TEST_F(TurnContextIndexFile, TheFileIsTheGoldenLayoutAndReadsBackToTheSameBytes) {
  // The record goes in first and the diagnostic second, each through its own load and replace, so
  // the second call must also carry over what the first one wrote.
  ASSERT_TRUE(append_turn_context_record(
      session, ToolContinuityRecord{.request_id = "r1", .step = 2, .tool_call_id = "call_1", .tool_name = "files",
                                    .status = "completed", .input = Json{{"action", "read"}, {"path_ref", "@session/a.md"}},
                                    .result_digest = Json{{"returned_count", 3}}, .key_refs = {"@session/a.md"},
                                    .created_at = "2026-03-04T05:06:01+00:00"}));
  TurnRuntimeSignals signals;
  signals.comparison_pressure = SignalLevel::high;
  ASSERT_TRUE(upsert_turn_context_diagnostic(
      session, TurnDiagnosticRecord{.request_id = "r1", .decision_source = "session_default", .decision_confidence = 0.5,
                                    .policy_source = "session_default", .phase_graph = {"define", "report"},
                                    .evidence_mode = "balanced", .last_step = 2, .setup = TurnDiagSetup{},
                                    .runtime_signals = signals}));
  const std::string written = text();
  // Compares bytes, so key order, spacing and number format count too. The fixed clock is what
  // makes the stored times match the golden file.
  EXPECT_EQ(written, test::read_text(test::source_dir() / "tests/context_packs/golden/turn_context_index.json"))
      << written;
  const auto loaded = load_turn_context_index(session);
  ASSERT_TRUE(loaded);
  // Writing the loaded index again must give the same text, which shows that reading loses nothing
  // and changes no order.
  EXPECT_EQ(turn_context_index_text(*loaded), written);
}

TEST_F(TurnContextIndexFile, AFailedReplaceOrFolderLeavesTheOldFileWhole) {
  ASSERT_TRUE(append_turn_context_record(session, record("kept")));
  const std::string before = text();
  // The new text goes to a temporary file first and takes the index's place by a rename, so a
  // failure before the rename leaves the old file as it was.
  fail_next_replace();
  EXPECT_FALSE(append_turn_context_record(session, record("lost")));
  EXPECT_EQ(text(), before);
  // Armed again because the first failure has used up the hook.
  fail_next_replace();
  EXPECT_FALSE(upsert_turn_context_diagnostic(session, {.request_id = "r1"}));
  EXPECT_EQ(text(), before);

  const runtime::SessionState blocked = session_in("s2", home.path() / "sessions" / "s2");
  // The append to s1 above succeeded, so the parent folder exists already. The stream is a
  // temporary and closes at the end of this statement, which puts its text on disk before the
  // append runs into it.
  std::ofstream(blocked.session_dir) << "a file where the folder should be";
  EXPECT_FALSE(append_turn_context_record(blocked, record("c1")));
  EXPECT_FALSE(upsert_turn_context_diagnostic(blocked, {.request_id = "r1"}));
  EXPECT_EQ(test::read_text(blocked.session_dir), "a file where the folder should be");
}

TEST_F(TurnContextIndexFile, TheTurnsCopyIsWrittenWhenAskedAFailedWriteGoesWithTheNextAndTheTurnsEndSyncsAStepsWrite) {
  // This compact text is not the layout the index writes, so any replace would show up as a change
  // of bytes.
  put(R"({"records": [{"tool_call_id": "earlier"}]})");
  HeldTurnContextIndex held = hold_turn_context_index(session);
  ASSERT_TRUE(held.index);
  // With no changes to write, the call still reports success and leaves the file alone.
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::after_step));
  EXPECT_EQ(text(), R"({"records": [{"tool_call_id": "earlier"}]})") << "nothing changed, nothing written";

  // These overloads take the held copy and change only that; the session serves for its id, and
  // the file waits for a write.
  append_turn_context_record(held, session, record("c1", {"@session/a.md"}));
  upsert_turn_context_diagnostic(held, session, {.request_id = "r1", .last_step = 1});
  EXPECT_EQ(call_ids(*load_turn_context_index(session)), std::vector<std::string>{"earlier"}) << "not yet written";
  fail_next_replace();
  // A failed write keeps its changes marked as unwritten. The next write therefore carries c1, the
  // diagnostic and c2 together, and only its success clears the marks.
  EXPECT_FALSE(write_held_turn_context_index(held, session, HeldIndexWrite::after_step));
  EXPECT_TRUE(held.unwritten_records);
  append_turn_context_record(held, session, record("c2"));
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::after_step));
  EXPECT_FALSE(held.unwritten_records || held.unwritten_diagnostics);

  // What the file's own load-modify-write would have left after the same changes.
  const runtime::SessionState twin = session_in("s1", home.path() / "sessions" / "twin");
  fs::create_directories(twin.session_dir);
  test::write_text(turn_context_index_path(twin), R"({"records": [{"tool_call_id": "earlier"}]})");
  // The twin gets the same three changes in the same order, each written at once. Equal bytes then
  // show that holding changes back, and one failed write between them, leave no trace in the file.
  ASSERT_TRUE(append_turn_context_record(twin, record("c1", {"@session/a.md"})));
  ASSERT_TRUE(upsert_turn_context_diagnostic(twin, {.request_id = "r1", .last_step = 1}));
  ASSERT_TRUE(append_turn_context_record(twin, record("c2")));
  EXPECT_EQ(text(), test::read_text(turn_context_index_path(twin)));

  // A step's write is not synced: the turn's end replaces the file again,
  // synced, although nothing changed since; once synced, it writes nothing.
  EXPECT_TRUE(held.unsynced);
  int replaces = 0;
  // This hook only counts and leaves the temporary file in place, so the replaces it sees go
  // through.
  infra::set_atomic_write_fault_hook_for_tests([&](const fs::path&) { ++replaces; });
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::turn_end));
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::turn_end));
  // Of the three calls only the first turn_end replaces the file, to sync it. After that neither
  // kind of write has anything left to do, which makes the count 1.
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::after_step));
  infra::set_atomic_write_fault_hook_for_tests({});
  EXPECT_EQ(replaces, 1);
  EXPECT_FALSE(held.unsynced);
  EXPECT_EQ(text(), test::read_text(turn_context_index_path(twin)));
}

TEST_F(TurnContextIndexFile, TheTurnsCopyWritesWhatTheFilesOwnRulesWriteThroughReplacesAndTrims) {
  const runtime::SessionState twin = session_in("s1", home.path() / "sessions" / "twin");
  // Both folders are filled to the limits, 24 records and 16 diagnostics, so the next new entry of
  // either kind must push out an old one.
  for (const runtime::SessionState* s : std::initializer_list<const runtime::SessionState*>{&session, &twin}) {
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(append_turn_context_record(*s, record("c" + std::to_string(i), {"k"})));
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(upsert_turn_context_diagnostic(*s, {.request_id = "r" + std::to_string(i)}));
  }
  HeldTurnContextIndex held = hold_turn_context_index(session);
  // The four ids mix both rules. c5 moves to the end, new1 pushes out c0, the blank id replaces
  // nothing and pushes out c1, and c23 moves to the end, so there are still 24 records.
  const std::vector<ToolContinuityRecord> records = {record("c5"), record("new1", {"@session/a.md"}), record(" "),
                                                     record("c23")};
  // r3 moves to the end, the first fresh one pushes out r0, and the second replaces it and keeps
  // its own timestamp.
  const std::vector<TurnDiagnosticRecord> diagnostics = {{.request_id = "r3", .last_step = 2},
                                                         {.request_id = "fresh"},
                                                         {.request_id = "fresh", .last_step = 4, .updated_at = "own"}};
  // The twin is loaded and replaced for each change, while the held copy gathers all seven and is
  // written once below.
  for (const auto& r : records) {
    append_turn_context_record(held, session, r);
    ASSERT_TRUE(append_turn_context_record(twin, r));
  }
  for (const auto& d : diagnostics) {
    upsert_turn_context_diagnostic(held, session, d);
    ASSERT_TRUE(upsert_turn_context_diagnostic(twin, d));
  }
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::turn_end));
  EXPECT_EQ(text(), test::read_text(turn_context_index_path(twin)));
  // The written file must also equal the whole held index turned into text, so the copy in memory
  // and the file agree after replaces and trims.
  EXPECT_EQ(text(), turn_context_index_text(*held.index));
}

TEST_F(TurnContextIndexFile, TheTurnsCopyOfAnUnusableFileStartsAfresh) {
  put(R"({"schema_version": 3, "records": [{"tool_call_id": "v3"}]})");
  HeldTurnContextIndex held = hold_turn_context_index(session);
  // A version 3 file gives a held copy without an index. The first change has to create one, and
  // nothing is carried over from the old file.
  EXPECT_FALSE(held.index);
  upsert_turn_context_diagnostic(held, session, {.request_id = "r1"});
  ASSERT_TRUE(write_held_turn_context_index(held, session, HeldIndexWrite::turn_end));
  const auto written = load_turn_context_index(session);
  ASSERT_TRUE(written);
  // The old record v3 is gone after the write; the new file holds just the one diagnostic.
  EXPECT_TRUE(written->records.empty());
  EXPECT_EQ(written->turn_diagnostics.size(), 1u);
}

}  // namespace
}  // namespace ostrel::context_packs
