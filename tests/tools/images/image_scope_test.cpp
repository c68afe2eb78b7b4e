/*
 * Exercises how a long set of figures is analysed in batches: the first call picks a scope, a
 * continuation state remembers the figure order and position, and each later batch is read from
 * that state before it is advanced. The fixture keeps a document manifest on disk that the scope
 * lookup and the URL refresh both read, so rewriting it between calls imitates a later fetch.
 * Other tests feed hand-built states and plans to the counting rules, the result enrichment and
 * the skip rule for generated charts. The last test covers the per-session permit that makes
 * analyses of one session take turns.
 */
#include "tools/images/image_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/images/generated_visual_skip.hpp"
#include "tools/images/image_assets.hpp"
#include "tools/images/image_result.hpp"
#include "tools/images/single_flight.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::tools::images;
using ostrel::infra::Json;
using ostrel::runtime::ImageAnalysisContinuationState;

// The path depends on n alone and the signature is a query parameter, so figure_url(3, "old") and
// figure_url(3, "new") name the same figure with different URLs. The refresh test relies on that
// to make stored URLs stale.
std::string figure_url(int n, const std::string& signature = "a") {
  return "https://figures.example/US9/fig" + std::to_string(n) + ".png?signature=" + signature;
}

// A session with a document-fetch manifest of one document with 10 figures.
class FigureScope : public ::testing::Test {
 protected:
  // Must stay declared before session and manifest: members are initialised in declaration order
  // and both of those read dir.
  fs::path dir = ostrel::test::make_temp_dir();
  ostrel::runtime::ToolSessionState session{.id = "s", .folder_name = "s", .session_dir = dir};
  fs::path manifest = dir / "downloads" / "document-fetch" / "index.json";

  void SetUp() override { write_manifest("a", true); }
  ~FigureScope() override { fs::remove_all(dir); }

  // Replaces the whole manifest. With with_refs false the item has no image_refs key, so a state
  // built from it holds URLs but no refs, which is what makes the refresh test work on URLs alone.
  void write_manifest(const std::string& signature, bool with_refs) {
    Json urls = Json::array(), refs = Json::array();
    for (int n = 1; n <= 10; ++n) {
      urls.push_back(figure_url(n, signature));
      refs.push_back("@image:us9_fig" + std::to_string(n));
    }
    Json item{{"id", "US9"}, {"image_urls", urls}, {"source_identity", "patent:US9"}};
    if (with_refs) item["image_refs"] = refs;
    ostrel::test::write_text(manifest, Json{{"items", Json::array({item})}}.dump());
  }

  // The lookup has two layers, an error and an optional match, so both are checked and then both
  // are unwrapped. A URL that belongs to no manifest item gives an empty match, not an error.
  ostrel::documents::ManifestImageMatch match_of(const std::vector<std::string>& urls) {
    auto match = ostrel::documents::maybe_find_manifest_item_for_image_urls(session, urls);
    EXPECT_TRUE(match && *match);
    return **match;
  }
};

