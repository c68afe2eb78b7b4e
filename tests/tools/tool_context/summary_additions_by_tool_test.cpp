// The fields one tool family adds to a result summary: which family a name
// picks, the Python run's bookkeeping, images analyses and MCP follow-ups.
#include <gtest/gtest.h>

#include "tools/tool_context/result_summary.hpp"
#include "tools/tool_context/summary_additions_by_tool.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Starts from an empty object, so what comes back is exactly what the family added and an empty
// object means that no family applied.
Json family_fields(std::string_view tool, const Json& arguments, const Json& result) {
  Json summary = Json::object();
  add_tool_family_summary_fields(summary, tool, arguments, result);
  return summary;
}

// Names are matched as the call gave them, with different tolerance per family. Python ignores
// case but not surrounding blanks; web_fetch may have blanks around it; fetch is refused in
// capitals. An MCP tool whose own name is python belongs to the MCP family.
TEST(SummaryFamilies, TheRawNameChoosesTheFamily) {
  const Json python_result{{"total_outputs", 2}};
  const Json fetch_result{{"cached", true}};
  struct Case {
    std::string tool;
    // Points at one of the two results above, which are declared first and so outlive the cases.
    const Json* result;
    bool adds;
  };
  const std::vector<Case> cases = {
      {"python", &python_result, true},      {"PyThOn", &python_result, true},
      {" python", &python_result, false},    {"python ", &python_result, false},
      {"web_fetch", &fetch_result, true},    {" web_fetch ", &fetch_result, true},
      {"fetch", &fetch_result, true},        {"FETCH", &fetch_result, false},
      {"mcp_x__python", &python_result, true},  // MCP family: follow-up fields, not the Python ones
  };
  for (const auto& c : cases) {
    const auto fields = family_fields(c.tool, Json(), *c.result);
    EXPECT_EQ(!fields.empty(), c.adds) << c.tool;
    // The MCP row does add fields, so a check for emptiness could not tell the families apart. The
    // absence of outputs, a Python field, does.
    EXPECT_FALSE(c.tool.starts_with("mcp_") && fields.contains("outputs")) << c.tool;
  }
}

// The counts come from the numbers and lists in the result, and a value that cannot be worked out
// is left out of the additions, not written as null or zero.
TEST(PythonSummaryAdditions, CountsOutputsImagesAndKinds) {
  // References are trimmed and blank ones dropped, so the three entries give two images, and 3
  // outputs - 2 images = 1 other output. The references also bring in the visuals flag, the first
  // reference and the policy.
  const auto images = build_python_result_summary_additions(Json{{"total_outputs", 3}, {"image_refs", {"@a", " ", "@b "}}});
  EXPECT_EQ(images, (Json{{"outputs", 3},
                          {"total_outputs", 3},
                          {"image_outputs", 2},
                          {"non_image_outputs", 1},
                          {"generated_visuals", true},
                          {"image_refs", {"@a", "@b"}},
                          {"first_image_ref", "@a"},
                          {"image_analysis_policy",
                           {{"mode", "explicit_visual_inspection_only"},
                            {"preview_preferred", true},
                            {"follow_up",
                             "Show generated visuals inline by default. Reuse the same @image refs only when the user "
                             "explicitly asks for visual inspection."}}}}));
  // The text is already compared above; the size in bytes pins its length apart from the way the
  // literal is split.
  EXPECT_EQ(images["image_analysis_policy"]["follow_up"].get<std::string>().size(), 126u);

  // A count given as text is not read; distinct paths of both lists count once each.
  const auto paths = build_python_result_summary_additions(
      Json{{"total_outputs", "3"},
           {"output_paths", {" out/a.csv", "out/plot.png"}},
           {"result_files", {{"plot", "out/plot.png"}, {"table", "out/a.csv "}, {"notes", "out/n.md"}, {"none", 4}}}});
  // The trimmed paths are out/a.csv, out/plot.png and out/n.md, so the total is 3; the number 4 is
  // no path. With no image count or references, all three count as non-image outputs, the picture
  // too. The kinds are the keys of result_files in sorted order, without plot, whose path is a
  // .png, and without none, which has no path.
  EXPECT_EQ(paths, (Json{{"outputs", 3}, {"total_outputs", 3}, {"non_image_outputs", 3},
                         {"non_image_kinds", {"notes", "table"}}}));

  // Five images out of two outputs would leave -3 others, so non_image_outputs is left out and
  // both given counts stand. An image count without references adds neither the visuals flag nor a
  // policy.
  const auto more_images = build_python_result_summary_additions(Json{{"image_outputs", 5}, {"total_outputs", 2}});
  EXPECT_EQ(more_images, (Json{{"outputs", 2}, {"total_outputs", 2}, {"image_outputs", 5}}));

  // Members the result already has take precedence over derived ones. The given kinds are trimmed
  // and cleared of blanks, leaving csv, and table is not added from result_files. The empty policy
  // object is passed on unchanged. The single path makes the total 1.
  const auto own = build_python_result_summary_additions(
      Json{{"non_image_kinds", {" csv ", ""}}, {"result_files", {{"table", "a.csv"}}}, {"image_analysis_policy", Json::object()}});
  EXPECT_EQ(own, (Json{{"outputs", 1}, {"total_outputs", 1}, {"non_image_outputs", 1}, {"non_image_kinds", {"csv"}},
                       {"image_analysis_policy", Json::object()}}));
  // Zero outputs give an empty object and not a row of zeros, so such a run adds nothing to the
  // summary.
  EXPECT_EQ(build_python_result_summary_additions(Json{{"total_outputs", 0}}), Json::object());
}

