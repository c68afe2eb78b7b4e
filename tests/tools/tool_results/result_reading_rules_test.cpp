// The pure rules around a stored result: source characteristics, follow-up
// handle ranking, follow-up contract and preview keys, and the primary
// payload taken out of an MCP-style result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/session_state.hpp"
#include "tools/tool_results/followup_contract.hpp"
#include "tools/tool_results/followup_handles.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/tool_results/source_characteristics.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Kind = McpPrimaryPayloadKind;
using Quality = ToolResultSourceQuality;
using Shape = ToolResultRawShape;
using Source = ToolResultRawSource;

using ::ostrel::test::j;

TEST(SourceCharacteristics, FollowSourceKindAndShape) {
  struct Case {
    Source source;
    Kind kind;
    const char* value;
    Shape shape;
    Quality quality;
    bool pointer;
  };
  // For wire_result the value decides and the given kind has no effect: an object whose only
  // member is a text_preview string counts as text, a further member makes it mixed, and a preview
  // that is a number makes it ordinary JSON. For primary_payload the quality follows the kind
  // while the shape still follows the value, so {"a": 1} with kind text is structured in shape but
  // only exact_text in quality.
  for (const auto& c : std::vector<Case>{
           {Source::wire_result, Kind::structured, R"("text")", Shape::text_blob, Quality::exact_text, false},
           {Source::wire_result, Kind::none, R"({"text_preview": "t"})", Shape::text_blob, Quality::exact_text, false},
           {Source::wire_result, Kind::none, R"({"text_preview": "t", "n": 1})", Shape::mixed,
            Quality::exact_structured, true},
           {Source::wire_result, Kind::text, R"({"text_preview": 3})", Shape::structured_json,
            Quality::exact_structured, true},
           {Source::primary_payload, Kind::text, R"({"a": 1})", Shape::structured_json, Quality::exact_text, false},
           {Source::primary_payload, Kind::text_preview, R"("t")", Shape::text_blob, Quality::derived_summary, false},
           {Source::primary_payload, Kind::none, "null", Shape::structured_json, Quality::unknown, false},
           {Source::primary_payload, Kind::structured, R"("t")", Shape::text_blob, Quality::exact_structured, false},
           {Source::primary_payload, Kind::structured, "[1]", Shape::structured_json, Quality::exact_structured,
            true},
       }) {
    const auto traits = resolve_source_characteristics(c.source, j(c.value), c.kind);
    EXPECT_EQ(traits.raw_shape, c.shape) << c.value;
    EXPECT_EQ(traits.raw_source_quality, c.quality) << c.value;
    EXPECT_EQ(traits.preferred_read_quality, c.quality) << c.value;
    // A pointer needs both structured quality and a value that is not plain text. The payload "t"
    // of kind structured has the quality but no members to point into, so it gets none.
    EXPECT_EQ(traits.json_pointer_supported, c.pointer) << c.value;
    // The read mode follows from the pointer flag, so a source that cannot take a pointer is read
    // by character excerpt.
    EXPECT_EQ(traits.preferred_read_mode, c.pointer ? ToolResultReadMode::json_pointer : ToolResultReadMode::char_excerpt)
        << c.value;
    EXPECT_EQ(traits.preferred_read_source, c.source);
    EXPECT_EQ(traits.primary_payload_kind, c.kind);
  }
}