// Follows one state from the opening batch to exhaustion. The opening takes 2 of 10 figures, and
// later batches take up to three, so the sizes are 2, 3, 3 and 2.
TEST_F(FigureScope, AWalkOfTenFiguresInFourBatches) {
  // Deliberately out of manifest order, to show that the state keeps the caller's order for the
  // opening batch and appends the rest in manifest order.
  std::vector<std::string> first = {figure_url(7), figure_url(2)};
  // No kind is requested here; since the URLs belong to a manifest item, the scope becomes
  // "recommended" and carries the match.
  auto scope = resolve_initial_image_analysis_scope(session, std::nullopt, first);
  ASSERT_TRUE(scope) << scope.error();
  EXPECT_EQ(scope->scope_kind, "recommended");
  ASSERT_TRUE(scope->match);
  auto state = build_image_analysis_continuation_state(*scope->match, first, "recommended", "find labels",
                                                       default_image_analysis_selection_reason("recommended"));
  ASSERT_TRUE(state);
  // These two checks pin the textual form of a version 4 UUID: 36 characters with hyphens, and the
  // version digit at index 14.
  EXPECT_EQ(state->continuation_state_id.size(), 36u);
  EXPECT_EQ(state->continuation_state_id[14], '4');
  EXPECT_EQ(state->image_urls[0], figure_url(7));
  EXPECT_EQ(state->image_urls[1], figure_url(2));
  EXPECT_EQ(state->image_urls[2], figure_url(1));
  // Ordinals are zero-based manifest positions, parallel to image_urls and image_refs. Figures 7
  // and 2 give 6 and 1, then the untouched positions follow in ascending order.
  EXPECT_EQ(state->image_ordinals, (std::vector<std::uint64_t>{6, 1, 0, 2, 3, 4, 5, 7, 8, 9}));
  EXPECT_EQ(state->image_refs[0], "@image:us9_fig7");
  EXPECT_EQ(state->image_refs[9], "@image:us9_fig10");
  // next_index points into the reordered list, not into the manifest: 2 means that the two opening
  // entries are done and the next one is figure 1.
  EXPECT_EQ(state->next_index, 2u);
  EXPECT_EQ(state->opening_batch_size, 2u);
  EXPECT_EQ(state->batches_completed, 1u);
  EXPECT_EQ(state->total_available, 10u);
  EXPECT_EQ(state->manifest_item_id, "US9");
  EXPECT_EQ(state->source_identity, "patent:US9");
  EXPECT_EQ(state->manifest_path, manifest.string());
  ASSERT_TRUE(state->updated_at);
  EXPECT_TRUE(state->updated_at->ends_with("+00:00")) << *state->updated_at;

  // The last four numbers are total, batch index, next index and opening size. 10 - 2 leaves 8
  // figures, which need three batches of at most three, and the opening batch makes four.
  auto plan = build_image_analysis_scope_plan("recommended", "r", state, 10, 1, 2, 2);
  EXPECT_EQ(plan.batch_count, 4u);
  EXPECT_EQ(plan.remaining_count, 8u);

  struct Step {
    std::vector<std::string> inputs;
    std::uint64_t batch_index;
    std::uint64_t remaining;
  };
  const Step steps[] = {
      {{"@image:us9_fig1", "@image:us9_fig3", "@image:us9_fig4"}, 2, 5},
      {{"@image:us9_fig5", "@image:us9_fig6", "@image:us9_fig8"}, 3, 2},
      {{"@image:us9_fig9", "@image:us9_fig10"}, 4, 0},
  };
  for (const auto& step : steps) {
    // The inputs and the new batch number are both taken before the advance, because advancing
    // changes next_index and batches_completed, from which they come.
    auto inputs = continuation_batch_inputs(*state);
    EXPECT_EQ(inputs, step.inputs);
    std::uint64_t index = continuation_batches_completed(*state) + 1;
    EXPECT_EQ(index, step.batch_index);
    // Passes the real size of the batch, not a fixed three. The last batch holds two figures,
    // which moves next_index from 8 to 10, exactly the end of the list.
    advance_continuation_state(*state, inputs.size(), index, "find labels", "recommended", "r");
    // The plan gets the position after the advance, so remaining_count tells what is left once
    // this batch is done: after batch 2 it is 10 - 5 = 5. The opening size is passed along so that
    // batch_count stays 4 throughout.
    auto next = build_image_analysis_scope_plan("recommended", "r", state, 10, index, state->next_index,
                                                state->opening_batch_size);
    EXPECT_EQ(next.batch_index, step.batch_index);
    EXPECT_EQ(next.batch_count, 4u);
    EXPECT_EQ(next.remaining_count, step.remaining);
  }
  EXPECT_EQ(state->next_index, 10u);
  EXPECT_EQ(state->batches_completed, 4u);
  // A state at its end yields an empty list instead of an error; the caller has to test for that.
  EXPECT_TRUE(continuation_batch_inputs(*state).empty());
}

