/*
 * Checks whether an outputs index comes from memory, from its file or from a new build, and when a
 * rebuild starts in the background. When the sessions index has changed, the list builds before it
 * answers, while the summary hands out what it has, even an empty index, and leaves the build to
 * the background. Both work on the same memory and file, so the tests reach each state by clearing
 * the memory, moving the clock, damaging the file or saving another session. A running rebuild has
 * to end before the next state is arranged.
 */
#include "runtime/session_outputs/outputs_cache.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "infra/clock.hpp"
#include "runtime/session_commands.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using namespace ostrel::runtime::session_outputs;

// Later than the times that save_session gives the sessions index, which start from
// 1'700'000'000'000.
constexpr std::uint64_t kNow = 1'800'000'000'000;

class OutputsPolicies : public ostrel::test::SessionStoreTest {
 protected:
  SessionStore live;
  // The test clock reads this field at every call, so a test moves time by assigning to it.
  std::uint64_t clock_ms = kNow;
  // Set while the fixture is constructed, so the base class must have its sessions path ready by
  // then, before any SetUp runs.
  fs::path index_path = sessions / std::string(kOutputsIndexFileName);
  int index_changes = 0;

  void SetUp() override {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
    ostrel::infra::set_clock_for_tests(
        [this] { return ostrel::infra::SystemTime(std::chrono::milliseconds(clock_ms)); });
    reset_outputs_cache_for_tests();
  }
  // The order matters: a rebuild still running may read the clock, and the clock function holds a
  // pointer to this fixture, so the rebuild ends first and the clock is taken away next. Clearing
  // the memory keeps this test's index from answering in a later test of the same process.
  void TearDown() override {
    wait_for_rebuild();
    ostrel::infra::set_clock_for_tests({});
    reset_outputs_cache_for_tests();
  }

