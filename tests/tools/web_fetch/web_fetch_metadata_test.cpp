/*
 * Checks how load_or_create_metadata makes, completes and replaces the sidecar page.meta.json
 * beside a stored page. The fixture writes a small document into a temporary folder and fixes the
 * clock, so times and counts can be compared exactly. A first call builds the metadata from the
 * document; later calls load it and add what is new. Several tests read the sidecar back through
 * the registry to see that the returned value is also the stored one.
 */
#include "tools/web_fetch/web_fetch_metadata.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "infra/clock.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;
using documents::registry::DocumentMetadata;

class WebFetchSidecar : public ::testing::Test {
 protected:
  // The clock is shared by the process, so TearDown must put it back or later tests would see this
  // time. The document has 16 bytes in 4 lines: 4 + 7 + 3 + 2, with CR LF ending one line.
  void SetUp() override {
    infra::set_clock_for_tests([] { return infra::SystemTime{std::chrono::milliseconds(1767323045123)}; });
    test::write_text(document_, "# T\n## One\na\r\nb\n");
  }
  void TearDown() override {
    infra::set_clock_for_tests(nullptr);
    fs::remove_all(dir_);
  }
  // The sidecar's modification time, to the nanosecond.
  std::pair<long, long> sidecar_mtime() const {
    struct stat info {};
    ::stat((dir_ / "page.meta.json").c_str(), &info);
    return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  }
  // Sets the time far into the past, so a rewrite shows even when it follows at once.
  void age_sidecar() const {
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, (dir_ / "page.meta.json").c_str(), old, 0);
  }

  fs::path dir_ = test::make_temp_dir();
  fs::path document_ = dir_ / "page.md";
};

TEST_F(WebFetchSidecar, NewSidecarIsMadeFromTheDocumentAndWritten) {
  auto made = load_or_create_metadata(document_, "https://Ex.test/Page/", std::nullopt, std::nullopt);
  ASSERT_TRUE(made.has_value()) << made.error();
  DocumentMetadata want;
  want.source_kind = "web";
  // The identity is lowercased and loses the final slash, while the URL fields keep the caller's
  // spelling.
  want.source_identity = "url:https://ex.test/page";
  want.canonical_url = "https://Ex.test/Page/";
  // The trimmed URL and the URL as given are both listed, even when they are equal.
  want.canonical_url_candidates = {"https://Ex.test/Page/", "https://Ex.test/Page/"};
  want.url = "https://Ex.test/Page/";
  want.downloaded_at = "2026-01-02T03:04:05.123+00:00";
  want.file_size = want.char_count = 16;
  want.line_count = 4;
  want.sections = {{"One", {2, 4, 3, 2}}};
  EXPECT_EQ(*made, want);
  EXPECT_EQ(documents::registry::load_metadata(document_), want);
}

TEST_F(WebFetchSidecar, PatentKnownOnlyByNumberIsAPatentWithAUrlIdentity) {
  auto made = load_or_create_metadata(document_, " https://p.test/x ", std::nullopt, "US 1 B2");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->source_kind, "patent");
  EXPECT_EQ(made->source_identity, "url:https://p.test/x");
  EXPECT_EQ(made->patent_number, "US 1 B2");
  EXPECT_EQ(made->canonical_url, "https://p.test/x");
  EXPECT_EQ(made->canonical_url_candidates, (std::vector<std::string>{"https://p.test/x", " https://p.test/x "}));
  EXPECT_EQ(made->url, " https://p.test/x ");

  // Without a document there is nothing to describe, so the call fails; an empty document works
  // and counts 0 lines.
  auto by_id = load_or_create_metadata(dir_ / "other.md", "u", " US1B2 ", std::nullopt);
  EXPECT_FALSE(by_id.has_value());
  test::write_text(dir_ / "other.md", "");
  by_id = load_or_create_metadata(dir_ / "other.md", "u", " US1B2 ", std::nullopt);
  ASSERT_TRUE(by_id.has_value());
  // A patent id takes precedence over the URL as identity, trimmed and lowercased, while
  // `patent_id` keeps its blanks.
  EXPECT_EQ(by_id->source_identity, "patent:us1b2");
  EXPECT_EQ(by_id->patent_id, " US1B2 ");
  EXPECT_EQ(by_id->line_count, 0u);
}

TEST_F(WebFetchSidecar, CompletionWritesOnlyWhatIsNew) {
  ASSERT_TRUE(load_or_create_metadata(document_, "https://ex.test/a", std::nullopt, std::nullopt).has_value());
  age_sidecar();
  const auto written = sidecar_mtime();

  // The same URL, differently cased: nothing to add, nothing written.
  auto same = load_or_create_metadata(document_, "HTTPS://EX.TEST/A", std::nullopt, std::nullopt);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->canonical_url_candidates.size(), 2u);
  EXPECT_EQ(sidecar_mtime(), written);

  // Another URL and a patent id: added, the stored URL, time, counts and outline kept.
  test::write_text(document_, "replaced text that is longer\n");
  infra::set_clock_for_tests([] { return infra::SystemTime{std::chrono::seconds(1800000000)}; });
  auto other = load_or_create_metadata(document_, " https://ex.test/b ", "P1", std::nullopt);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->canonical_url_candidates,
            (std::vector<std::string>{"https://ex.test/a", "https://ex.test/a", "https://ex.test/b", " https://ex.test/b "}));
  EXPECT_EQ(other->patent_id, "P1");
  // The patent id is added without turning a stored web document into a patent or changing its
  // identity.
  EXPECT_EQ(other->source_kind, "web");
  EXPECT_EQ(other->source_identity, "url:https://ex.test/a");
  EXPECT_EQ(other->url, "https://ex.test/a");
  EXPECT_EQ(other->downloaded_at, "2026-01-02T03:04:05.123+00:00");
  EXPECT_EQ(other->file_size, 16u);
  EXPECT_EQ(other->sections.size(), 1u);
  EXPECT_NE(sidecar_mtime(), written);
  EXPECT_EQ(documents::registry::load_metadata(document_), *other);
}

TEST_F(WebFetchSidecar, BrokenSidecarIsReplacedByAFreshOne) {
  // The JSON breaks off midway, and nothing from it survives, not even the readable URL.
  test::write_text(dir_ / "page.meta.json", "{\"url\": \"https://old\", \"sections\": {");
  auto made = load_or_create_metadata(document_, "https://ex.test/a", std::nullopt, std::nullopt);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->url, "https://ex.test/a");
  EXPECT_EQ(documents::registry::load_metadata(document_), *made);
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