TEST_F(FigureScope, NoStateWhenTheFirstBatchHeldEveryFigureOrTheUrlsAreNoFigureSet) {
  ostrel::test::write_text(manifest, Json{{"items", {{{"id", "D2"}, {"image_urls", {figure_url(1), figure_url(2)}}}}}}.dump());
  // Three URLs but two distinct figures. The repeat must not count as another figure, and as both
  // manifest figures are covered there is nothing to continue, so no state is made.
  std::vector<std::string> both = {figure_url(2), figure_url(1), figure_url(2)};
  EXPECT_FALSE(build_image_analysis_continuation_state(match_of(both), both, "recommended", "i", "r"));

  // An explicit kind is trimmed and lower-cased, and it is accepted for a URL that the manifest
  // does not know. The result is then a scope without a match, not a failure.
  auto sweep = resolve_initial_image_analysis_scope(session, " Full_Sweep ", {"https://other.example/x.png"});
  ASSERT_TRUE(sweep) << sweep.error();
  EXPECT_EQ(sweep->scope_kind, "full_sweep");
  EXPECT_FALSE(sweep->match);
  auto plan = build_image_analysis_scope_plan("full_sweep", "r", std::nullopt, 1, 1, 1, 1);
  EXPECT_EQ(plan.batch_count, 1u);
  EXPECT_EQ(plan.remaining_count, 0u);

  // Blank differs from absent: std::nullopt turned figure URLs into "recommended" in the walk
  // above, while a string of spaces gives "custom" and no match, although this URL is in the
  // manifest.
  auto blank = resolve_initial_image_analysis_scope(session, "  ", {figure_url(1)});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->scope_kind, "custom") << "a blank requested kind is custom even for figures";
  EXPECT_FALSE(blank->match);
}

TEST(ImageScopeRules, ScopeKindsAndCompletedBatchesAndOpeningSizes) {
  struct KindCase {
    std::optional<std::string> kind;
    std::string expected;
  };
  const KindCase kinds[] = {{" Full_Sweep ", "full_sweep"}, {"RECOMMENDED", "recommended"}, {"", "custom"},
                            {std::nullopt, "custom"},
                            {"everything", "Invalid scope_kind: everything. Supported values: recommended, "
                                           "full_sweep, custom."}};
  for (const auto& c : kinds) {
    auto kind = normalize_image_analysis_scope_kind(c.kind);
    // Folds success and failure into one string, so that the table can hold either the normalised
    // kind or the full error text.
    EXPECT_EQ(kind ? *kind : kind.error(), c.expected);
  }

  // Builds a state by counts alone. The URLs are all alike because the counting rules look at how
  // many there are; the argument order is images, opening, next, completed.
  auto state_of = [](std::size_t images, std::uint64_t opening, std::uint64_t next, std::uint64_t completed) {
    ImageAnalysisContinuationState state;
    state.continuation_state_id = "c";
    state.image_urls.assign(images, "https://x/a.png");
    state.opening_batch_size = opening;
    state.next_index = next;
    state.batches_completed = completed;
    return state;
  };
  struct CompletedCase {
    std::size_t images;
    std::uint64_t opening, next, completed, expected;
  };
  // A stored count wins (7 stays 7) and no images gives 0. Otherwise the count is derived: opening
  // 2 and next 5 give 1 + (5 - 2) / 3 = 2. In the last row the opening 9 is cut to the 4 images,
  // and the division must round up without overflowing at UINT64_MAX, which is why 4 is subtracted
  // before 2 is added.
  const CompletedCase completed[] = {{10, 2, 5, 0, 2}, {10, 0, 0, 0, 1}, {10, 0, 4, 0, 2}, {0, 2, 5, 0, 0},
                                     {10, 2, 5, 7, 7}, {4, 9, UINT64_MAX, 0, (UINT64_MAX - 4 + 2) / 3 + 1}};
  for (const auto& c : completed)
    EXPECT_EQ(continuation_batches_completed(state_of(c.images, c.opening, c.next, c.completed)), c.expected)
        << c.images << "/" << c.opening << "/" << c.next;

  struct OpeningCase {
    std::size_t images;
    std::uint64_t opening, next, used, expected_next, expected_opening;
  };
  // An opening size of 0 means unknown and is worked out from the position; a known one is cut to
  // the image count, so 5 becomes 4. The position is capped as well: with 4 images UINT64_MAX ends
  // at 4, and 4 is one full batch of three after an opening of 1.
  const OpeningCase openings[] = {{10, 0, 1, 3, 4, 1}, {10, 0, 3, 3, 6, 3}, {2, 0, 0, 2, 2, 2}, {4, 5, 1, 3, 4, 4},
                                  {4, 0, UINT64_MAX, 3, 4, 1}};
  for (const auto& c : openings) {
    auto state = state_of(c.images, c.opening, c.next, 0);
    advance_continuation_state(state, c.used, 2, "i", "custom", "r");
    EXPECT_EQ(state.next_index, c.expected_next);
    EXPECT_EQ(state.opening_batch_size, c.expected_opening) << c.images << "/" << c.opening << "/" << c.next;
  }
  // Five images at position 3 leave two, so the batch is cut at the end of the list instead of
  // reading past it.
  auto two_left = state_of(5, 3, 3, 1);
  EXPECT_EQ(continuation_batch_inputs(two_left).size(), 2u);
}