  // Waits at most 5000 times 2 ms, about ten seconds, and then fails rather than hangs.
  static void wait_for_rebuild() {
    for (int i = 0; i < 5000 && outputs_rebuild_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(outputs_rebuild_running());
  }

  // Saves a session and puts one output file into its folder. The index is flushed before its time
  // is set, because a later write would replace that time.
  void save_session(const std::string& id, const std::string& file_name) {
    StoredChatSession chat;
    chat.id = id;
    chat.title = id;
    chat.updated_at = clock_ms;
    ASSERT_TRUE(save_chat_session_impl(live, chat));
    ASSERT_TRUE(flush_sessions_index());
    // A distinct time per change, so two saves within one millisecond still differ.
    std::uint64_t mtime = 1'700'000'000'000 + 1000 * ++index_changes;
    // Whole seconds are enough, as each change adds 1000 ms: the first gives 1'700'000'001 s, the
    // second 1'700'000'002 s.
    timespec times[2] = {{static_cast<time_t>(mtime / 1000), 0}, {static_cast<time_t>(mtime / 1000), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, index_file.c_str(), times, 0), 0);
    auto folder = ostrel::runtime::select_canonical_session_folder(id);
    ASSERT_TRUE(folder && *folder);
    ostrel::test::write_text(**folder / file_name, "x");
  }
};

TEST_F(OutputsPolicies, WhereEachAnswerComesFromAndWhenARebuildStarts) {
  save_session("s1", "first.pdf");
  auto built = load_outputs_index_with_cache_state(false);
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(built->cached) << "nothing stored yet: built at once";
  ASSERT_EQ(built->index->entries.size(), 1u);
  EXPECT_TRUE(fs::exists(index_path));

  // One state and the summary expected from it; summary_entries is what the first answer holds,
  // before any rebuild has finished.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool summary_cached;
    bool summary_rebuilds;
    std::size_t summary_entries;
  };
  // The rows build on one another and must keep their order. After the third row's save the
  // summary still shows the one old entry, and its rebuild brings the second. The last row has
  // neither memory nor a readable file, so the summary is empty but still counts as cached.
  const Row rows[] = {
      {"fresh memory", [] {}, true, false, 1},
      {"memory older than a minute, fresh file", [&] { clock_ms += 61'000; }, true, false, 1},
      {"sessions index changed", [&] { save_session("s2", "second.pdf"); }, true, true, 1},
      {"corrupt file, empty memory", [&] {
         save_session("s3", "third.pdf");
         // Without this the index of the row before would still be in memory and could answer
         // instead of the file.
         reset_outputs_cache_for_tests();
         ostrel::test::write_text(index_path, "{broken");
       }, true, true, 0},
  };
  for (const auto& row : rows) {
    row.arrange();
    // Taken after the row is arranged, so the difference counts only what the summaries start.
    std::uint64_t before = outputs_rebuilds_started();
    auto summary = load_outputs_summary_index_with_cache_state(false);
    ASSERT_TRUE(summary) << row.name;
    EXPECT_EQ(summary->cached, row.summary_cached) << row.name;
    EXPECT_EQ(summary->index->entries.size(), row.summary_entries) << row.name;
    EXPECT_EQ(outputs_rebuilds_started() - before, row.summary_rebuilds ? 1u : 0u) << row.name;
    (void)load_outputs_summary_index_with_cache_state(false);
    EXPECT_LE(outputs_rebuilds_started() - before, 1u) << row.name << ": two summaries in a row start one rebuild";
    // The next row needs the finished index of this one, and a rebuild still running would blur
    // its count.
    wait_for_rebuild();
  }
  EXPECT_EQ(ostrel::test::read_text(index_path).substr(0, 1), "{") << "the corrupt file was overwritten";

  auto after_rebuild = load_outputs_summary_index_with_cache_state(false);
  ASSERT_TRUE(after_rebuild);
  EXPECT_EQ(after_rebuild->index->entries.size(), 3u) << "the rebuilt index answers later summaries";
  EXPECT_TRUE(after_rebuild->cached);

  // Nothing has changed since the rebuild, yet a forced call builds within the call, for the
  // summary as for the list.
  auto forced = load_outputs_summary_index_with_cache_state(true);
  ASSERT_TRUE(forced);
  EXPECT_FALSE(forced->cached);
  auto forced_list = load_outputs_index_with_cache_state(true);
  ASSERT_TRUE(forced_list);
  EXPECT_FALSE(forced_list->cached);
}

TEST_F(OutputsPolicies, TheListBuildsWhenTheSessionsIndexChangedAndAMissingIndexIsNeverFresh) {
  save_session("s1", "first.pdf");
  ASSERT_TRUE(load_outputs_index_with_cache_state(false));
  save_session("s2", "second.pdf");
  auto list = load_outputs_index_with_cache_state(false);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->cached);
  EXPECT_EQ(list->index->entries.size(), 2u);

  ASSERT_TRUE(load_outputs_index_with_cache_state(false)->cached);
  fs::remove(index_file);
  reset_outputs_cache_for_tests();
  auto now = current_session_index_version();
  ASSERT_TRUE(now) << now.error();
  // A missing sessions index is no error but has time 0, and 0 never counts as a match, whatever
  // time the outputs file holds.
  EXPECT_EQ(now->file_mtime_ms, 0u);
  EXPECT_FALSE(persisted_outputs_if_fresh(*now)) << "a missing index never matches the file";
}

// A save changes the sessions index at once, though its file is written
// later: the list right after it builds again and shows the saved session's
// files, and the next list shares that build.
TEST_F(OutputsPolicies, TheListRightAfterASaveShowsItsFilesBeforeTheIndexFileHoldsIt) {
  save_session("s1", "first.pdf");
  ASSERT_TRUE(load_outputs_index_with_cache_state(false));
  // Lives until the end of the test, so both lists below are answered while the index file is
  // still behind the save.
  ostrel::test::SessionsIndexWriteHold hold;
  StoredChatSession chat;
  chat.id = "s2";
  chat.title = "s2";
  chat.updated_at = clock_ms;
  ASSERT_TRUE(save_chat_session_impl(live, chat));
  auto folder = select_canonical_session_folder("s2");
  ASSERT_TRUE(folder && *folder);
  ostrel::test::write_text(**folder / "second.pdf", "x");

  auto list = load_outputs_index_with_cache_state(false);
  ASSERT_TRUE(list) << list.error();
  EXPECT_FALSE(list->cached);
  ASSERT_EQ(list->index->entries.size(), 2u);
  EXPECT_EQ(list->index->entries[0].session_id, "s2");
  EXPECT_EQ(list->index->sessions_index_mtime, 0u) << "the index file does not hold what the build read";
  auto again = load_outputs_index_with_cache_state(false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->cached);
  EXPECT_EQ(again->index, list->index);
}

TEST_F(OutputsPolicies, TheIndexFileIsPrivateIndentedAndWithoutAFinalNewline) {
  // In order: the entries, the build time and the time of the sessions index, as the text below
  // shows.
  SessionOutputsIndex index{{}, 5, 6};
  ASSERT_TRUE(persist_outputs_index(index));
  EXPECT_EQ(ostrel::test::read_text(index_path), "{\n  \"entries\": [],\n  \"builtAtMs\": 5,\n  \"sessionsIndexMtime\": 6\n}");
  struct stat metadata {};
  ASSERT_EQ(::stat(index_path.c_str(), &metadata), 0);
  // The mask leaves only the permission bits: the owner may read and write, nobody else anything.
  EXPECT_EQ(metadata.st_mode & 0777, 0600u);

  // Valid JSON, but an array where the record needs an object, so it is refused as a parse
  // failure.
  ostrel::test::write_text(index_path, "[]");
  auto wrong = read_outputs_index_from_path(index_path);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("Failed to parse " + index_path.string() + ": ")) << wrong.error();
  auto missing = read_outputs_index_from_path(sessions / "none.json");
  EXPECT_EQ(missing.error(), "Failed to read " + (sessions / "none.json").string() + ": No such file or directory");
}

}  // namespace
