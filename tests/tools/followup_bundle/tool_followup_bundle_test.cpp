// Follow-up bundles written into a session under a temporary home: the files
// each representation writes, the manifest and summary goldens of a generic,
// an MCP and an images bundle, and the patched payload.
#include "tools/followup_bundle/tool_followup_bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_followup_bundle {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Writes complete follow-up bundles into a session folder under a temporary home and reads them
// back. The constructor sets up the folder and its @session handle, write sends one tool call
// through write_tool_followup_bundle, and folder and manifest find the output under
// tool_bundles/<request>/<call>. The tests cover the choice of the primary file, counts and
// status, folder names, a session without a folder and the goldens. A separate table checks how
// the finished bundle's refs are merged into a tool result payload.
class FollowupBundle : public ::testing::Test {
 protected:
  test::TempHome home;
  runtime::SessionState session;

  FollowupBundle() {
    // The home is resolved first, so the root registered for @session has no symlinks in it even
    // where the temporary folder is reached through one.
    session.session_dir = fs::canonical(home.path()) / "session";
    fs::create_directories(session.session_dir);
    runtime::register_path_handle(
        session, "@session", runtime::PathHandleEntry{session.session_dir, runtime::PathHandleKind::session, true, true, false});
  }

  std::expected<WrittenToolFollowupBundle, std::string> write(const std::string& tool, const Json& input, const Json& result,
                                                              const Json& payload, const std::string& request = "r1",
                                                              const std::string& call = "c1") {
    return write_tool_followup_bundle(session, request, 2, llm::ToolUseRequest{call, tool, input}, result, payload);
  }
  // Takes the names as they stand on disk, so a test whose ids are changed for the folder has to
  // pass the changed form.
  fs::path folder(const std::string& request = "r1", const std::string& call = "c1") {
    return session.session_dir / "tool_bundles" / request / call;
  }
  Json manifest(const std::string& request = "r1", const std::string& call = "c1") {
    return Json::parse(test::read_text(folder(request, call) / "manifest.json"));
  }
};