TEST(ImageScopeRules, EnrichmentFromThePlanAndMergedWarnings) {
  ImageAnalysisContinuationState state{.continuation_state_id = "c-1"};
  struct Case {
    std::uint64_t remaining;
    bool with_state;
    Json images_analyzed;
    bool has_more;
    std::uint64_t estimated;
    bool follow_up;
    std::uint64_t summarized;
  };
  // Estimated batches are the remaining figures divided by three and rounded up, so 4 gives 2. A
  // follow_up needs both remaining figures and a state to name. An images_analyzed value that is
  // no whole number, such as 2.5 or "3", is summarised as 0.
  const Case cases[] = {{0, true, 2, false, 0, false, 2}, {4, true, 3, true, 2, true, 3},
                        {4, false, 2.5, true, 2, false, 0}, {1, false, "3", true, 1, false, 0}};
  for (const auto& c : cases) {
    auto plan = build_image_analysis_scope_plan("recommended", "why", c.with_state ? std::optional(state) : std::nullopt,
                                                10, 2, 10 - c.remaining, 2);
    // The incoming has_more is a string on purpose: the plan's value has to replace whatever the
    // payload already held, while unrelated fields such as analysis stay.
    auto result = enrich_image_analysis_result(Json{{"analysis", "a"}, {"images_analyzed", c.images_analyzed},
                                                    {"has_more", "stale"}},
                                               plan);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["has_more"], c.has_more);
    EXPECT_EQ((*result)["estimated_batches_remaining"], c.estimated);
    EXPECT_EQ(result->contains("continuation_state_id"), c.with_state);
    EXPECT_EQ(result->contains("follow_up"), c.follow_up);
    EXPECT_EQ((*result)["result_summary"]["images_analyzed"], c.summarized);
    EXPECT_EQ((*result)["analysis"], "a");
    EXPECT_EQ((*result)["selection_reason"], "why");
  }
  auto with_follow_up = enrich_image_analysis_result(
      Json::object(), build_image_analysis_scope_plan("recommended", "r", state, 10, 1, 3, 3));
  EXPECT_EQ((*with_follow_up)["follow_up"],
            "Use images.analyze with continuation_state_id=c-1 to continue the next batch. Keep the same instruction "
            "unless the user refines the goal.");
  // The payload must be an object; an array is refused with an error, and the default plan plays
  // no part in that.
  EXPECT_EQ(enrich_image_analysis_result(Json::array(), {}).error(), "Invalid image analysis result payload");

  // The merge drops the non-string 7, joins both lists, removes the repeated "a" and sorts, giving
  // a, b, c.
  Json result{{"warnings", {"b", 7, "a"}}};
  append_image_analysis_warnings(result, {"a", "c"});
  EXPECT_EQ(result["warnings"], Json::array({"a", "b", "c"}));
  // With nothing to add the field is left as it is, even when it is not an array.
  Json untouched{{"warnings", 5}};
  append_image_analysis_warnings(untouched, {});
  EXPECT_EQ(untouched["warnings"], 5);
}

