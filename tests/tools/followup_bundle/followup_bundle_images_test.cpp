// The images analyze views: the action rule, the direct summary with its
// batch and excerpt, and the bundle representation (primary body, the
// continuation state, counts, summary lines) against golden files.
#include "tools/followup_bundle/followup_bundle_images.hpp"

#include <gtest/gtest.h>

#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::followup_bundle_images {
namespace {

using infra::Json;

// Checks when an images result counts as an analysis and what is then derived from it.
// resolve_images_action gives the verdict from the call's input and the result, and both builders
// must return a value exactly when it says yes. The facts of a direct result are tested field by
// field, and the whole bundle representation is flattened into one text and compared with golden
// files.
TEST(ImagesFollowup, TheActionDecides) {
  const Json analyze{{"action", "analyze"}};
  struct Case {
    std::optional<Json> input;
    Json result;
    bool analyze;
  };
  // The input's action is trimmed and compared without case, and it wins over the result's. The
  // result is asked when the input is missing or has no action. An action of the wrong type, such
  // as 1, does not fall back: it means no, even though the result says analyze. "analyzer" fails
  // because the whole word has to match.
  const Case cases[] = {
      {Json{{"action", " ANALYZE "}}, Json{{"action", "inspect"}}, true},
      {Json::object(), analyze, true},
      {std::nullopt, analyze, true},
      {Json{{"action", 1}}, analyze, false},
      {Json{{"action", "analyzer"}}, analyze, false},
      {Json{{"action", "inspect"}}, analyze, false},
      {std::nullopt, Json::object(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_images_action(c.input, c.result), c.analyze) << (c.input ? c.input->dump() : "none");
    EXPECT_EQ(build_images_direct_result_summary(c.input, c.result).has_value(), c.analyze);
    EXPECT_EQ(build_images_followup_bundle_representation(c.input, c.result).has_value(), c.analyze);
  }
}

TEST(ImagesFollowup, DirectResultFacts) {
  auto direct = [](const Json& result) { return build_analyze_direct_result(result); };
  EXPECT_FALSE(direct({{"batch_index", 0}, {"batch_count", 3}}).batch) << "no remaining_count, no batch";
  // Without a has_more field the answer comes from remaining_count: 0 left means no more.
  auto done = direct({{"batch_index", 0}, {"batch_count", 1}, {"remaining_count", 0}});
  ASSERT_TRUE(done.batch);
  EXPECT_FALSE(done.batch->has_more);
  auto given = direct({{"batch_index", 0}, {"batch_count", 3}, {"remaining_count", 2}, {"has_more", false}});
  ASSERT_TRUE(given.batch);
  EXPECT_FALSE(given.batch->has_more) << "a given has_more wins";
  // "yes" is not a boolean, so it is ignored and the 2 remaining images decide.
  auto counted = direct({{"batch_index", 1}, {"batch_count", 3}, {"remaining_count", 2}, {"has_more", "yes"}});
  EXPECT_TRUE(counted.batch->has_more);

  std::string exact, over;
  // The character takes three bytes in UTF-8, so 1600 of them are 4800 bytes. The excerpt limit
  // counts characters: 1600 pass unchanged, and the 1601st is replaced by "...".
  for (int i = 0; i < 1600; ++i) exact += "図";
  over = exact + "図";
  EXPECT_EQ(direct({{"analysis", exact}}).analysis_excerpt, exact);
  EXPECT_EQ(direct({{"analysis", over}}).analysis_excerpt, exact + "...");
  EXPECT_FALSE(direct({{"analysis", "  \n "}}).analysis_excerpt);

  // Warnings keep their trimmed strings and drop the blank one and the number. A negative count
  // and a digit string are treated as absent, and a missing status reads "ok".
  auto mixed = direct({{"warnings", {" first ", "  ", 7, "second"}}, {"images_analyzed", -1}, {"estimated_batches_remaining", "2"}});
  EXPECT_EQ(mixed.warnings, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(mixed.status, "ok");
  EXPECT_FALSE(mixed.images_analyzed);
  EXPECT_FALSE(mixed.estimated_batches_remaining);
}

// A body is either text, taken as it is, or JSON, printed with an indent of 2 so that a golden
// difference shows up line by line.
std::string body_text(const ImagesFollowupFileBody& body) {
  if (const auto* text = std::get_if<std::string>(&body)) return *text;
  return infra::json_dump(std::get<Json>(body), 2);
}

TEST(ImagesFollowup, BundleRepresentationGoldens) {
  const auto dir = test::source_dir() / "tests" / "tools" / "followup_bundle" / "golden";
  const Json batch_result{{"status", " done "},
                          {"analysis", "Figure 1 shows the valve.\nFigure 2 shows the seal."},
                          {"images_analyzed", 3},
                          {"scope_kind", "document_figures"},
                          {"selection_reason", "continuation"},
                          {"continuation_state_id", "cs_1"},
                          {"batch_index", 1},
                          {"batch_count", 4},
                          {"total_in_scope", 10},
                          {"remaining_count", 4},
                          {"follow_up", "Call again with continuation_state_id=cs_1"},
                          {"warnings", {"one image was skipped", "", 3}}};
  // A blank analysis with no batch and no continuation id, the opposite end from the full result
  // above.
  const Json blank_result{{"analysis", " "}, {"images_analyzed", 0}};
  for (const auto& [name, result] : {std::pair{"images_batch", batch_result}, {"images_blank", blank_result}}) {
    auto manifest = build_images_followup_bundle_representation(Json{{"action", "analyze"}}, result);
    ASSERT_TRUE(manifest) << name;
    // Both results must list the same capabilities, so image_analysis_continuable does not depend
    // on a continuation id being there.
    EXPECT_EQ(manifest->capabilities,
              (std::vector<std::string>{"files_readable", "image_analysis_done", "image_analysis_continuable"}));
    std::string text = "primary_kind: " + manifest->primary_kind + "\n";
    // "none" makes a missing continuation file visible in the golden text.
    text += "continuation: " + manifest->continuation_relative_path.value_or("none") + "\n";
    text += "counts: " + manifest->counts.dump() + "\n";
    text += "=== " + manifest->primary_file.relative_path + "\n" + body_text(manifest->primary_file.body) + "\n";
    for (const auto& sidecar : manifest->sidecar_files)
      text += "=== " + sidecar.relative_path + "\n" + body_text(sidecar.body) + "\n";
    text += "=== summary\n" + manifest->summary_markdown + "\n";
    const auto golden = dir / (std::string(name) + ".txt");
    // With the variable set, the golden is rewritten before it is read, so the comparison then
    // holds by itself and the changed files have to be read by eye.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) test::write_text(golden, text);
    EXPECT_EQ(text, test::read_text(golden)) << name;
  }
}

}  // namespace
}  // namespace ostrel::tools::followup_bundle_images