TEST(FollowupHandles, CandidatesAndRanks) {
  // The bare names @cwd, @skill and @session lead to no particular file, and a path without the @
  // is no handle. Trimming comes first, so spaces around " @skill " do not let it through.
  for (const char* not_candidate : {"", "  ", "@cwd", " @skill ", "@session", "notes.md"}) {
    EXPECT_FALSE(exact_followup_handle_candidate(not_candidate)) << not_candidate;
  }
  EXPECT_EQ(exact_followup_handle_candidate(" @session/a.md "), "@session/a.md");
  EXPECT_EQ(exact_followup_handle_candidate("@tool:abc"), "@tool:abc");

  struct Case {
    const char* text;
    int content;
    int scope;
  };
  // Lower numbers are better. Content goes by how the name looks: NDJSON rows get 0, also when
  // only a folder is called results_ndjson; Markdown and the :file_path ending get 1; the empty
  // text gets 7 and so comes last. Scope goes by the start: @session/ is 0, @upload: and
  // @persistent: are 1, @tool: is 2, other paths are 3 and the rest 4. Letter case is ignored for
  // the .MD ending but not for the prefix, so @Session/a.md falls to scope 3.
  for (const auto& c : std::vector<Case>{{"@session/out/rows.ndjson", 0, 0},
                                         {"@session/x/results_ndjson/a.json", 0, 0},
                                         {"@session/NOTES.MD", 1, 0},
                                         {"@upload:u1/a.md", 1, 1},
                                         {"@persistent:p/doc:file_path", 1, 1},
                                         {"@Session/a.md", 1, 3},
                                         {"@tool:abc", 5, 2},
                                         {"@tool:abc/data.json", 4, 2},
                                         {"a/b/search_trace.json", 3, 3},
                                         {"a/bundle_dir/x.json", 5, 3},
                                         {"a/image_ref", 2, 3},
                                         {"", 7, 4},
                                         {"plain", 5, 4}}) {
    EXPECT_EQ(followup_handle_content_priority(c.text), c.content) << c.text;
    EXPECT_EQ(exact_followup_handle_scope_priority(c.text), c.scope) << c.text;
  }
  // Trailing slashes do not hide a directory. A file extension, or the :file_path ending, marks a
  // file instead.
  EXPECT_TRUE(looks_like_directory_like_handle("a/folder///"));
  EXPECT_FALSE(looks_like_directory_like_handle("a/file.txt"));
  EXPECT_FALSE(looks_like_directory_like_handle("doc:file_path"));
}

TEST(FollowupHandles, DisplayRefTakesTheBestRankedCandidate) {
  runtime::SessionState session;
  session.session_dir = "/sessions/s1";
  struct Case {
    std::vector<std::string> outputs, handles, result_paths;
    std::optional<std::string> expected;
  };
  // Rows beat Markdown, and between two Markdown files the session's own beats the upload. When
  // both ranks tie, the shortest name wins, here also the first in alphabetical order, although it
  // is listed last. Result paths are candidates too, as the fifth case shows, and when nothing
  // qualifies there is no ref at all.
  const std::vector<Case> cases = {
      {{}, {"@upload:u/a.md", "@session/b.md", "@session/rows.ndjson"}, {}, "@session/rows.ndjson"},
      {{}, {"@upload:u/a.md", "@session/b.md"}, {}, "@session/b.md"},
      {{}, {"@session/bb.md", "@session/ab.md", "@session/a.md"}, {}, "@session/a.md"},
      {{"/sessions/s1/out/report.md"}, {"@cwd"}, {}, "@session/out/report.md"},
      {{"/elsewhere/report.md"}, {}, {"/sessions/s1/out/r.csv"}, "@session/out/r.csv"},
      {{"/elsewhere/report.md"}, {"@session", "x.md"}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_display_ref(session, c.outputs, c.handles, c.result_paths), c.expected)
        << (c.expected ? *c.expected : "none");
  }
}

TEST(FollowupContract, KeySetsAndTheSummaryTest) {
  // No key here may belong to both sets: compaction drops preview keys early but holds on to
  // contract keys, so an overlap would leave a key's fate unclear.
  for (const char* key : {"has_more", "follow_up", "image_refs", "process_id", "stdin_open", "first_image_ref",
                          "remaining_count", "ready_image_refs", "continuation_state_id", "image_analysis_policy"}) {
    EXPECT_TRUE(protocol_receipt_contract_key(key)) << key;
    EXPECT_FALSE(protocol_receipt_preview_key(key)) << key;
  }
  // The match is exact, without trimming or folding of case. The key text_preview is in neither
  // set, as the loop after next confirms.
  for (const char* key : {"HAS_MORE", " has_more", "text_preview"}) EXPECT_FALSE(protocol_receipt_contract_key(key));
  // Anything ending in _sample is a preview, even the bare ending, so image_refs_sample is one
  // although image_refs belongs to the contract. The name sample lacks the underscore and does not
  // count.
  for (const char* key : {"image_refs_sample", "_sample", "snippet", "top_urls", "command_preview", "sections"})
    EXPECT_TRUE(protocol_receipt_preview_key(key)) << key;
  for (const char* key : {"text_preview", "sample", "snippets"}) EXPECT_FALSE(protocol_receipt_preview_key(key)) << key;

  // An empty contract object carries nothing and does not count. A contract key at the top does,
  // even with the value false, because its presence is what matters. The contract must be an
  // object, and has_more as a mere string or array element is no key.
  EXPECT_FALSE(tool_result_summary_has_followup_contract(j(R"({"followup_contract": {}})")));
  EXPECT_TRUE(tool_result_summary_has_followup_contract(j(R"({"followup_contract": {}, "has_more": false})")));
  EXPECT_TRUE(tool_result_summary_has_followup_contract(j(R"({"followup_contract": {"x": 1}})")));
  EXPECT_FALSE(tool_result_summary_has_followup_contract(j(R"({"followup_contract": [1], "n": 1})")));
  EXPECT_FALSE(tool_result_summary_has_followup_contract(j(R"("has_more")")));
  EXPECT_FALSE(tool_result_summary_has_followup_contract(j(R"(["has_more"])")));
}

