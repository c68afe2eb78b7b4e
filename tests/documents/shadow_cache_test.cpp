/*
 * Exercises the folder that holds extracted document text (.shadow.txt) next to a JSON record
 * about it (.shadow.meta.json). Asking for the folder with shadow_cache_dir also prunes it, so the
 * pruning tests place files with chosen ages, ask again and look at what is left. The writing
 * tests take a text path and a record path from shadow_cache_paths, write through the success or
 * failure function and read the record back. A failure leaves a record without a text.
 */
#include "documents/shadow_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents::document_text {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShadowCache : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so dir_ is set whenever a test runs.
  void SetUp() override {
    auto made = shadow_cache_dir();
    ASSERT_TRUE(made.has_value()) << made.error();
    dir_ = *made;
  }
  // A file of the folder with its modification time `age` ago (real time).
  void place(const std::string& name, std::chrono::seconds age, std::chrono::milliseconds extra = 0ms) const {
    place_at(name, std::chrono::system_clock::now() - age - extra);
  }
  void place_at(const std::string& name, std::chrono::system_clock::time_point when) const {
    // The write comes before the time is set, because writing would move the modification time
    // back to now.
    test::write_text(dir_ / name, "x");
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // A timespec holds whole seconds and the remaining nanoseconds: 1,500,000,000 ns becomes {1,
    // 500,000,000}. The first element is the access time, the second the modification time.
    const timespec times[2] = {{nanos / 1'000'000'000, nanos % 1'000'000'000}, {nanos / 1'000'000'000, nanos % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
  }
  bool has(const std::string& name) const { return fs::exists(dir_ / name); }

  test::TempHome home_;
  fs::path dir_;
};

constexpr auto day = std::chrono::seconds(86'400);

// An entry is as young as its youngest file. A text without a record is an orphan: it is judged by
// age and takes no place among the 128, or orphan-young, older than 128 entries, would be gone
// too.
TEST_F(ShadowCache, PruningDropsOldEntriesAndOrphansAndKeepsTheNewest128) {
  place("old.shadow.meta.json", 8 * day);
  place("old.shadow.txt", 8 * day);
  place("fresh-text.shadow.meta.json", 8 * day);
  place("fresh-text.shadow.txt", 1 * day);
  place("failure.shadow.meta.json", 3 * day);
  place("orphan-young.shadow.txt", 2 * day);
  place("orphan-old.shadow.txt", 8 * day);
  place("notes.txt", 30 * day);
  // A matching suffix is not enough to be pruned: this name is not valid UTF-8 and the next one is
  // a folder, and both stay.
  place("\xff.shadow.txt", 30 * day);
  fs::create_directories(dir_ / "sub.shadow.txt");
  // 127 young entries beside the two kept above: the two oldest of the 129 go.
  for (int i = 0; i < 127; ++i) {
    // Each step of i is 10 ms older, so e000 is the newest of the run and e126 the oldest, still
    // far younger than the 1-day entry.
    place(fmt::format("e{:03}.shadow.meta.json", i), 1h, std::chrono::milliseconds(i * 10));
    place(fmt::format("e{:03}.shadow.txt", i), 1h, std::chrono::milliseconds(i * 10));
  }
  ASSERT_TRUE(shadow_cache_dir().has_value());

  EXPECT_FALSE(has("old.shadow.meta.json") || has("old.shadow.txt"));
  EXPECT_TRUE(has("fresh-text.shadow.meta.json"));  // its text file is young, so it counts
  EXPECT_FALSE(has("orphan-old.shadow.txt"));
  EXPECT_TRUE(has("orphan-young.shadow.txt"));
  EXPECT_TRUE(has("notes.txt") && has("\xff.shadow.txt") && has("sub.shadow.txt"));
  // Newest first: the e-entries (1 hour), then fresh-text (1 day), then failure (3 days).
  EXPECT_TRUE(has("e126.shadow.meta.json") && has("e000.shadow.txt"));
  // The 127 pairs, fresh-text and failure make 129 entries, one over the limit, so the oldest goes
  // although 3 days is not too old in itself.
  EXPECT_FALSE(has("failure.shadow.meta.json"));
  EXPECT_TRUE(has("fresh-text.shadow.txt"));
}

TEST_F(ShadowCache, EqualTimesKeepListingOrderAndAFailureEntryCounts) {
  // A failure entry (a record alone) counts like any other.
  place("failure.shadow.meta.json", 3 * day);
  // Taken once so that the records get exactly equal times; calling now() in the loop would put
  // them in order.
  const auto same = std::chrono::system_clock::now() - 1h;
  for (int i = 0; i < 128; ++i) place_at(fmt::format("e{:03}.shadow.meta.json", i), same);
  ASSERT_TRUE(shadow_cache_dir().has_value());
  EXPECT_FALSE(has("failure.shadow.meta.json"));

  // 129 records of one time: the one listed last goes.
  place_at("e128.shadow.meta.json", same);
  std::string last;
  // The listing order is whatever the file system gives, so it is read after the last record is
  // placed and before pruning. The failure record is already gone, so last names one of the
  // e-records.
  for (const auto& entry : fs::directory_iterator(dir_)) last = entry.path().filename().string();
  ASSERT_TRUE(shadow_cache_dir().has_value());
  int kept = 0;
  for (int i = 0; i < 129; ++i) kept += has(fmt::format("e{:03}.shadow.meta.json", i));
  EXPECT_EQ(kept, 128);
  EXPECT_FALSE(has(last));
}

TEST_F(ShadowCache, FailureRecordIsTheGoldenFileAndRecordsReadByTheirRules) {
  const auto [text, record] = shadow_cache_paths(dir_ / "nested", "k");
  ASSERT_TRUE(write_failure_shadow_cache(record, "/d/scan.pdf", "pdf", 1234, 5000, "DOCUMENT_NEEDS_OCR",
                                         "The document has no text layer.", std::nullopt)
                  .has_value());
  EXPECT_FALSE(fs::exists(text));
  const std::string written = test::read_text(record);
  // Compared as whole text, so spacing and member order count as well as the values.
  EXPECT_EQ(written, test::read_text(test::source_dir() / "tests/documents/golden/failure.shadow.meta.json"));
  auto read = infra::read_json_text<ShadowCacheMeta>(written);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->extraction_status, "failed");
  EXPECT_EQ(read->error_reason, std::nullopt);

  // Has no braces and no sections member, so each case closes the object itself and decides about
  // sections.
  const std::string base = R"("cache_version": 3, "original_path": "/d/a.pdf", "original_type": "pdf",
      "content_kind": "document", "extraction_mode": "text_extract", "extraction_status": "ok",
      "source_size": 1, "source_mtime_ms": 2, "line_count": 3, "char_count": 4)";
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Unknown members are ignored and the error members may be absent or null, but sections must be
  // there even when empty, and a repeated member is refused. The first case uses the delimiter x
  // because its text has a closing parenthesis before a quote, which would end a plain raw string.
  const Case cases[] = {
      {"extra member", "{" + base + R"x(, "sections": ["A: lines 1-2 (2 lines)"], "more": {}})x", true},
      {"error members absent", "{" + base + R"(, "sections": []})", true},
      {"error members null", "{" + base + R"(, "sections": [], "error_code": null, "error_reason": null})", true},
      {"sections missing", "{" + base + "}", false},
      {"member twice", "{" + base + R"(, "sections": [], "line_count": 5})", false},
      {"version too large", "{" + base + R"(, "sections": [], "cache_version": 4294967296})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(infra::read_json_text<ShadowCacheMeta>(c.text).has_value(), c.reads) << c.name;
}

TEST_F(ShadowCache, SuccessWritesTheTextBeforeItsRecordAndNamesTheStepThatFailed) {
  const auto [text, record] = shadow_cache_paths(dir_, "ok");
  // The five characters of héllo take 6 bytes in UTF-8, so char_count is not the file size.
  ShadowCacheMeta meta{.original_path = "/d/a.docx", .original_type = "docx", .extraction_status = "ok",
                       .line_count = 1, .char_count = 5, .sections = {"A: lines 1-1 (1 lines)"}};
  ASSERT_TRUE(write_success_shadow_cache(text, record, "héllo", meta).has_value());
  EXPECT_EQ(test::read_text(text), "héllo");
  EXPECT_EQ(infra::read_json_text<ShadowCacheMeta>(test::read_text(record)), meta);

  // The text's name is taken by a folder: nothing new is written.
  const auto [blocked_text, blocked_record] = shadow_cache_paths(dir_, "blocked");
  fs::create_directories(blocked_text);
  // The message joins the step that failed and the system's reason. The text comes first, so its
  // failure also stops the record, which would otherwise describe a text that is not there.
  EXPECT_EQ(write_success_shadow_cache(blocked_text, blocked_record, "x", meta).error(),
            "shadow_text_write_failed: Is a directory");
  EXPECT_FALSE(fs::exists(blocked_record));
  // The record's folder cannot be made under a file.
  test::write_text(dir_ / "file", "x");
  EXPECT_TRUE(write_failure_shadow_cache(dir_ / "file" / "k.shadow.meta.json", "/d/a.pdf", "pdf", 0, 0, "C", "M",
                                         std::nullopt)
                  .error()
                  .starts_with("shadow_cache_dir_failed: "));
}

}  // namespace
}  // namespace ostrel::documents::document_text
