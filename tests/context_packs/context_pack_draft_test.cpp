// The draft of a step's context pack: the phase, the latest intent and its
// fallbacks, the dialogue horizon, the progress hint and the mission lane.
#include "context_packs/context_pack_draft.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using llm::AnthropicMessage;

// Builds drafts from small conversations and compares the phase line, task state, dialogue lines
// and mission lane that come out. DraftArgs holds the inputs with defaults, and its draft() hands
// them to build_context_pack_draft, so a test sets what it varies. The parts depend on one
// another: the latest intent becomes the task state and stands in for missing dialogue, tool lines
// and dialogue give the progress hint and the mission's anchor, and the mission lane repeats the
// phase.
AnthropicMessage user(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }
AnthropicMessage assistant(std::string text) { return {"assistant", {llm::TextBlock{std::move(text)}}}; }

struct DraftArgs {
  std::vector<AnthropicMessage> messages;
  runtime::ContextPolicy policy;
  std::uint32_t step = 1;
  std::uint32_t step_limit = 20;
  std::vector<std::string> tool_lines;
  // The two string views and the mission pointer refer to data held elsewhere, which must still
  // exist when draft() is called.
  std::optional<std::string_view> intent_fallback;
  std::optional<std::string_view> next_action;
  // Null selects the recap built from the task state in place of the mission's own lines.
  const llm::MissionView* mission = nullptr;

  ContextPackDraft draft() const {
    return build_context_pack_draft({.messages = messages,
                                     .policy = policy,
                                     .problem_tag = "patent_landscape",
                                     .step = step,
                                     .step_limit = step_limit,
                                     .tool_lines = tool_lines,
                                     .evidence_card_count = 3,
                                     .intent_fallback = intent_fallback,
                                     .next_action = next_action,
                                     .mission = mission});
  }
};

std::string phase_of(const ContextPackDraft& draft) {
  const std::string& state = draft.phase_state;
  // The phase is the first field, so its value runs from the first '=' to the first space: in
  // "active_phase=define problem_tag=..." that is position 13 up to 19, six characters.
  const auto start = state.find('=') + 1;
  return state.substr(start, state.find(' ') - start);
}

TEST(ContextPackDraft, ActivePhaseFollowsTheStepThroughThePhaseGraph) {
  struct Case {
    std::vector<std::string> graph;
    std::uint32_t step;
    std::uint32_t limit;
    const char* phase;
  };
  // The index is the phase count × (step − 1) ÷ limit in whole numbers, capped at the last phase;
  // step 0 gives the first phase. For step 40 of 20 with two phases, 2 × 39 ÷ 20 = 3, capped to 1,
  // gives "act".
  const std::vector<Case> cases = {
      {{}, 1, 20, "define"},                   // the default graph of six phases
      {{}, 20, 20, "report"},                  // 6 × 19 / 20 = 5
      {{}, 0, 20, "define"},
      {{}, 11, 20, "evaluate"},                // 6 × 10 / 20 = 3
      {{}, 3, 0, "report"},                    // a limit of 0 counts as 1: 2 × 6 / 1, at most 5
      {{"a", "b"}, 1, 0, "a"},
      {{"plan", "act"}, 40, 20, "act"},
  };
  for (const Case& c : cases) {
    DraftArgs args{.messages = {user("hi")}, .step = c.step, .step_limit = c.limit};
    args.policy.phase_graph = c.graph;
    EXPECT_EQ(phase_of(args.draft()), c.phase) << c.step << "/" << c.limit;
  }
}

