#include <gtest/gtest.h>

#include "tools/digests/local_tool_digests.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

TEST(FilesDigest, RawTextsOfTheInputAndTheResultsCounts) {
  struct Case {
    const char* input;
    const char* result;
    const char* path_ref;
    const char* dest_ref;
    std::uint64_t matched_lines;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"path_ref": 5, "path": "@session/a.txt"})", "{}", "", "", 0},
           {R"({"path": " @session/a.txt "})", R"({"matched": "many", "count": 5})", " @session/a.txt ", "", 5},
           {R"({"path_ref": null, "dest": "@session/b"})", R"({"matched_count": "+7", "count": 9})", "", "@session/b",
            7},
           {R"({"dest_ref": "@session/c", "dest": "@session/d"})", R"({"line_count": 3.0, "count": -2})", "",
            "@session/c", 0},
       }) {
    auto digest = build_files_digest(j(c.input), j(c.result));
    EXPECT_EQ(digest["path_ref"], c.path_ref) << c.input;
    EXPECT_EQ(digest["dest_ref"], c.dest_ref) << c.input;
    EXPECT_EQ(digest["matched_lines"], c.matched_lines) << c.result;
    EXPECT_EQ(digest["action"], "");
    EXPECT_EQ(digest["pattern"], "");
  }
}

TEST(FilesDigest, PreviewMetaCopiesFiveKeysAndTheAdditionsNeverOverwrite) {
  auto digest = build_files_digest(
      j(R"({"action": "grep", "path_ref": "@session/notes.md", "pattern": "TODO"})"),
      j(R"({"count": 2, "range": [1, 40], "truncated": false, "total_matches": "2", "start_line": 1,
            "end_line": 40, "total_lines": "+120", "has_more": true, "content_kind": "  ", "type": "markdown",
            "path_handles": [{"handle": "@session/notes.md", "field": "path"}]})"));
  EXPECT_EQ(digest["preview_meta"],
            j(R"({"lines": null, "count": 2, "range": [1, 40], "total_matches": "2", "truncated": false})"));
  EXPECT_EQ(digest["action"], "grep");
  EXPECT_EQ(digest["pattern"], "TODO");
  EXPECT_EQ(digest["matched_lines"], 2);
  // The tool's own summary fields.
  EXPECT_EQ(digest["content_kind"], "markdown");
  EXPECT_EQ(digest["total_lines"], 120);
  EXPECT_EQ(digest["has_more"], true);
  EXPECT_EQ(digest["path_handles_count"], 1);
  EXPECT_EQ(digest["path_handles_sample"], j(R"([{"handle": "@session/notes.md", "field": "path"}])"));
  EXPECT_EQ(digest["display_ref"], "@session/notes.md");
}

TEST(PythonDigest, AnErrorKeyFailsTheRunWhateverItHolds) {
  for (auto [result, status] : std::vector<std::pair<const char*, const char*>>{
           {R"({"error": null})", "failed"},
           {R"({"success": false, "exit_code": 1})", "completed"},
           {R"({"error": "Traceback"})", "failed"},
       }) {
    EXPECT_EQ(build_python_digest(j("{}"), j(result))["status"], status) << result;
  }
  auto digest = build_python_digest(j(R"({"action": "run", "script": "@session/plot.py", "cwd_ref": 1})"),
                                    j(R"({"success": true, "exit_code": 0, "recovery_entry_ref": " tr_1 "})"));
  EXPECT_EQ(digest, j(R"({"action": "run", "script_ref": "@session/plot.py", "cwd_ref": "", "status": "completed",
                          "success": true, "exit_code": 0, "duration_ms": null, "path_handles_count": 0,
                          "path_handles_sample": [], "recovery_entry_ref": "tr_1"})"));
}

TEST(WebFetchDigest, ThePresentFilePathKeyDecidesAndTheAdditionsFillTheRest) {
  auto digest = build_web_fetch_digest(
      j(R"({"url": "https://example.org/a"})"),
      j(R"({"file_path": null, "saved_to": "@session/a.md", "cached": true, "line_count": 40,
            "sections": ["Intro", " ", "Usage"], "path_handles": ["@session/a.md"]})"));
  EXPECT_EQ(digest["url"], "https://example.org/a");
  EXPECT_EQ(digest["status"], "completed");
  EXPECT_EQ(digest["file_path"], "");
  EXPECT_EQ(digest["cached"], true);
  EXPECT_EQ(digest["line_count"], 40);
  EXPECT_EQ(digest["sections"], j(R"(["Intro", "Usage"])"));
  EXPECT_EQ(digest["sections_count"], 2);
  // The digest's own handle count (every element) stays.
  EXPECT_EQ(digest["path_handles_count"], 1);
  EXPECT_EQ(digest["path_handles_sample"], Json::array());

  EXPECT_EQ(build_web_fetch_digest(j("{}"), j(R"({"error": "HTTP 404", "saved_to": "x"})"))["status"], "failed");
  EXPECT_EQ(build_web_fetch_digest(j("{}"), j(R"({"saved_to": "x"})"))["file_path"], "x");
}

}  // namespace
}  // namespace ostrel::tools