TEST(McpPrimaryPayload, StructuredContentThenParsedTextThenJoinedText) {
  struct Case {
    const char* result;
    Kind kind;
    std::optional<Json> payload;
    std::uint64_t chars;
    std::optional<std::string> failure;
  };
  // Structured content comes first, and a string in it that holds a JSON container is opened one
  // level: the inner "{}" stays text, as does the broken "{no". A null there counts as absent. Of
  // the texts "{bad" and " 42 " the one that parses is taken, trimmed to 2 characters.
  const std::vector<Case> cases = {
      {R"({"structuredContent": {"a": " [1, {\"b\": \"{}\"}]", "t": "{no"}, "content": [{"text": "x"}]})",
       Kind::structured, j(R"({"a": [1, {"b": "{}"}], "t": "{no"})"), 0, std::nullopt},
      {R"({"structuredContent": null, "content": [{"text": "{bad"}, {"text": " 42 "}]})", Kind::structured, j("42"),
       2, std::nullopt},
      {R"({"content": [{"text": "日本"}, {"type": "image"}, {"text": "  "}, {"text": "\"{\\\"a"}]})", Kind::text,
       Json("日本\n[image]\n\"{\\\"a"), 14, std::string("mixed_content")},
      // Beside other parts a JSON text is one text among them; each part says what the model can name or fetch.
      {R"({"content": [{"type": "text", "text": "{\"n\": 1}"},
                      {"type": "image", "mimeType": "image/png", "image_ref": "@image:mcp-c1-1"},
                      {"type": "image", "mimeType": "image/tiff", "image_error": "Unsupported"},
                      {"type": "resource_link", "uri": "demo://a", "name": "A", "description": "first"},
                      {"type": "resource", "resource": {"uri": "demo://t", "mimeType": "text/plain", "text": "body"}},
                      {"type": "resource", "resource": {"uri": "demo://b", "blob": "AAAA"}},
                      {"type": "widget"}]})",
       Kind::text,
       Json("{\"n\": 1}\n[image (image/png) stored as @image:mcp-c1-1]\n[image (image/tiff) not stored: Unsupported]\n"
            "[resource link] A <demo://a>: first\n[resource] <demo://t> (text/plain)\nbody\n"
            "[resource] <demo://b>: binary, 4 base64 characters"),
       221, std::string("mixed_content")},
      {R"({"content": [{"text": "\"{\\\"a"}]})", Kind::text, Json("\"{\\\"a"), 5,
       std::string("embedded_container_parse_failed")},
      {R"({"content": [{"text": "[oops"}]})", Kind::text, Json("[oops"), 5, std::string("container_parse_failed")},
      {R"({"content": [{"text": " "}]})", Kind::none, std::nullopt, 0, std::nullopt},
      {R"({"rows": []})", Kind::none, std::nullopt, 0, std::nullopt},
      {R"("text")", Kind::none, std::nullopt, 0, std::nullopt},
  };
  // The count adds up the parts without the line breaks that join them: 2 for the two Japanese
  // characters, 7 for [image] and 5 for the last text make 14, and the blank text is skipped. In
  // the long case 8 + 45 + 44 + 35 + 39 + 50 gives 221, where the 39 includes the break inside the
  // text resource; the widget adds nothing.
  for (const auto& c : cases) {
    const auto got = mcp::extract_mcp_primary_payload_details(j(c.result));
    EXPECT_EQ(got.kind, c.kind) << c.result;
    // Compares optionals, so having no payload stays distinct from a payload that is JSON null.
    EXPECT_EQ(got.payload, c.payload) << c.result;
    EXPECT_EQ(got.source_chars, c.chars) << c.result;
    // The reason tells three situations apart: several parts joined into one text, a text that
    // starts like a container but does not parse, and a quoted text with such a broken container
    // inside. Plain absence of content is no failure.
    EXPECT_EQ(got.parse_failure, c.failure) << c.result;
  }
}

}  // namespace
}  // namespace ostrel::tools
