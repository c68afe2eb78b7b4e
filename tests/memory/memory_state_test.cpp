// The memory state file and the status built from it: the file's exact
// form, normalisation on reading, the refusal of files that are no state,
// and the times it is stamped with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "infra/text/user_secrets.hpp"
#include "memory/memory_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MemoryState : public ::testing::Test {
 protected:
  // An empty function ends the override installed by set_clock, so a fixed time from one test
  // can't carry over into the next one in the same process.
  ~MemoryState() override { infra::set_clock_for_tests({}); }
  fs::path folder() const { return home.user_data_root() / "memory" / "long_term"; }
  std::string store() const { return (folder() / "session_memory.sqlite3").string(); }
  // The lambda holds its own copy of the time, so it stays valid after this method returns, and
  // the clock stands still until the next call.
  void set_clock(infra::SystemTime at) {
    infra::set_clock_for_tests([at] { return at; });
  }

  test::TempHome home;
};

TEST_F(MemoryState, TheFileHasItsSevenKeysInOrderAndReadsBackNormalised) {
  set_clock(infra::SystemTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 19).time_since_epoch()) + 10h +
            20min + 30s + 250ms);
  auto status = write_state_snapshot("ready", 12, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  std::string written = test::read_text(folder() / "state.json");
  // The store path lies in a temporary home and differs between runs, so it becomes a placeholder
  // before the comparison with the fixed golden file. If the path were absent, find would return
  // npos and replace would throw, which also fails the test.
  written.replace(written.find(store()), store().size(), "<store>");
  EXPECT_EQ(written, test::read_text(test::source_dir() / "tests" / "memory" / "golden" / "state.json"));

  const auto json = infra::write_json(*status);
  EXPECT_EQ(json.value("last_updated_at", ""), "2026-12-19T10:20:30.250+00:00");
  EXPECT_FALSE(json.contains("last_error")) << "absent in the status, null in the file";
  // Setup state "ready" alone doesn't make memory enabled or initialized: this test writes no
  // preferences and never opens the store, which is also why the disk usage is zero.
  EXPECT_FALSE(status->enabled || status->initialized);
  EXPECT_EQ(status->disk_usage_bytes, 0u);

  // Backend, blank model name and moved path are replaced by the current values on reading, while
  // setup state, count and error are kept. The unknown key does no harm, and the missing time
  // reads back as none.
  test::write_text(folder() / "state.json",
                   R"({"setup_state": "failed", "backend": "other", "model_name": "  ", "storage_path": "/moved",
                       "entry_count": 3, "last_error": "broke", "extra": 1})");
  auto read = read_state();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->backend, "sqlite_session_index_v1");
  EXPECT_EQ(read->model_name, "qwen3-embedding-0.6b");
  EXPECT_EQ(read->storage_path, store());
  EXPECT_EQ(read->setup_state, "failed");
  EXPECT_EQ(read->entry_count, 3u);
  EXPECT_EQ(read->last_error, "broke");
  EXPECT_FALSE(read->last_updated_at);
  EXPECT_NE(test::read_text(folder() / "state.json").find("\"other\""), std::string::npos)
      << "the file changes only at the next write";
}

// The error is the embedding service's words: kept without the user's key
// and bounded, also when an older file held it whole.
TEST_F(MemoryState, TheLastErrorIsKeptWithoutTheUsersKeyAndBounded) {
  infra::remember_user_secret("own-memory-key-0042");
  const std::string flood = "Embedding API error 401 Unauthorized: bad key own-memory-key-0042 " + std::string(1 << 20, 'm');
  // The length is counted after the key is replaced: 57 characters up to the first m plus 1048576
  // give 1048633. The kept text is 57 + 3907 characters and a 36-character note, 4000 in all.
  const std::string kept = "Embedding API error 401 Unauthorized: bad key [redacted] " + std::string(3907, 'm') +
                           "... [cut: 1048633 characters in all]";
  auto status = write_state_snapshot("failed", 2, flood);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->last_error, kept);
  EXPECT_LT(fs::file_size(folder() / "state.json"), 8192u);

  // Writing the file directly goes round write_state_snapshot, so here the read itself has to
  // redact and shorten the text.
  test::write_text(folder() / "state.json",
                   infra::json_dump(infra::Json{{"setup_state", "failed"}, {"backend", "b"}, {"model_name", "m"},
                                                {"storage_path", "p"}, {"entry_count", 2}, {"last_error", flood}}));
  auto read = read_state();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->last_error, kept);
}

TEST_F(MemoryState, AFileThatIsNoStateFailsTheReadAndIsLeftAlone) {
  // A missing file is no failure: it reads as "disabled" with no entries, unlike the damaged files
  // below.
  auto empty = read_state();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->setup_state, "disabled");
  EXPECT_EQ(empty->entry_count, 0u);
  EXPECT_FALSE(fs::exists(folder() / "state.json")) << "reading makes no file";

  const std::string complete =
      R"("setup_state": "ready", "backend": "b", "model_name": "m", "storage_path": "p")";
  // The last three have every text key, so only entry_count can fail them: it is missing, negative
  // or fractional.
  for (const std::string& bad : {std::string("{not json"), "{" + complete + "}",
                                 "{" + complete + R"(, "entry_count": -1})",
                                 "{" + complete + R"(, "entry_count": 1.5})"}) {
    test::write_text(folder() / "state.json", bad);
    auto read = read_state();
    ASSERT_FALSE(read) << bad;
    EXPECT_FALSE(read.error().empty());
    // The failure must reach both callers built on the state, so that a damaged file isn't shown
    // as memory that is merely off.
    EXPECT_FALSE(get_semantic_memory_status()) << bad;
    EXPECT_FALSE(sidebar_memory_overview(std::nullopt)) << bad;
    EXPECT_EQ(test::read_text(folder() / "state.json"), bad);
  }
  test::write_text(folder() / "state.json", "{" + complete + "}");
  EXPECT_NE(read_state().error().find("entry_count"), std::string::npos) << read_state().error();
}

TEST_F(MemoryState, TimesCarryTheFractionalDigitsTheyNeed) {
  const infra::SystemTime second =
      infra::SystemTime(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2).time_since_epoch()) + 3h + 4min + 5s;
  // Fractions come in groups of three digits, as few as hold the value: 1500us needs six, 7ns
  // needs nine. The casts bring each offset to the clock's own tick, and a tick coarser than a
  // nanosecond would turn the 7ns case into zero.
  const std::vector<std::pair<infra::SystemTime::duration, std::string>> cases{
      {0ns, "2026-01-02T03:04:05+00:00"},
      {std::chrono::duration_cast<infra::SystemTime::duration>(120ms), "2026-01-02T03:04:05.120+00:00"},
      {std::chrono::duration_cast<infra::SystemTime::duration>(1500us), "2026-01-02T03:04:05.001500+00:00"},
      {std::chrono::duration_cast<infra::SystemTime::duration>(7ns), "2026-01-02T03:04:05.000000007+00:00"},
  };
  for (const auto& [offset, expected] : cases) {
    set_clock(second + offset);
    EXPECT_EQ(now_rfc3339(), expected);
  }
}

}  // namespace
}  // namespace ostrel::memory