TEST(GeneratedVisuals, SkippedUnlessTheInstructionAsksForAVisualCheck) {
  // The origin string decides the outcome: "generated" marks a chart made by the program, and any
  // other value, here the empty one, counts as a picture to be looked at.
  auto item = [](std::string origin, std::string ref) {
    ResolvedAnalyzeImageItem resolved;
    resolved.asset.origin_kind = std::move(origin);
    resolved.asset.image_ref = ref;
    resolved.prepared_item = {.path_or_url = "/s/images/chart.png", .image_ref = ref, .mime = "image/png",
                              .source_type = "local", .previewable = true};
    return resolved;
  };
  std::vector<ResolvedAnalyzeImageItem> chart = {item("generated", "@image:chart")};
  std::vector<ResolvedAnalyzeImageItem> with_photo = {item("generated", "@image:chart"), item("", "@image:photo")};
  struct Case {
    const std::vector<ResolvedAnalyzeImageItem>* items;
    std::string instruction;
    bool skipped;
  };
  const std::vector<ResolvedAnalyzeImageItem> none;
  // Skipping needs a non-empty list in which every item is generated, plus an instruction without
  // a visual-check phrase. One photo in the batch is enough to run the analysis. Phrases match
  // regardless of case and also in Chinese and Japanese, and a blank instruction asks for nothing,
  // so it is skipped.
  const Case cases[] = {{&chart, "describe the chart", true},      {&chart, "Check for Label Overlap in the legend", false},
                        {&chart, "RENDER QA please", false},        {&chart, "图例是否完整", false},
                        {&chart, "レイアウトを確認", false},            {&chart, " \t ", true},
                        {&with_photo, "describe the chart", false}, {&none, "describe", false}};
  for (const auto& c : cases)
    EXPECT_EQ(should_skip_generated_visual_analysis(*c.items, c.instruction), c.skipped) << c.instruction;

  Json skipped = build_generated_visual_skip_result(chart);
  EXPECT_EQ(skipped["status"], "skipped");
  EXPECT_EQ(skipped["images_analyzed"], 0);
  EXPECT_EQ(skipped["image_refs"], Json::array({"@image:chart"}));
  EXPECT_EQ(skipped["items"][0]["path_or_url"], "/s/images/chart.png");
  // The explanation appears twice, as the analysis and as the sole warning, so a reader of either
  // field learns that no image was analysed.
  EXPECT_EQ(skipped["warnings"], Json::array({skipped["analysis"]}));
  EXPECT_EQ(skipped["skip_reason"], "generated_visual_requires_explicit_visual_inspection");
}

