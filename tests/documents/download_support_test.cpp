/*
 * Exercises how a session gets its own copies of cached downloads and how index.json records them.
 * A document is copied from the shared cache into the session's downloads folder, along with its
 * sidecar if there is one, and the index then gains or replaces an entry by id. The cache must
 * stay unchanged by what a session does to its copy. The index tests cover old contents that can
 * be read, cannot be parsed or cannot be opened, since the last must not be overwritten.
 */
#include "documents/download_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "documents/registry.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using download_support::DownloadIndexItem;

class SessionDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.session_dir = root_ / "sessions" / "s1";
    // The session folder does not exist yet, so this call has to create the parents as well.
    auto dir = download_support::get_session_downloads_dir(session_);
    ASSERT_TRUE(dir.has_value()) << dir.error();
    downloads_ = *dir;
    test::write_text(cache_ / "page.md", "# Page\nbody\n");
  }
  // Owner access is restored first, because remove_all needs to list and change the folder to
  // empty it.
  void TearDown() override {
    ::chmod(downloads_.c_str(), 0700);
    fs::remove_all(root_);
  }

  // Paths and URL are derived from the id, and size stands for both file size and character count
  // while the line count stays 2. The named documents need not exist: the index records them
  // without opening them.
  std::expected<void, std::string> update(const std::string& id, std::uint64_t size) {
    return download_support::update_download_index(downloads_, id, "https://x.test/" + id, cache_ / (id + ".md"),
                                                   downloads_ / (id + ".md"), "2026-01-02T03:04:05+00:00", size, 2,
                                                   size);
  }
  // Ids come back in file order, so tests can check positions too. Unparsable text gives a marker
  // entry, which makes the comparison fail with a readable message.
  std::vector<std::string> index_ids() {
    auto parsed = infra::json_parse(test::read_text(downloads_ / "index.json"));
    std::vector<std::string> ids;
    if (!parsed) return {"<not JSON>"};
    for (const auto& item : (*parsed)["items"]) ids.push_back(item["id"].get<std::string>());
    return ids;
  }

  // Declared before cache_, whose initializer uses it; members are initialized in order of
  // declaration.
  fs::path root_ = test::make_temp_dir();
  fs::path cache_ = root_ / "cache" / "downloads";
  fs::path downloads_;
  runtime::SessionState session_;
};

TEST_F(SessionDownloads, DownloadsFolderIsCreatedUnderTheSession) {
  EXPECT_EQ(downloads_, session_.session_dir / "downloads");
  EXPECT_TRUE(fs::is_directory(downloads_));
  // SetUp has already made the folder, so this second call shows that an existing one is accepted.
  EXPECT_EQ(download_support::get_session_downloads_dir(session_), downloads_);
}

TEST_F(SessionDownloads, SessionCopySharesNoFileWithTheCache) {
  // The "nested" folder is missing here, so the copy must create it.
  const fs::path copy = downloads_ / "nested" / "page.md";
  ASSERT_TRUE(download_support::ensure_link_or_copy(cache_ / "page.md", copy).has_value());
  struct stat cached {}, placed {};
  ASSERT_EQ(::stat((cache_ / "page.md").c_str(), &cached), 0);
  ASSERT_EQ(::stat(copy.c_str(), &placed), 0);
  // Both paths lie under one root, where a hard link would share the inode and raise the link
  // count to 2. Despite the function's name, the result has to be a real copy.
  EXPECT_NE(cached.st_ino, placed.st_ino);
  EXPECT_EQ(cached.st_nlink, 1u);
  EXPECT_EQ(test::read_text(copy), "# Page\nbody\n");

  // A tool appending to the session copy leaves the shared cache as it was.
  const std::string before = infra::sha256_hex(test::read_text(cache_ / "page.md"));
  // The temporary stream closes at the end of the statement, so the appended line is in the file
  // before the cache is hashed again.
  std::ofstream(copy, std::ios::app) << "appended by a session\n";
  EXPECT_EQ(infra::sha256_hex(test::read_text(cache_ / "page.md")), before);

  // An existing destination is kept, even when the source changed since.
  test::write_text(cache_ / "page.md", "# Page v2\n");
  ASSERT_TRUE(download_support::ensure_link_or_copy(cache_ / "page.md", copy).has_value());
  EXPECT_EQ(test::read_text(copy), "# Page\nbody\nappended by a session\n");
  // No temporary file is left beside the copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);

  // A missing source gives the system's message and leaves no empty destination, which a later
  // call would keep as if it were a finished copy.
  EXPECT_EQ(download_support::ensure_link_or_copy(cache_ / "absent.md", downloads_ / "absent.md").error(),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(downloads_ / "absent.md"));
}