TEST_F(FollowupBundle, EachResultShapeGetsItsPrimaryFile) {
  const Json two{{"results", {{{"a", 1}}, {{"b", 2}}}}};
  struct Case {
    std::string what;
    std::string tool;
    Json input;
    Json result;
    Json payload;
    std::string primary_path;
    std::string primary_kind;
    std::string primary_text;  // empty: not checked
  };
  // Rows are looked for under results, items and data/docs. A list counts only if its entries are
  // objects, so the 3 in the second case sends the search on to items. An empty list still counts
  // and gives an empty file. A bare string becomes Markdown, and an object without rows is written
  // whole. An MCP tool called with the analyze action gets the images form, and an MCP array may
  // hold plain numbers.
  const Case cases[] = {
      {"rows under results", "files", Json::object(), two, Json::object(), "primary/results.ndjson", "rows_ndjson",
       "{\"a\":1}\n{\"b\":2}"},
      {"a number among results, items used", "files", Json::object(),
       {{"results", {{{"a", 1}}, 3}}, {"items", {{{"i", 1}}}}}, Json::object(), "primary/results.ndjson", "rows_ndjson",
       "{\"i\":1}"},
      {"data/docs", "files", Json::object(), {{"data", {{"docs", {{{"d", 1}}}}}}}, Json::object(),
       "primary/results.ndjson", "rows_ndjson", "{\"d\":1}"},
      {"an empty results", "files", Json::object(), {{"results", Json::array()}}, Json::object(),
       "primary/results.ndjson", "rows_ndjson", "x"},
      {"a string result", "exec", Json::object(), "plain *text*", Json::object(), "primary/result.md", "text",
       "plain *text*"},
      {"an object without rows", "stat", Json::object(), {{"z", 1}, {"a", {{"y", 2}}}}, Json::object(),
       "primary/result.json", "json_object", "{\n  \"a\": {\n    \"y\": 2\n  },\n  \"z\": 1\n}"},
      {"an MCP alias analysing images", "mcp_vision__look", {{"action", "analyze"}}, {{"analysis", "A cat."}},
       Json::object(), "primary/analysis.md", "analysis_markdown", "# Image Analysis\n\nA cat.\n"},
      {"an MCP array", "mcp_docs__list", Json::object(), {{"structuredContent", {1, 2}}, {"has_more", true}},
       {{"available_capabilities", {"files_readable", " paging ", ""}}}, "primary/results.ndjson", "rows_ndjson", "1\n2"},
      {"an MCP text", "mcp_docs__say", Json::object(), {{"content", {{{"type", "text"}, {"text", "hi"}}}}},
       Json::object(), "primary/result.json", "text_json", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own folder, numbered by its place in the table. The checks after the loop
    // use c1 and c8, so a row added before the MCP array shifts them.
    const std::string call = "c" + std::to_string(++n);
    auto written = write(c.tool, c.input, c.result, c.payload, "r1", call);
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    EXPECT_EQ(written->primary_kind, c.primary_kind) << c.what;
    EXPECT_EQ(written->primary_ref, "@session/tool_bundles/r1/" + call + "/" + c.primary_path) << c.what;
    EXPECT_EQ(written->manifest_ref, "@session/tool_bundles/r1/" + call + "/manifest.json");
    const fs::path primary = folder("r1", call) / c.primary_path;
    ASSERT_TRUE(fs::exists(primary)) << c.what;
    // "x" marks a file that must exist and be empty, because an empty primary_text already means
    // that the content is not checked.
    if (c.primary_text == "x") {
      EXPECT_EQ(test::read_text(primary), "") << c.what;
    } else if (!c.primary_text.empty()) {
      EXPECT_EQ(test::read_text(primary), c.primary_text) << c.what;
    }
    EXPECT_TRUE(fs::exists(folder("r1", call) / "summary.md"));
  }
  Json mcp_array = manifest("r1", "c8");
  // The payload's own capabilities come first, trimmed and without the blank one. The array then
  // adds structured_rows_readable, and has_more adds continuable.
  EXPECT_EQ(mcp_array["capabilities"], (Json{"files_readable", "paging", "structured_rows_readable", "continuable"}));
  EXPECT_EQ(mcp_array["counts"], (Json{{"returned", 2}, {"total", 2}})) << "no remaining count";
  // With no capabilities the key is left out rather than written as an empty list. A payload
  // without a status reads "complete".
  EXPECT_FALSE(manifest("r1", "c1").contains("capabilities"));
  EXPECT_EQ(manifest("r1", "c1")["status"], "complete");
}

TEST_F(FollowupBundle, CountsStatusAndFolderNames) {
  // The summary's total_count is a string, so the count is taken from the payload's top-level
  // total. The status is read from the summary and trimmed.
  const Json payload{{"result_summary", {{"total_count", "12"}, {"status", " partial "}}}, {"total", 9}};
  auto written = write("files", Json::object(), Json{{"x", 1}}, payload, "req/1 a", "call 7");
  ASSERT_TRUE(written) << written.error();
  // The slash and the spaces become underscores in the folder names, so an id cannot add folder
  // levels of its own. The manifest keeps the ids as they were given.
  Json m = manifest("req_1_a", "call_7");
  EXPECT_EQ(m["counts"], (Json{{"total", 9}})) << "a digit string is no count";
  EXPECT_EQ(m["status"], "partial");
  EXPECT_EQ(m["request_id"], "req/1 a");
  EXPECT_EQ(m["tool_call_id"], "call 7");
}

TEST_F(FollowupBundle, ASessionWithoutAFolderWritesNothingInTheWorkingFolder) {
  // The working folder belongs to the whole process. It is moved to the temporary home so that a
  // bundle written to a relative path would land where the last check looks.
  const fs::path working = fs::current_path();
  fs::current_path(home.path());
  // Its session_dir is empty, and an empty path joined with tool_bundles is relative to the
  // working folder; hence the refusal.
  runtime::SessionState folderless;
  auto written = write_tool_followup_bundle(folderless, "r1", 2, llm::ToolUseRequest{"c1", "files", Json::object()},
                                            Json{{"x", 1}}, Json::object());
  // Put back before the first ASSERT, which could leave the test early and strand later tests in a
  // folder that is about to go.
  fs::current_path(working);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the session has no folder to store results in");
  EXPECT_FALSE(fs::exists(home.path() / "tool_bundles"));
}

TEST_F(FollowupBundle, ManifestAndSummaryGoldens) {
  const auto dir = test::source_dir() / "tests" / "tools" / "followup_bundle" / "golden";
  struct Case {
    std::string name;
    std::string tool;
    Json input;
    Json result;
    Json payload;
  };
  // One case for each representation: images is picked by tool and action, the MCP form by the
  // mcp_ name, and files takes the generic one.
  const Case cases[] = {
      {"bundle_generic", "files", {{"action", "read"}}, {{"results", {{{"line", "a"}}}}},
       {{"status", "ok"}, {"action", "read"}, {"result_summary", {{"returned_count", 1}}}}},
      {"bundle_mcp", "mcp_docs__search", Json::object(),
       {{"structuredContent", {{"results", {{{"id", 1}}}}, {"total_count", 4}, {"next_cursor", "n2"}}}},
       {{"available_capabilities", {"search"}}}},
      {"bundle_images", "images", {{"action", "analyze"}},
       {{"analysis", "Two figures."}, {"images_analyzed", 2}, {"continuation_state_id", "cs_9"}, {"batch_index", 0},
        {"batch_count", 2}, {"remaining_count", 3}, {"total_in_scope", 5}},
       {{"status", "ok"}}},
  };
  for (const auto& c : cases) {
    // The case name doubles as the call id and the folder. With fixed ids and refs that start at
    // @session, the texts stay the same whatever the temporary home is called.
    auto written = write(c.tool, c.input, c.result, c.payload, "r9", c.name);
    ASSERT_TRUE(written) << c.name << ": " << written.error();
    const std::string manifest_text = test::read_text(folder("r9", c.name) / "manifest.json");
    const std::string summary_text = test::read_text(folder("r9", c.name) / "summary.md");
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
      test::write_text(dir / (c.name + "_manifest.json"), manifest_text);
      test::write_text(dir / (c.name + "_summary.md"), summary_text);
    }
    EXPECT_EQ(manifest_text, test::read_text(dir / (c.name + "_manifest.json"))) << c.name;
    EXPECT_EQ(summary_text, test::read_text(dir / (c.name + "_summary.md"))) << c.name;
  }
  // The images result has a continuation_state_id and 3 images remaining, and its bundle keeps
  // that state in a file beside the primary one.
  EXPECT_TRUE(fs::exists(folder("r9", "bundle_images") / "state" / "continuation.json"));
}

