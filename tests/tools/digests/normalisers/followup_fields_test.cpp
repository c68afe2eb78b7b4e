// Follow-up fields that survive condensing, and the bounded compaction of values.
#include <gtest/gtest.h>

#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

Json handles(std::initializer_list<Json> items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item);
  return Json{{"path_handles", list}};
}
Json handle(std::string_view text) { return Json{{"handle", text}}; }

TEST(DisplayRef, BestRankedHandle) {
  struct Case {
    std::string what;
    Json result;
    std::optional<std::string> display;
  };
  const std::vector<Case> cases = {
      {"bare handles and names without a slash", handles({handle("@session"), handle("@cwd"), handle("notes.md")}),
       std::nullopt},
      {"plain strings are not considered", handles({"@session/a.md"}), std::nullopt},
      {"tool handle without a slash accepted", handles({handle(" @tool:r1 ")}), "@tool:r1"},
      {"rows before documents before folders",
       handles({handle("@session/bundle"), handle("@session/page.md"), handle("@tool:r1/results.ndjson")}),
       "@tool:r1/results.ndjson"},
      {"same content rank: session scope first", handles({handle("@upload:u/a.md"), handle("@session/b/long/a.md")}),
       "@session/b/long/a.md"},
      {"same ranks: shorter, then byte order", handles({handle("@session/bb.txt"), handle("@session/ab.txt"),
                                                        handle("@session/abc.txt")}),
       "@session/ab.txt"},
      {"json after other files, trace later", handles({handle("@session/s/search_trace.json"),
                                                       handle("@session/data.json"), handle("@session/chart.png")}),
       "@session/chart.png"},
      {"not an array", Json{{"path_handles", "@session/a.md"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(display_ref_from_result_or_legacy(c.result), c.display) << c.what;
}

TEST(CompactFollowupFields, ReadPlanOnlyWhenAskedAndWellFormed) {
  const std::string long_source(200, 's');
  struct Case {
    std::string what;
    Json result;
    bool with_plan;
    Json target;
  };
  const std::vector<Case> cases = {
      {"no plan asked", Json{{"recovery_entry_ref", " r1 "}, {"exact_read_plan", {{"source", "wire_result"}}}}, false,
       Json{{"recovery_entry_ref", "r1"}}},
      {"plan compacted", Json{{"exact_read_plan", {{"source", long_source}, {"json_pointer", " /results "},
                                                   {"array_limit", "20"}, {"char_limit", -1}, {"artifact_ref", "tr_1"}}}},
       true, Json{{"exact_read_plan", {{"source", std::string(160, 's') + "..."}, {"json_pointer", "/results"},
                                       {"array_limit", 20}}}}},
      {"non-object plan does not fall back", Json{{"exact_read_plan", "x"}, {"preferred_read_request", {{"source", "w"}}}},
       true, Json::object()},
      {"preferred read request", Json{{"preferred_read_request", {{"char_limit", 4000}}}}, true,
       Json{{"exact_read_plan", {{"char_limit", 4000}}}}},
      {"plan with only an artifact", Json{{"exact_read_plan", {{"artifact_ref", "tr_1"}}}}, true, Json::object()},
  };
  for (const auto& c : cases) {
    Json target = Json::object();
    insert_compact_followup_fields(target, c.result, c.with_plan);
    EXPECT_EQ(target, c.target) << c.what;
  }
  Json target{{"display_ref", "old"}};
  insert_compact_followup_fields(target, handles({handle("@session/new.md")}), false);
  EXPECT_EQ(target["display_ref"], "@session/new.md");
}

TEST(GenericMcpFollowupFields, DirectSummaryWithPreviewOfThePayload) {
  const Json as_text{{"content", {{{"type", "text"}, {"text", R"({"data":{"count":"3"},"has_more":true,"status":"done"})"}}}}};
  auto fields = build_generic_mcp_followup_fields(as_text);
  EXPECT_EQ(fields["semantic_preview"]["status"], "done") << "the preview of the payload";
  fields.erase("semantic_preview");
  // "count" below "data" is no count path; the counts stay absent.
  EXPECT_EQ(fields, (Json{{"primary_payload_kind", "structured"},
                          {"has_more", true},
                          {"files_followup_allowed", false},
                          {"path_handles_count", 0}}));
  const Json nothing_to_show{{"structuredContent", Json::object()}, {"files_followup_allowed", true}};
  const auto empty = build_generic_mcp_followup_fields(nothing_to_show);
  EXPECT_EQ(empty["semantic_preview"], Json::object());
  EXPECT_EQ(empty["files_followup_allowed"], true);
}

using ::ostrel::test::repeat;

TEST(CompactValue, BoundsTextsArraysAndObjects) {
  for (std::string_view unit : {"a", "\xE5\xA4\xAA", "\xF0\x9F\x8C\x9E"}) {
    EXPECT_EQ(compact_value_for_context(Json(repeat(unit, 300)), 0), repeat(unit, 260) + "...") << unit;
    EXPECT_EQ(compact_value_for_context(Json(repeat(unit, 260)), 3), repeat(unit, 260)) << unit;
  }
  EXPECT_EQ(compact_value_for_context(Json("   ten chars\n"), 1), "ten chars");
  for (const Json& scalar : {Json(nullptr), Json(true), Json(-2.5), Json(7)})
    EXPECT_EQ(compact_value_for_context(scalar, 0), scalar);

  const Json ten = Json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(compact_value_for_context(ten, 2), (Json::array({0, 1, 2, 3, 4, 5, Json{{"_truncated_items", 4}}})));
  EXPECT_EQ(compact_value_for_context(ten, 0), (Json{{"type", "array"}, {"count", 10}}));
  EXPECT_EQ(compact_value_for_context(Json::array(), 1), Json::array());
  EXPECT_EQ(compact_value_for_context(Json::object(), 1), Json::object());

  Json wide = Json::object();
  for (char key = 'l'; key >= 'a'; --key) wide[std::string(1, key)] = key == 'a' ? Json{{"x", 1}} : Json(ten);
  wide["b"] = "  b ";
  Json expected{{"a", {{"type", "object"}, {"count", 1}}}, {"b", "b"}, {"_truncated_fields", 4}};
  for (char key = 'c'; key <= 'h'; ++key) expected[std::string(1, key)] = Json{{"type", "array"}, {"count", 10}};
  EXPECT_EQ(compact_value_for_context(wide, 1), expected);

  const Json nested{{"rows", {{{"title", repeat("t", 270)}, {"tags", {1, 2}}}}}};
  EXPECT_EQ(compact_value_for_context(nested, 2),
            (Json{{"rows", {{{"type", "object"}, {"count", 2}}}}}));
  EXPECT_EQ(compact_value_for_context(nested, 3),
            (Json{{"rows", {{{"tags", {{"type", "array"}, {"count", 2}}}, {"title", repeat("t", 260) + "..."}}}}}));
}

}  // namespace
}  // namespace ostrel::tools
