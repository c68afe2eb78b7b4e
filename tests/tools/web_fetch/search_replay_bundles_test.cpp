/*
 * Writes replay bundles for web and document searches and checks both the files on disk and the
 * returned record. A bundle is a folder in the session, named after the time and the call id, with
 * the rows in one file and a trace describing them in another. The fixture fixes the clock and
 * gives each test its own session folder, so paths can be spelled out in full. Traces are compared
 * with golden files once the session path has been replaced by a placeholder.
 */
#include "tools/web_fetch/search_replay_bundles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "infra/clock.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The SHA-256 of zero bytes, expected as the digest when no rows are written.
constexpr const char* empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Shared setup and helpers for the bundle tests. The framework builds a new fixture for each test,
// so root_ is a new temporary folder every time.
class SearchReplayBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed instant appears in folder names as 20260102T030405.123Z, milliseconds included.
    infra::set_clock_for_tests([] { return infra::SystemTime{std::chrono::milliseconds(1767323045123)}; });
    session_.session_dir = root_ / "session";
  }
  void TearDown() override {
    // The test clock is global to the process, so it is cleared here to keep it from reaching
    // later tests.
    infra::set_clock_for_tests(nullptr);
    fs::remove_all(root_);
  }
  // A file of the bundle with the session folder written as "<session>".
  std::string portable(const fs::path& file) const {
    std::string text = test::read_text(file);
    const std::string session = session_.session_dir.string();
    // Replaces occurrences until none is left. The loop ends because the placeholder does not
    // contain the path it stands for.
    for (std::size_t at; (at = text.find(session)) != std::string::npos;) text.replace(at, session.size(), "<session>");
    return text;
  }
  // The golden file's text; OSTREL_UPDATE_GOLDEN=1 rewrites it from `actual` first.
  static std::string golden(const char* name, const std::string& actual) {
    const fs::path path = test::source_dir() / "tests/tools/web_fetch/golden" / name;
    // Only the exact value 1 triggers the rewrite; other values leave the golden file alone.
    if (const char* update = std::getenv("OSTREL_UPDATE_GOLDEN"); update && std::string(update) == "1")
      test::write_text(path, actual);
    return test::read_text(path);
  }

  fs::path root_ = test::make_temp_dir();
  runtime::SessionState session_;
};

