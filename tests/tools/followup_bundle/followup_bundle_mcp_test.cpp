// The follow-up artifacts of a generic MCP result: the primary payload and
// its file, counts, continuation flag and preview over a table of results,
// and the golden manifest and summary of a rows result and a text result.
#include "tools/followup_bundle/followup_bundle_mcp.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::followup_bundle_mcp {
namespace {

using infra::Json;

// Feeds handmade MCP results to build_generic_mcp_followup_artifacts and checks the direct summary
// and the planned files. This helper wraps a string as a result with one text item, the form in
// which a server can send JSON as text. Planned files are passed through the real bundle writer
// and read back, so the expectations are about bytes on disk. The preview functions are also
// called on their own, where their limits are easier to see.
Json text_result(const std::string& text) { return Json{{"content", {{{"type", "text"}, {"text", text}}}}}; }

// What the bundle's writer makes of a file's content.
std::string written(const tool_followup_bundle::BundleFileContent& content) {
  // Each call has a folder of its own, removed after reading, so files of the same name from
  // different cases cannot mix.
  const auto folder = test::make_temp_dir("ostrel-mcp-bundle-");
  const auto written = tool_followup_bundle::write_bundle_file(folder / "file", content);
  EXPECT_TRUE(written) << written.error();
  std::string text = test::read_text(folder / "file");
  std::filesystem::remove_all(folder);
  return text;
}

std::string file_named(const GenericMcpFollowupArtifacts& artifacts, const std::string& path) {
  for (const auto& file : artifacts.bundle_blueprint.files)
    if (file.relative_path == path) return written(file.content);
  // A missing file has to fail here: the empty string returned next is also the right content for
  // an empty array's file.
  ADD_FAILURE() << "no file " << path;
  return {};
}

// structuredContent is the payload whenever the key is present, even as null; structured_content
// is accepted too. Otherwise the first non-blank text item is trimmed and read as JSON: an object
// or array is "structured", a bare value such as 42 is "text_preview", and words that do not parse
// are "text". Content holding just an image is kept as a structured payload.
TEST(GenericMcpArtifacts, PayloadCountsAndPrimaryFile) {
  struct Case {
    std::string what;
    Json result;
    Json summary;  // without semantic_preview
    std::string primary_path;
    // Arrays go to results.ndjson, one value per line with no newline at the end; other payloads
    // go to result.json with an indent of 2. Payloads that are not structured are wrapped in an
    // object that names their kind.
    std::string primary;
  };
  // A count may be a whole number or a string of one, but not negative and not a float. In the
  // fall-through row "-7", -7 and 3.0 are passed over and "+7" gives 7; the total 1e2 is a float,
  // so the total takes the returned 7. With 5 successes and 2 failures the total is 7. A
  // next_cursor means more even when empty, and a has_more that is no boolean is ignored. Two
  // output paths allow file follow-ups and count as two handles.
  const Case cases[] = {
      {"structuredContent null wins over content",
       {{"structuredContent", nullptr}, {"content", {{{"type", "text"}, {"text", "[1]"}}}}},
       {{"primary_payload_kind", "none"}, {"files_followup_allowed", false}, {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"primary_payload_kind\": \"none\",\n  \"value\": null\n}"},
      {"structured_content", {{"structured_content", {{"count", 4}}}},
       {{"primary_payload_kind", "structured"}, {"returned_count", 4}, {"total_count", 4}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"count\": 4\n}"},
      {"a JSON array in text", text_result(" [1,2,3] "),
       {{"primary_payload_kind", "structured"}, {"returned_count", 3}, {"total_count", 3}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "primary/results.ndjson", "1\n2\n3"},
      {"text that is no JSON", text_result("  plain words "),
       {{"primary_payload_kind", "text"}, {"files_followup_allowed", false}, {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"primary_payload_kind\": \"text\",\n  \"text\": \"plain words\"\n}"},
      {"a number in text", text_result("42"),
       {{"primary_payload_kind", "text_preview"}, {"files_followup_allowed", false}, {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"primary_payload_kind\": \"text_preview\",\n  \"value\": 42\n}"},
      {"a blank first text item",
       {{"content", {{{"type", "text"}, {"text", "  "}}, {{"type", "text"}, {"text", "{\"count\":\" 7 \"}"}}}}},
       {{"primary_payload_kind", "structured"}, {"returned_count", 7}, {"total_count", 7}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"count\": \" 7 \"\n}"},
      {"image-only content is its own payload", {{"content", {{{"type", "image"}, {"data", "AA"}}}}},
       {{"primary_payload_kind", "structured"}, {"files_followup_allowed", false}, {"path_handles_count", 0}},
       "primary/result.json", "{\n  \"content\": [\n    {\n      \"data\": \"AA\",\n      \"type\": \"image\"\n    }\n  ]\n}"},
      {"counts that are no counts fall through",
       text_result(R"({"returned_count":"-7","count":-7,"success_count":3.0,"matched_count":"+7","total":1e2})"),
       {{"primary_payload_kind", "structured"}, {"returned_count", 7}, {"total_count", 7}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "", ""},
      {"success plus failed", {{"structuredContent", {{"success_count", 5}, {"failed", 2}}}},
       {{"primary_payload_kind", "structured"}, {"returned_count", 5}, {"total_count", 7}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "", ""},
      {"an empty cursor means more", {{"structuredContent", {{"next_cursor", ""}, {"has_more", "yes"}}}},
       {{"primary_payload_kind", "structured"}, {"has_more", true}, {"files_followup_allowed", false}, {"path_handles_count", 0}},
       "", ""},
      {"page_meta says no more", {{"structuredContent", {{"page_meta", {{"has_more", false}, {"total", "12"}}}}}},
       {{"primary_payload_kind", "structured"}, {"total_count", 12}, {"has_more", false}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "", ""},
      {"output paths allow files", {{"structuredContent", Json::object()}, {"output_paths", {"/a", "/b"}}},
       {{"primary_payload_kind", "structured"}, {"files_followup_allowed", true}, {"path_handles_count", 2}}, "", ""},
      {"an empty array", {{"structuredContent", Json::array()}},
       {{"primary_payload_kind", "structured"}, {"returned_count", 0}, {"total_count", 0}, {"files_followup_allowed", false},
        {"path_handles_count", 0}},
       "primary/results.ndjson", ""},
  };
  for (const auto& c : cases) {
    auto artifacts = build_generic_mcp_followup_artifacts("mcp_x__y", c.result);
    Json summary = artifacts.direct_result_summary.to_json();
    // The preview has a test of its own. The rest is compared as a whole object, so a field that
    // should be absent, such as has_more, fails the case if it appears.
    summary.erase("semantic_preview");
    EXPECT_EQ(summary, c.summary) << c.what;
    // The three are the primary file, manifest.json and summary.md.
    ASSERT_EQ(artifacts.bundle_blueprint.files.size(), 3u);
    // An empty path skips the file checks for cases that are about the summary.
    if (c.primary_path.empty()) continue;
    EXPECT_EQ(artifacts.bundle_blueprint.manifest.primary_file_path, c.primary_path) << c.what;
    EXPECT_EQ(file_named(artifacts, c.primary_path), c.primary) << c.what;
  }
}

// A text nested past the reader's limit is kept as text; one at the limit is
// read, and its file written past the indented depth compact. Either way the
// files stay near the size of the text the server sent.
TEST(GenericMcpArtifacts, DeeplyNestedTextsGiveFilesNearTheirSize) {
  std::string objects;
  // Each level opens with the five bytes {"a": and closes with one brace, which lets the third
  // case below cut out an exact number of levels.
  for (int i = 0; i < 20'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(20'000, '}');
  struct Case {
    std::string what;
    std::string text;
    std::string kind;
  };
  // The last text takes 448 openings of 5 bytes, the value 1 and 448 closing braces, which is
  // valid JSON of exactly that depth. The first two go far past the limit and must survive as
  // plain text.
  const std::vector<Case> cases = {
      {"arrays 200,000 deep", std::string(200'000, '[') + std::string(200'000, ']'), "text"},
      {"objects 20,000 deep", objects, "text"},
      {"objects at the depth limit", objects.substr(0, 448 * 5) + "1" + std::string(448, '}'), "structured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json result = text_result(c.text);  // the artifacts read it in place
    const auto artifacts = build_generic_mcp_followup_artifacts("mcp_x__y", result);
    EXPECT_EQ(artifacts.direct_result_summary.to_json()["primary_payload_kind"], c.kind);
    std::size_t bytes = 0;
    for (const auto& file : artifacts.bundle_blueprint.files) bytes += written(file.content).size();
    // Indentation grows with depth: 448 levels indented by 2 would need about 400,000 spaces for a
    // text of 2689 bytes. The bound allows 13,570 here, so a fully indented file fails. The fixed
    // 8192 leaves room for the manifest and the summary.
    EXPECT_LT(bytes, 2 * c.text.size() + 8192);
    if (c.kind == "text") {
      const std::string kept = infra::json_dump(Json{{"primary_payload_kind", "text"}, {"text", c.text}}, 2);
      // The strings are compared inside EXPECT_TRUE so that a failure prints the short message and
      // not two texts of 100,000 characters or more.
      EXPECT_TRUE(file_named(artifacts, "primary/result.json") == kept) << "the text as the server sent it";
    }
  }
}

TEST(GenericMcpArtifacts, ThePreviewIsBounded) {
  // Ten fields against a limit of eight. status and results are kept first although they come last
  // by name, then a to f fill the other six places, and g and h are reported as 2 truncated
  // fields.
  Json wide = Json::object();
  for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h"}) wide[key] = 1;
  wide["status"] = "ok";
  wide["results"] = Json::array({1, 2});
  EXPECT_EQ(compact_for_preview(wide, 2), (Json{{"status", "ok"}, {"results", {1, 2}}, {"a", 1}, {"b", 1}, {"c", 1},
                                                {"d", 1}, {"e", 1}, {"f", 1}, {"_truncated_fields", 2}}));

  Json rows = Json::array();
  // Four of the six rows stay, followed by an entry that counts the other 2. With a depth of 2 the
  // array and its rows use up both levels, so tags shrinks to its type and count, while the
  // results list one level higher in the object above is still shown.
  for (int n = 0; n < 6; ++n) rows.push_back({{"id", n}, {"tags", {"x", "y"}}});
  EXPECT_EQ(compact_for_preview(rows, 2),
            (Json{{{"id", 0}, {"tags", {{"count", 2}, {"type", "array"}}}},
                  {{"id", 1}, {"tags", {{"count", 2}, {"type", "array"}}}},
                  {{"id", 2}, {"tags", {{"count", 2}, {"type", "array"}}}},
                  {{"id", 3}, {"tags", {{"count", 2}, {"type", "array"}}}},
                  {{"_truncated_items", 2}}}));

  // Strings are cut at 260 characters and the ellipsis is added on top of that.
  const std::string long_text(300, 'z');
  EXPECT_EQ(compact_for_preview(Json{{"note", long_text}}, 2)["note"], std::string(260, 'z') + "…");
  // The limit counts characters, not bytes, so no three-byte character is split. A text of exactly
  // the limit gets no ellipsis.
  EXPECT_EQ(truncate_chars("日本語", 2), "日本…");
  EXPECT_EQ(truncate_chars("日本", 2), "日本");
}

TEST(GenericMcpArtifacts, ManifestAndSummaryGoldens) {
  const auto dir = test::source_dir() / "tests" / "tools" / "followup_bundle" / "golden";
  Json rows = Json::array();
  for (int n = 1; n <= 3; ++n) rows.push_back({{"id", n}, {"title", "Row " + std::to_string(n)}});
  // The total of 9 differs from the 3 rows at hand and has_more is set, so the goldens cover a
  // partial result.
  const Json rows_result{{"structuredContent", {{"results", rows}, {"total_count", 9}, {"has_more", true}}}};
  const Json text_only = text_result("The server says hello.");
  for (const auto& [name, result] : {std::pair{"rows", rows_result}, {"text", text_only}}) {
    auto artifacts = build_generic_mcp_followup_artifacts("mcp_docs__search", result);
    const std::string manifest = file_named(artifacts, "manifest.json");
    const std::string summary = file_named(artifacts, "summary.md");
    // An update run writes both files before the comparisons read them, so it cannot fail on a
    // difference.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
      test::write_text(dir / (std::string(name) + "_manifest.json"), manifest);
      test::write_text(dir / (std::string(name) + "_summary.md"), summary);
    }
    EXPECT_EQ(manifest, test::read_text(dir / (std::string(name) + "_manifest.json"))) << name;
    EXPECT_EQ(summary, test::read_text(dir / (std::string(name) + "_summary.md"))) << name;
  }
}

}  // namespace
}  // namespace ostrel::tools::followup_bundle_mcp