// The family fields are computed from the result first and merged after: non_image_outputs is 2,
// from the result's total, although the summary keeps its own 9 for outputs.
TEST(SummaryFamilies, ExistingKeysWinOverFamilyFields) {
  Json summary{{"outputs", 9}};
  add_tool_family_summary_fields(summary, "python", Json(), Json{{"total_outputs", 2}});
  EXPECT_EQ(summary, (Json{{"non_image_outputs", 2}, {"outputs", 9}, {"total_outputs", 2}}));
}

// The action is trimmed and compared without case. It comes from the arguments, or from the result
// when the arguments have none.
TEST(ImagesSummaryAdditions, OnlyAnAnalysisAddsItsState) {
  // No remaining_count: no batch; every member is written, null when absent.
  const Json result{{"status", "ok"}, {"images_analyzed", 3}, {"batch_index", 0}, {"batch_count", 2},
                    {"has_more", true}, {"warnings", Json::array()}, {"unrelated", 1}};
  // These seven members are absent from both results below, so both expected values start from
  // them.
  const Json nulls{{"analysis_excerpt", nullptr}, {"scope_kind", nullptr}, {"selection_reason", nullptr},
                   {"continuation_state_id", nullptr}, {"batch", nullptr}, {"estimated_batches_remaining", nullptr},
                   {"follow_up", nullptr}};
  Json expected = nulls;
  // Laid over the nulls, this gives 11 members in all. The batch numbers and has_more do not
  // appear as members of their own, and unrelated is dropped.
  expected.update(Json{{"action", "analyze"}, {"status", "ok"}, {"images_analyzed", 3}, {"warnings", Json::array()}});
  EXPECT_EQ(family_fields("Images", Json{{"action", " Analyze "}}, result), expected);
  // The result is the same analysis as before, so it is the action in the call that keeps its
  // state out.
  EXPECT_EQ(family_fields("images", Json{{"action", "list"}}, result), Json::object());
  Json bare = nulls;
  bare.update(Json{{"action", "analyze"}, {"status", "ok"}, {"images_analyzed", nullptr}, {"warnings", Json::array()}});
  // With null arguments the result's own action is used. A missing status becomes ok and missing
  // warnings an empty list, while the missing image count stays null.
  EXPECT_EQ(family_fields("images", Json(), Json{{"action", "analyze"}}), bare);
}

// Uses build_result_summary, where a recognised shape is summarised by that shape and the
// follow-up fields are left for the rest. The generic result has items and counts but no search
// rows.
TEST(McpSummaryAdditions, OnlyUnrecognisedResultsGetFollowUpFields) {
  const Json generic{{"structuredContent", {{"status", "ok"}, {"items", {1, 2}}, {"returned_count", 2}, {"total", 9}}}};
  const auto summary = build_result_summary("mcp_misc__list", Json(), generic);
  ASSERT_TRUE(summary);
  EXPECT_EQ((*summary)["primary_payload_kind"], "structured");
  EXPECT_EQ((*summary)["returned_count"], 2);
  // The source calls this number total; the summary carries it under total_count.
  EXPECT_EQ((*summary)["total_count"], 9);

  // One row with a title and a url is enough to be taken for a search, so the summary has a row
  // count and no primary_payload_kind.
  const Json search{{"structuredContent", {{"results", {{{"title", "T"}, {"url", "https://a"}}}}}}};
  const auto searched = build_result_summary("mcp_web__search", Json{{"query", "q"}}, search);
  ASSERT_TRUE(searched);
  EXPECT_FALSE(searched->contains("primary_payload_kind"));
  EXPECT_EQ((*searched)["row_count"], 1);
}

}  // namespace
}  // namespace ostrel::tools