// The call id "call/1 é" ends up as call_1 in the folder name: the slash becomes an underscore and
// the unusable tail is dropped.
TEST_F(SearchReplayBundles, WebBundleHoldsTheRowsAndItsTrace) {
  const std::vector<Json> rows{Json::parse(R"({"url": "https://a.test/é", "title": "A", "rank": 1})"),
                               Json::parse(R"({"title": "B", "url": "https://b.test"})")};
  auto bundle = write_web_search_bundle(session_, "call/1 é", Json{{"query", " cats "}}, "cats", "web", rows, 9, 42);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  const fs::path folder = session_.session_dir / "downloads/web/search/20260102T030405.123Z_call_1";
  EXPECT_EQ(bundle->bundle_dir, folder.string());
  // Rows are written one per line with sorted keys, so rank comes first although the input began
  // with url. The é stays unescaped.
  EXPECT_EQ(test::read_text(folder / "results.ndjson"),
            "{\"rank\":1,\"title\":\"A\",\"url\":\"https://a.test/é\"}\n{\"title\":\"B\",\"url\":\"https://b.test\"}\n");
  const std::string trace_text = portable(folder / "search_trace.json");
  // The actual text is passed along because golden() may have to write it before reading the file.
  EXPECT_EQ(trace_text, golden("web_search_trace.json", trace_text));
  auto trace = Json::parse(test::read_text(folder / "search_trace.json"));
  // The returned record must agree with the trace on disk, so a caller can use either.
  EXPECT_EQ(bundle->result_files, trace["result_files"]);
  EXPECT_EQ(bundle->quick_access, trace["quick_access"]);
  EXPECT_EQ(bundle->read_guide.size(), 3u);
  EXPECT_EQ(bundle->read_guide[0], "Default answer path: use the tool result payload or later tool_result_v2 envelope directly.");
}

// Document searches go to a folder root of their own and take their data from the execution
// record. Its returned_count of 7 is kept although only one row exists.
TEST_F(SearchReplayBundles, DocumentBundleCopiesTheExecutionRecord) {
  mcp::DocumentSearchExecution execution;
  execution.tool_name = "mcp__patents__search";
  execution.query = "hinge";
  execution.sources = {"all"};
  execution.prepared_arguments = Json{{"query", "hinge"}, {"topk", 5}};
  execution.rows = {Json{{"patent_number", "US1B2"}, {"id", "P1"}}};
  execution.warnings = {"sparse"};
  execution.returned_count = 7;  // copied, while total_found counts the rows written
  auto bundle = write_document_search_bundle(session_, "c-2", Json{{"q", "hinge"}}, execution, 0);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  const fs::path folder = session_.session_dir / "downloads/document-search/20260102T030405.123Z_c-2";
  EXPECT_EQ(test::read_text(folder / "results.ndjson"), "{\"id\":\"P1\",\"patent_number\":\"US1B2\"}\n");
  const std::string trace_text = portable(folder / "search_trace.json");
  EXPECT_EQ(trace_text, golden("document_search_trace.json", trace_text));
  // The first line of the guide differs from the one for web searches.
  EXPECT_EQ(bundle->read_guide[0],
            "Default answer path: use patent.search/paper.search results or the later tool_result_v2 envelope directly.");
}

// With no rows the results file still exists, at zero bytes, so readers of the bundle need no
// special case for a missing file.
TEST_F(SearchReplayBundles, NoRowsGiveAnEmptyFileAndTheDigestOfNothing) {
  auto bundle = write_web_search_bundle(session_, "c", Json::object(), "", "web", {}, 0, 0);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  const fs::path folder(bundle->bundle_dir);
  EXPECT_EQ(fs::file_size(folder / "results.ndjson"), 0u);
  auto trace = Json::parse(test::read_text(folder / "search_trace.json"));
  EXPECT_EQ(trace["result_digest"]["sha256"], empty_sha256);
  EXPECT_EQ(trace["result_digest"]["row_count"], 0);
  EXPECT_EQ(trace["returned_count"], 0);
}

// Unusable characters inside the id turn into underscores, and those at the end are dropped, while
// leading hyphens survive: "--id_" gives "--id". When nothing usable remains, as with "é" or the
// empty id, the name is "item".
TEST_F(SearchReplayBundles, CallIdBecomesOneSafeSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a_b"}, {" x y ", "x_y"}, {"é", "item"}, {"--id_", "--id"}, {"/ ./", "item"}, {"", "item"},
  };
  int round = 0;
  for (const auto& [id, segment] : cases) {
    // A clock of its own per case, so no two bundles share a folder.
    infra::set_clock_for_tests([round] { return infra::SystemTime{std::chrono::milliseconds(1767323045000 + round)}; });
    auto bundle = write_web_search_bundle(session_, id, Json::object(), "", "web", {}, 0, 0);
    ASSERT_TRUE(bundle.has_value()) << id;
    // The round number is the millisecond part, so the first case lands in .000Z and the second in
    // .001Z.
    EXPECT_EQ(fs::path(bundle->bundle_dir).filename().string(),
              fmt::format("20260102T030405.{:03}Z_{}", round, segment))
        << id;
    // Only the folder name is altered; the trace keeps the call id exactly as given.
    EXPECT_EQ(Json::parse(test::read_text(fs::path(bundle->bundle_dir) / "search_trace.json"))["tool_call_id"], id);
    ++round;
  }
}

// Rows are written before the trace, and a failed trace does not undo them. The caller gets the
// system's error text, while the results file stays complete.
TEST_F(SearchReplayBundles, FailedTraceWriteLeavesTheRowsAndReturnsTheError) {
  // The trace's name is taken by a folder, so its write fails (for root as well).
  const fs::path folder = session_.session_dir / "downloads/web/search/20260102T030405.123Z_c";
  // This also creates the bundle folder in advance, so the writer has to accept a folder that
  // already exists.
  fs::create_directories(folder / "search_trace.json");
  auto bundle = write_web_search_bundle(session_, "c", Json::object(), "q", "web", {Json{{"url", "u"}}}, 1, 0);
  ASSERT_FALSE(bundle.has_value());
  EXPECT_EQ(bundle.error(), "Is a directory");
  EXPECT_EQ(test::read_text(folder / "results.ndjson"), "{\"url\":\"u\"}\n");
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