TEST_F(SessionDownloads, CachedDocumentIsPlacedWithItsSidecarWhenItHasOne) {
  // page.md has no sidecar in the cache, and that is not an error. The second document has one,
  // and it arrives under the matching name.
  ASSERT_TRUE(download_support::materialize_cached_document(cache_ / "page.md", downloads_ / "page.md").has_value());
  EXPECT_TRUE(fs::exists(downloads_ / "page.md"));
  EXPECT_FALSE(fs::exists(downloads_ / "page.meta.json"));

  test::write_text(cache_ / "other.md", "x");
  test::write_text(cache_ / "other.meta.json", "{}");
  ASSERT_TRUE(download_support::materialize_cached_document(cache_ / "other.md", downloads_ / "other.md").has_value());
  EXPECT_EQ(test::read_text(downloads_ / "other.meta.json"), "{}");
}

TEST_F(SessionDownloads, IndexReplacesAnEntryInPlaceAndAppendsNewOnes) {
  ASSERT_TRUE(update("a", 1).has_value());
  ASSERT_TRUE(update("b", 2).has_value());
  ASSERT_TRUE(update("a", 3).has_value());
  // The second update of "a" takes over its old position instead of moving it behind "b". Its
  // entry then holds size 3, as checked below.
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"a", "b"}));
  const std::string text = test::read_text(downloads_ / "index.json");
  auto read = infra::read_json_text<download_support::DownloadIndex>(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->items[0], (DownloadIndexItem{"a", "https://x.test/a", (cache_ / "a.md").string(),
                                               (downloads_ / "a.md").string(), "2026-01-02T03:04:05+00:00", 3, 2, 3}));
  // The layout is fixed as well: two-space indentation, id before url, and no line feed after the
  // closing brace.
  EXPECT_TRUE(text.starts_with("{\n  \"items\": [\n    {\n      \"id\": \"a\",\n      \"url\": "));
  EXPECT_TRUE(text.ends_with("\n    }\n  ]\n}"));
}

TEST_F(SessionDownloads, IndexOfAnotherShapeIsReplacedByTheNewEntry) {
  // The third text is valid JSON, but its entry lacks required fields. The whole old index is
  // dropped then, so "old" does not survive beside "new".
  const char* olds[] = {"not JSON", R"({"entries": []})",
                        R"({"items": [{"id": "old", "url": "u"}], "version": 2})"};
  for (const char* old : olds) {
    test::write_text(downloads_ / "index.json", old);
    ASSERT_TRUE(update("new", 1).has_value()) << old;
    EXPECT_EQ(index_ids(), std::vector<std::string>{"new"}) << old;
  }
  // Unknown keys are not written back.
  test::write_text(downloads_ / "index.json",
                   R"({"version": 2, "items": [{"id": "k", "url": "u", "cache_path": "c", "session_path": "s",
                       "downloaded_at": "t", "file_size": 1, "line_count": 1, "char_count": 1, "extra": true}]})");
  // This entry is complete, so it is kept; the extra keys alone do not make the old index
  // unusable.
  ASSERT_TRUE(update("new", 1).has_value());
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"k", "new"}));
  const std::string text = test::read_text(downloads_ / "index.json");
  EXPECT_EQ(text.find("version"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST_F(SessionDownloads, UnreadableIndexFailsAndIsLeftAlone) {
  // A folder in the index's place cannot be read, by root either.
  fs::create_directory(downloads_ / "index.json");
  // A failed read is reported, unlike unparsable text, which is replaced. Starting afresh here
  // would lose entries that are merely out of reach.
  EXPECT_EQ(update("a", 1).error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(downloads_ / "index.json"));
  fs::remove(downloads_ / "index.json");

  const ostrel::test::ModesBindRoot modes_bind{};
  test::write_text(downloads_ / "index.json", "{\"items\": []}");
  ::chmod((downloads_ / "index.json").c_str(), 0);
  EXPECT_EQ(update("a", 1).error(), "Permission denied");
  ::chmod((downloads_ / "index.json").c_str(), 0600);
  // The mode is set back to 0600 before this read, which shows the refused update left the content
  // as it was.
  EXPECT_EQ(test::read_text(downloads_ / "index.json"), "{\"items\": []}");
}

TEST_F(SessionDownloads, TemporaryFileOfAKilledWriteChangesNothing) {
  ASSERT_TRUE(update("a", 1).has_value());
  // What a write killed before its rename leaves beside the index.
  test::write_text(downloads_ / ".index.json.tmp-0123456789ab", "{\"items\": [{\"id\": \"torn\"");
  // The leftover has a name of its own, so its torn JSON is neither read nor in the way of the
  // next write.
  ASSERT_TRUE(update("b", 1).has_value());
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace ostrel::documents
