/*
 * Writes search bundles into a temporary folder and checks which rows come back as canonical
 * patent entries. The loader picks the newest bundle, reads its results.ndjson line by line and
 * returns the entries in file order; the index builder maps such entries by id and by URL key. The
 * two steps are tested apart, so the index test needs no files.
 */
#include "documents/search_canonical_entries.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

class SearchBundleReader : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(root_); }
  // GoogleTest makes a new fixture object for each test, so every test gets a root of its own and
  // no bundle leaks into the next.
  fs::path root_ = test::make_temp_dir();
};

TEST_F(SearchBundleReader, ReadsOnlyTheNewestBundleAndKeepsItsPatentRows) {
  // The older bundle holds a row the newer one lacks; it is never read.
  test::write_text(root_ / "20250101T000000.000Z_a" / "results.ndjson",
                   R"({"url": "https://old.test", "patent_id": "OLD"})" "\n");
  // A bad line is skipped and the rest still load. A row needs a URL and either a patent id or a
  // number. The plain id counts as a patent id only when source says patent, so P6 is kept, P3 is
  // dropped, and P2 stays for its publication number but loses its id.
  test::write_text(root_ / "20250102T000000.000Z_b" / "results.ndjson",
                   "{\"url\": \" https://p.test/1 \", \"patent_id\": \" P1 \", \"patent_number\": \"US1B2\"}\r\n"
                   "\n"
                   "not json\n"
                   "{\"url\": \"https://paper.test\", \"id\": \"X\", \"source\": \" PaPer \"}\n"
                   "{\"url\": \"https://p.test/2\", \"patent_id\": null, \"id\": \"P2\", \"publication_number\": \"EP2\"}\n"
                   "{\"url\": \"https://p.test/3\", \"patent_id\": null, \"id\": \"P3\"}\n"
                   "{\"url\": \"\", \"patent_id\": \"P4\"}\n"
                   "{\"patent_id\": \"P5\"}\n"
                   "{\"url\": \"https://p.test/6\", \"id\": \"P6\", \"patent_number\": 6, \"source\": \"patent\"}\n"
                   "[1, 2]\n"
                   "  {\"url\": \"https://p.test/7\", \"id\": \"  \", \"publication_number\": \"CN7\"}");
  // A later name without rows does not count as a bundle.
  fs::create_directories(root_ / "20250103T000000.000Z_c");
  // Sorts after the bundle names but is a plain file, so taking the last name without a further
  // check would pick it.
  test::write_text(root_ / "zz-not-a-folder", "x");

  auto entries = load_latest_search_canonical_entries(root_);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(*entries, (std::vector<CanonicalPatentEntry>{
                          {"https://p.test/1", "P1", "US1B2"},
                          {"https://p.test/2", std::nullopt, "EP2"},
                          {"https://p.test/6", "P6", std::nullopt},
                          {"https://p.test/7", std::nullopt, "CN7"},
                      }));
}

TEST_F(SearchBundleReader, NothingToReadGivesAnEmptyList) {
  EXPECT_EQ(load_latest_search_canonical_entries(root_ / "absent"), std::vector<CanonicalPatentEntry>{});
  fs::create_directories(root_ / "20250101T000000.000Z_a");
  EXPECT_EQ(load_latest_search_canonical_entries(root_), std::vector<CanonicalPatentEntry>{});
  // The byte 0xFF never occurs in UTF-8. Unlike a line that is not JSON, it fails the whole load
  // instead of being skipped.
  test::write_text(root_ / "20250101T000000.000Z_a" / "results.ndjson", "{\"url\": \"u\", \"id\": \"\xff\"}\n");
  EXPECT_EQ(load_latest_search_canonical_entries(root_).error(), "stream did not contain valid UTF-8");
}

TEST(CanonicalEntryIndex, LaterEntriesWinByIdAndByUrlKey) {
  const std::vector<CanonicalPatentEntry> entries{
      {"https://A.test/x/", "P1", "US1"},
      {"https://a.test/x", "p1", "US2"},
      {"https://b.test", std::nullopt, "EP3"},
  };
  // P1 and p1 share the key p1, and the first two URLs meet in one key once host case and the
  // final slash are gone. The third entry has no id, so it is found by URL only.
  const auto index = build_canonical_entry_index(entries);
  ASSERT_EQ(index.by_id.size(), 1u);
  EXPECT_EQ(index.by_id.at("p1").patent_number, "US2");
  ASSERT_EQ(index.by_url.size(), 2u);
  EXPECT_EQ(index.by_url.at("https://a.test/x").patent_number, "US2");
  EXPECT_EQ(index.by_url.at("https://b.test").patent_number, "EP3");
}

}  // namespace
}  // namespace ostrel::documents