TEST(ContextPackDraft, LatestIntentComesFromTheNewestUserTextOrItsFallbacks) {
  const AnthropicMessage memory_only = user("<long_term_memory>\nfacts\n</long_term_memory>");
  // Both blocks belong to one message: the recovery block is left out in spite of its leading
  // spaces, and the lane tags are stripped from the other while the word between them stays.
  const AnthropicMessage recovery_first{
      "user", {llm::TextBlock{"  Internal runtime recovery: retry"}, llm::TextBlock{"  real <lane_task_state>ask</lane_task_state> "}}};
  struct Case {
    const char* what;
    std::vector<AnthropicMessage> messages;
    std::optional<std::string_view> fallback;
    const char* intent;
  };
  // The order is newest user text, then the given fallback, then the problem tag with its
  // underscore turned into a space.
  const std::vector<Case> cases = {
      {"newest user text, cleaned and trimmed", {user("older"), assistant("a"), recovery_first}, {}, "real ask"},
      {"a memory-only text falls back, older messages are not consulted",
       {user("older ask"), memory_only},
       std::string_view("  from the setup  "),
       "from the setup"},
      {"a blank fallback gives the problem tag", {user("older ask"), memory_only}, std::string_view("  "), "patent landscape"},
      {"only recovery texts: the fallback", {user("Internal runtime recovery: x")}, std::string_view("fb"), "fb"},
      {"no messages", {}, {}, "patent landscape"},
  };
  for (const Case& c : cases) {
    DraftArgs args{.messages = c.messages, .intent_fallback = c.fallback};
    EXPECT_EQ(args.draft().task_state, c.intent) << c.what;
  }
}

TEST(ContextPackDraft, RecentDialogueKeepsTwiceTheHorizonOldestFirst) {
  DraftArgs args{.messages = {user("u1"), assistant("a1"), user("u2"),
                              {"assistant", {llm::TextBlock{"a2"}, llm::TextBlock{" "}, llm::TextBlock{"more"}}},
                              user("Internal runtime recovery: hidden"), user("u3")}};
  // Two turns allow four lines. The recovery message is hidden and does not use one up, so of the
  // five visible lines u1 is dropped.
  args.policy.dialogue_horizon_turns = 2;
  ContextPackDraft draft = args.draft();
  EXPECT_EQ(draft.recent_dialogue, (std::vector<std::string>{"assistant: a1", "user: u2", "assistant: a2 | more", "user: u3"}));
  // The lengths of the four lines plus one for each of the three breaks between them, 52 in all.
  EXPECT_EQ(draft.recent_dialogue_chars, 13u + 1 + 8 + 1 + 20 + 1 + 8);

  args.policy.dialogue_horizon_turns = 0;  // at least two lines
  EXPECT_EQ(args.draft().recent_dialogue, (std::vector<std::string>{"assistant: a2 | more", "user: u3"}));

  // Nothing to show: the latest intent stands in, and is not counted.
  DraftArgs empty{.messages = {}, .intent_fallback = std::string_view("find cats")};
  draft = empty.draft();
  EXPECT_EQ(draft.recent_dialogue, (std::vector<std::string>{"user: find cats"}));
  EXPECT_EQ(draft.recent_dialogue_chars, 0u);
  EXPECT_EQ(draft.mission_recap,
            "fallback_goal_from_task_state: find cats; phase: " + draft.phase_state +
                "; anchor: user: find cats; next: stay on the current task and continue synthesis from retained dialogue");
}

TEST(ContextPackDraft, ProgressHintReadsToolLinesThenDialogue) {
  struct Case {
    std::vector<std::string> tools;
    std::vector<AnthropicMessage> messages;
    const char* hint;
  };
  // Tool lines are read first: "exec grep" says nothing about progress and leaves the hint to the
  // word "fetch" in the dialogue. has_more=false or remaining=0 marks image work as complete, and
  // a finished image line after a search line is what gets reported.
  const std::vector<Case> cases = {
      {{}, {user("hi")}, "no_tool_progress"},
      // Kept as a search line, read as a source read.
      {{"files cat \"@tool:x\" query=\"a\" matched=1"}, {user("hi")}, "source_read_in_progress"},
      {{"exec grep"}, {user("please fetch the page")}, "source_read_in_progress"},
      {{"search_web query=\"x\""}, {user("hi")}, "retrieval_in_progress"},
      {{"mcp__search query=\"x\" matched=2"}, {user("hi")}, "retrieval_in_progress"},
      {{"analyze Images batch=1"}, {user("hi")}, "visual_analysis_in_progress"},
      {{"search query=\"a\" matched=1", "analyze_images has_more=false"}, {user("hi")}, "visual_analysis_complete"},
      {{}, {user("the image set: remaining=0")}, "visual_analysis_complete"},
  };
  for (const Case& c : cases) {
    const DraftArgs args{.messages = c.messages, .tool_lines = c.tools};
    EXPECT_TRUE(args.draft().phase_state.ends_with(std::string(" progress_hint=") + c.hint)) << args.draft().phase_state;
  }
  const DraftArgs args{.messages = {user("hi")}, .step = 2, .step_limit = 9};
  EXPECT_EQ(args.draft().phase_state,
            "active_phase=define problem_tag=patent_landscape step=2/9 evidence_mode=balanced progress_hint=no_tool_progress");
}