TEST_F(FigureScope, AUrlOnlyStateIsRefreshedFromTheManifestKeepingItsPosition) {
  write_manifest("old", false);
  std::vector<std::string> first = {figure_url(1, "old"), figure_url(2, "old")};
  auto state = build_image_analysis_continuation_state(match_of(first), first, "recommended", "i", "r");
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->image_refs.empty());
  // A copy taken before any refresh. It later shows that a refresh with valid URLs changes
  // nothing, and it serves as the stale state for the failure cases.
  auto before = *state;

  EXPECT_TRUE(refresh_continuation_state_urls_if_needed(session, *state));
  EXPECT_EQ(*state, before) << "URLs that still validate are kept";

  // Same figures in the same order under new signatures, so none of the stored URLs is in the
  // manifest any more and the refresh has to replace them by position.
  write_manifest("new", false);
  ASSERT_TRUE(refresh_continuation_state_urls_if_needed(session, *state));
  EXPECT_EQ(state->image_urls[2], figure_url(3, "new"));
  EXPECT_EQ(state->image_refs.size(), 10u);
  // The manifest lists no refs, so they are formed from the item id and the one-based position.
  // That gives us9_3, not the us9_fig3 that write_manifest would have listed.
  EXPECT_EQ(state->image_refs[2], "@image:us9_3");
  EXPECT_EQ(state->next_index, 2u);
  EXPECT_EQ(state->batches_completed, 1u);
  EXPECT_EQ(session.image_assets.size(), 10u) << "every figure is a session asset";
  EXPECT_EQ(session.image_assets.at("@image:us9_3").original_source, figure_url(3, "new"));
  // Once the refresh has filled in refs, the batch inputs are refs instead of URLs, and they start
  // at the kept position 2, which is figure 3.
  EXPECT_EQ(continuation_batch_inputs(*state), (std::vector<std::string>{"@image:us9_3", "@image:us9_4", "@image:us9_5"}));

  auto stale = before;
  // The item is still there but has one figure against ten in the state. Positions can no longer
  // be mapped, so the refresh fails rather than pair a stored position with the wrong figure.
  ostrel::test::write_text(manifest, Json{{"items", {{{"id", "US9"}, {"image_urls", {figure_url(1, "x")}}}}}}.dump());
  session.image_assets.clear();
  auto shorter = refresh_continuation_state_urls_if_needed(session, stale);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error(),
            "Image continuation state no longer matches the latest document-fetch manifest ordering. Re-run the fetch "
            "tool with include_images=true and restart image analysis.");
  // A failed refresh leaves the state as it was, so the caller never sees half of it replaced.
  EXPECT_EQ(stale, before);
  // Here the item id itself is missing, which gives a different message from a changed figure
  // list.
  ostrel::test::write_text(manifest, Json{{"items", {{{"id", "OTHER"}, {"image_urls", {figure_url(1, "x")}}}}}}.dump());
  auto gone = refresh_continuation_state_urls_if_needed(session, stale);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(),
            "Image continuation state could not be refreshed from the document-fetch manifest. Re-run the fetch tool "
            "with include_images=true and retry.");
  EXPECT_EQ(stale, before);
}

TEST(SingleFlight, OneKeyTakesThePermitInTurnAndKeysDoNotWaitForEachOther) {
  auto first = get_or_create_analyze_image_single_flight(" s1 ");
  // Keys are trimmed, so " s1 " and "s1" share one semaphore. Keeping first alive matters, because
  // the registry by itself would let the semaphore go.
  EXPECT_EQ(get_or_create_analyze_image_single_flight("s1"), first);
  // Both temporaries live until the end of the comparison, so the second lookup finds the
  // semaphore made by the first.
  EXPECT_EQ(get_or_create_analyze_image_single_flight(""), get_or_create_analyze_image_single_flight("__default__"));
  EXPECT_NE(get_or_create_analyze_image_single_flight("s2"), first);

  auto held = first->try_acquire();
  ASSERT_TRUE(held);
  std::atomic<bool> second_got_it{false};
  // A permit refers to its semaphore, so each caller holds the semaphore as
  // long as its permit, as the tool does.
  std::thread waiter([&] {
    auto semaphore = get_or_create_analyze_image_single_flight("s1");
    // The time limit turns a lost wake-up into a failed expectation instead of a test that hangs.
    auto permit = semaphore->acquire_for(std::chrono::seconds(30));
    second_got_it = permit.has_value();
  });
  auto s2 = get_or_create_analyze_image_single_flight("s2");
  auto other = s2->try_acquire();
  EXPECT_TRUE(other) << "another session does not wait";
  // Holds whether or not the waiter has started yet, because the permit is still held at this
  // point.
  EXPECT_FALSE(second_got_it);
  // Must come before join: the waiter can finish early only when it gets this permit, otherwise
  // join would sit out the 30 seconds.
  held->release();
  waiter.join();
  EXPECT_TRUE(second_got_it);

  // The returned shared pointer is a temporary that ends with this statement, leaving the weak
  // pointer as the only reference held here.
  std::weak_ptr<ostrel::infra::Semaphore> watch = get_or_create_analyze_image_single_flight("short-lived");
  EXPECT_TRUE(watch.expired()) << "the registry keeps no semaphore alive";
}

}  // namespace