TEST(FollowupBundlePayload, AugmentationTable) {
  // The last member is the continuation ref; without one, no such key may be added to a payload.
  const WrittenToolFollowupBundle bundle{"@session/tool_bundles/r/c/manifest.json", "@session/tool_bundles/r/c/summary.md",
                                         "@session/tool_bundles/r/c/primary/result.json", "json_object", std::nullopt};
  // Old refs are treated differently by level. At the top the primary ref is replaced; inside
  // result_summary an existing primary ref stays, but recovery_entry_ref is set to the new
  // manifest. Refs missing from the summary are filled in.
  Json kept{{"result_summary", {{"followup_bundle_primary_ref", "old"}, {"recovery_entry_ref", "old"}}},
            {"followup_bundle_primary_ref", "old"}};
  augment_tool_result_payload_with_followup_bundle(kept, bundle);
  EXPECT_EQ(kept["followup_bundle_primary_ref"], bundle.primary_ref);
  EXPECT_EQ(kept["recovery_entry_ref"], bundle.manifest_ref);
  EXPECT_EQ(kept["result_summary"]["followup_bundle_primary_ref"], "old");
  EXPECT_EQ(kept["result_summary"]["recovery_entry_ref"], bundle.manifest_ref);
  EXPECT_EQ(kept["result_summary"]["followup_bundle_manifest_ref"], bundle.manifest_ref);
  EXPECT_FALSE(kept.contains("followup_bundle_continuation_ref"));

  // A summary that is a string cannot take keys, so it stays as it is and the refs go to the top
  // level.
  Json text_summary{{"result_summary", "done"}};
  augment_tool_result_payload_with_followup_bundle(text_summary, bundle);
  EXPECT_EQ(text_summary["result_summary"], "done");
  EXPECT_EQ(text_summary["followup_bundle_manifest_ref"], bundle.manifest_ref);

  // A payload with no result_summary gets one, so the recovery ref can be found there too.
  Json missing = Json::object();
  augment_tool_result_payload_with_followup_bundle(missing, bundle);
  EXPECT_EQ(missing["result_summary"]["recovery_entry_ref"], bundle.manifest_ref);

  // A payload that is not an object has no place for the refs and must come back unchanged.
  Json list = Json::array({1});
  augment_tool_result_payload_with_followup_bundle(list, bundle);
  EXPECT_EQ(list, Json::array({1}));
}

}  // namespace
}  // namespace ostrel::tools::tool_followup_bundle