TEST(ContextPackDraft, AnchorPointsToTheTaskLaneOnlyForLongContainedIntents) {
  const std::string long_intent = test::repeat("x", 361);
  const std::string limit_intent = test::repeat("y", 360);
  struct Case {
    std::string candidate;
    std::string intent;
    std::string anchor;
  };
  // The pointer needs both an intent over 360 characters and a candidate containing it; the last
  // case has the first but not the second. Otherwise the candidate is trimmed and, if long, cut to
  // 260 characters plus dots, here "user: " and 254 letters.
  const std::vector<Case> cases = {
      {"user: " + long_intent, long_intent, "latest user request retained in lane_task_state"},
      {"user: " + limit_intent, limit_intent, ("user: " + limit_intent).substr(0, 260) + "..."},
      {"  short anchor ", "  short anchor", "short anchor"},
      {"search query=\"a\"", long_intent, "search query=\"a\""},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_mission_anchor(c.candidate, c.intent), c.anchor) << c.candidate.size();

  // The fallback recap previews a long goal.
  const std::string recap = build_fallback_mission_recap_from_task_state(long_intent, "phase-line", {}, {"user: " + long_intent}, std::string_view(""));
  // A next step given as empty stays empty; the default sentence is for an absent one.
  EXPECT_EQ(recap, "fallback_goal_from_task_state: see lane_task_state; preview=" + test::repeat("x", 220) +
                       "...; phase: phase-line; anchor: latest user request retained in lane_task_state; next: ");
}

TEST(ContextPackDraft, MissionLaneRendersTheView) {
  const llm::MissionView view{.objective = test::repeat("o", 230),
                              .constraints = {"  only EP  ", " ", test::repeat("c", 230)},
                              .progress_summary = "status=in_progress; focus=claims",
                              .latest_intent = "compare claims",
                              .revision = 2,
                              .progress_revision = 3,
                              .source = "user_reset"};
  DraftArgs args{.messages = {user("compare claims")},
                 .tool_lines = {"exec ls", "search query=\"claims\" matched=4"},
                 .mission = &view};
  // Both 230-character texts are cut to 220 without dots, the blank constraint is dropped, and the
  // anchor is the search line, not "exec ls".
  EXPECT_EQ(args.draft().mission_recap,
            "objective: " + test::repeat("o", 220) +
                "\nlatest_intent: compare claims"
                "\nconstraints: only EP | " + test::repeat("c", 220) +
                "\nprogress: status=in_progress; focus=claims"
                "\nprogress_revision: 3"
                "\nsource: user_reset; revision: 2"
                "\nphase: define; anchor: search query=\"claims\" matched=4; next: stay on the current task and "
                "continue synthesis from retained source results");

  const llm::MissionView bare{.objective = "goal", .progress_summary = "  ", .latest_intent = "", .revision = 1};
  // Assigning a whole new value also empties the tool lines, so with no messages either, the
  // anchor comes from the problem tag.
  args = {.messages = {}, .next_action = std::string_view("write it up"), .mission = &bare};
  // Lines for absent constraints and blank progress are left out, while an empty latest intent
  // keeps its line. A source that is not set reads first_user.
  EXPECT_EQ(args.draft().mission_recap,
            "objective: goal\nlatest_intent: \nsource: first_user; revision: 1\n"
            "phase: define; anchor: user: patent landscape; next: write it up");
}

}  // namespace
}  // namespace ostrel::context_packs
