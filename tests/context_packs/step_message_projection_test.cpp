// The raw tail a step sends and the fit of the context pack beside it.
#include "context_packs/step_message_projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/budgeted_context_pack.hpp"
#include "context_packs/context_pack_draft.hpp"
#include "context_packs/context_pack_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace step_message_projection_test {

using infra::Json;
using llm::AnthropicMessage;

// These builders make messages of a single block, from which the tests assemble short
// conversations. StepProjection::project sends them through the step's message build, and shapes
// reduces what was kept to short labels that can be compared.
AnthropicMessage user(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }
AnthropicMessage assistant(std::string text) { return {"assistant", {llm::TextBlock{std::move(text)}}}; }
// The id is what ties a call to its result. A long input makes the call expensive in tokens
// without changing its label in shapes.
AnthropicMessage call(std::string id, std::string input = "in") {
  return {"assistant", {llm::ToolUseBlock{std::move(id), "files", Json{{"p", std::move(input)}}}}};
}
// A result travels in a message with the user role, so the role alone does not tell a user's text
// from a tool's answer.
AnthropicMessage result(std::string id, std::string content = "out") {
  return {"user", {llm::ToolResultBlock{std::move(id), Json(std::move(content)), std::nullopt}}};
}

// Only the first block of a message is labelled, so a message with two calls shows the first id
// alone. Texts are cut to 12 bytes, which turns "Internal runtime recovery" into "Internal run".
std::vector<std::string> shapes(llm::MessageRefs messages) {
  std::vector<std::string> out;
  for (const AnthropicMessage& message : messages) {
    // An empty content list throws here, as does a first block of a kind the chain below does not
    // name, through std::get. Either one fails the test.
    const llm::ContentBlock& first = message.content.at(0);
    if (const auto* text = std::get_if<llm::TextBlock>(&first)) out.push_back(text->text.substr(0, 12));
    else if (const auto* use = std::get_if<llm::ToolUseBlock>(&first)) out.push_back("call " + use->id);
    else if (const auto* done = std::get_if<llm::ToolResultBlock>(&first)) out.push_back("result " + done->tool_use_id);
    else out.push_back("[" + std::get<llm::ContextPayloadBlock>(first).kind + "]");
  }
  return out;
}

// The fixture's members are the inputs that project reads on each call, so a test changes policy
// or tool_lines before projecting. GoogleTest builds a new fixture for each test, so such changes
// do not leak into the next one.
class StepProjection : public ::testing::Test {
 protected:
  StepMessageBuildResult project(const std::vector<AnthropicMessage>& messages, std::uint64_t budget,
                                 std::uint64_t reserve = 0, bool post_checkpoint = false) {
    // Problem tag, step, step limit, policy and tool lines must match those given to
    // build_context_pack_draft in the tests below, because expected pack sizes are computed from
    // such drafts. Intent, next action, mission and evidence cards stay empty here for the same
    // reason: those drafts do not set them.
    return build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
        {.messages = messages,
         .policy = policy,
         .problem_tag = "general_task",
         .step = 2,
         .step_limit = 10,
         .tool_lines = tool_lines,
         .evidence_card_count = 0,
         .intent_fallback = no_text,
         .next_action = no_text,
         .mission = no_mission,
         .system_prompt = "SYSTEM",
         .tool_definitions = tools,
         .input_budget = budget,
         .runtime_reserve = reserve,
         .post_checkpoint = post_checkpoint});
  }
  // What the system prompt and the tools cost beside the messages.
  std::uint64_t fixed_cost() const { return llm::estimate_prompt_tokens_for_debug("SYSTEM", {}, tools); }

  // Large enough that nothing in these tests is dropped for lack of room. A message missing under
  // this budget was left out because of its kind.
  static constexpr std::uint64_t roomy = 1'000'000;
  runtime::ContextPolicy policy;
  std::vector<std::string> tool_lines;
  std::optional<std::string> no_text;
  std::optional<llm::MissionView> no_mission;
  Json tools = Json::array({Json{{"name", "files"}}});
};

// A pair needs a result whose id matches one of the ids in the call message: calls a and b
// answered by b alone make one pair, while call a followed by result z makes none and both
// messages go. Tags count as scaffolding when they come in a context payload block or stand bare;
// the same words inside a user's sentence are kept.
TEST_F(StepProjection, UnitsAreToolPairsAndTextsAndNothingElseIsKept) {
  struct Case {
    const char* what;
    std::vector<AnthropicMessage> messages;
    std::vector<std::string> kept;
    std::uint64_t pairs;
  };
  const std::vector<Case> cases = {
      {"a result answering one of the calls' ids makes a pair",
       {user("q"), {"assistant", {llm::ToolUseBlock{"a", "files", Json::object()}, llm::ToolUseBlock{"b", "files", Json::object()}}},
        result("b")},
       {"q", "call a", "result b"}, 1},
      {"ids matching none make two units of kind other", {user("q"), call("a"), result("z")}, {"q"}, 0},
      {"blank texts and bare internal tags are other", {assistant("  \n"), user("<lane_task_state>"), user("q")}, {"q"}, 0},
      {"thinking alone is other", {user("q"), {"assistant", {llm::ThinkingBlock{"hmm"}}}}, {"q"}, 0},
      {"texts beside tool blocks count as text", {user("q"), {"user", {result("z").content[0], llm::TextBlock{"more"}}}},
       {"q", "result z"}, 0},
      {"scaffolding is never kept",
       {{"user", {context_pack_block("<history_tail>old")}},
        {"user", {llm::ContextPayloadBlock{"progress_v1", Json::object()}}},
        user("q")},
       {"q"}, 0},
      {"typed tags are conversation", {user("<history_tail> and <ucmf_context_pack> are in my notes")},
       {"<history_tai"}, 0},
  };
  for (const Case& c : cases) {
    const StepMessageBuildResult built = project(c.messages, roomy);
    EXPECT_EQ(shapes(built.messages), c.kept) << c.what;
    // With room for everything, the total and the retained pair counts must agree. The count
    // before trimming still includes the scaffolding and other messages that were left out.
    EXPECT_EQ(built.metrics.total_tool_pair_count, c.pairs) << c.what;
    EXPECT_EQ(built.metrics.retained_tool_pair_count, c.pairs) << c.what;
    EXPECT_EQ(built.metrics.messages_before_trim, c.messages.size()) << c.what;
  }
}

// The fill does not stop at the first message that is too large. The long answer at the end is
// passed over, and older, shorter messages still get in behind it.
TEST_F(StepProjection, TheGreedyFillSkipsWhatDoesNotFitAndKeepsConversationOrder) {
  const std::vector<AnthropicMessage> messages = {
      user("first"),  assistant("reply one"), call("c1", test::repeat("i", 400)), result("c1"), call("c2"),
      result("c2"),   user("question"),       assistant(test::repeat("long ", 800)),
  };
  // The first build has room for all eight messages, so its retained tail tokens are the price of
  // the whole conversation, against which the tight budget is checked.
  const StepMessageBuildResult roomy_build = project(messages, roomy);
  ASSERT_EQ(roomy_build.messages.size(), messages.size());
  const std::uint64_t minimal = roomy_build.metrics.retained_tail_tokens;  // everything; now tighten
  // Room for the mandatory units (pair c2, "question") and the two short texts, not c1 nor the long answer.
  const std::uint64_t mandatory = llm::estimate_messages_tokens({messages[4], messages[5], messages[6]});
  const std::uint64_t short_texts = llm::estimate_messages_tokens({messages[0], messages[1]});
  // The raw tail gives way to the minimal pack drafted from every message.
  const std::uint64_t pack_tokens = llm::estimate_text_tokens(render_minimal_context_pack_text(build_context_pack_draft(
      {.messages = messages, .policy = policy, .problem_tag = "general_task", .step = 2, .step_limit = 10, .tool_lines = tool_lines})));
  // Without this gap the whole tail could fit and the second build would have nothing to drop.
  ASSERT_GT(minimal, mandatory + short_texts);
  // The budget is the sum of the parts that should survive plus 5 spare tokens, which is too
  // little for the c1 pair with its 400-character input or for the long answer.
  const std::uint64_t budget = fixed_cost() + pack_tokens + mandatory + short_texts + 5;
  const StepMessageBuildResult built = project(messages, budget);
  // Units are chosen by priority and size, but they come out in the order of the conversation.
  EXPECT_EQ(shapes(built.messages), (std::vector<std::string>{"first", "reply one", "call c2", "result c2", "question"}));
  EXPECT_EQ(built.metrics.retained_tool_pair_count, 1u);
  EXPECT_EQ(built.metrics.lost_tool_pair_count, 1u);
  // Eight messages went in and five came out. The three dropped are the c1 call, its result and
  // the long answer, and the first two of them are the one lost pair.
  EXPECT_EQ(built.metrics.dropped_non_scaffold_message_count, 3u);
  EXPECT_EQ(built.metrics.tail_messages_reclaimed, 3u);
  EXPECT_EQ(built.metrics.retained_tail_tokens, mandatory + short_texts);
  EXPECT_EQ(built.metrics.tail_projection_mode, "standard");
}

// The newest tool pair and the newest user text are mandatory, so the tail may exceed the budget.
// The last assistant text is the newest message of all, yet it is dropped because it is not
// mandatory.
TEST_F(StepProjection, TheNewestPairAndUserTextAreKeptOverAnyBudget) {
  const std::vector<AnthropicMessage> messages = {user("old"), assistant("old answer"), user(test::repeat("q", 4000)),
                                                  call("c1", test::repeat("i", 4000)), result("c1", test::repeat("r", 4000)),
                                                  assistant("thinking aloud")};
  // The reserves lie below, at and above the budget of 500. A reserve of 5000 would wrap an
  // unsigned subtraction round to a huge number, so the pack budget has to stop at 0.
  for (std::uint64_t reserve : {0u, 500u, 5000u}) {
    const StepMessageBuildResult built = project(messages, 500, reserve);
    EXPECT_EQ(shapes(built.messages), (std::vector<std::string>{"qqqqqqqqqqqq", "call c1", "result c1"})) << reserve;
    EXPECT_GT(built.metrics.retained_tail_tokens, 500u);
    EXPECT_EQ(built.metrics.pack_budget_tokens, 0u);
    // Even a pack budget of 0 gives the minimal pack and not an empty one.
    EXPECT_EQ(built.metrics.pack_fit_mode, "minimal");
  }
}

// The recovery note is the newest user text and is kept as such, but it does not take the place of
// the real question. Both survive a budget of 100, and the long answer between them goes.
TEST_F(StepProjection, TheUsersOwnQuestionOutlivesARecoveryNoteAfterIt) {
  const std::vector<AnthropicMessage> messages = {user(test::repeat("q", 2000)), assistant(test::repeat("a", 2000)),
                                                  user("Internal runtime recovery: continue the task")};
  EXPECT_EQ(shapes(project(messages, 100).messages),
            (std::vector<std::string>{"qqqqqqqqqqqq", "Internal run"}));
}

// The same 80 messages are projected twice under the same budget. They all fit in the standard
// build, so whatever the second build drops is due to the checkpoint flag.
TEST_F(StepProjection, AfterACheckpointTheRawTailTakesAQuarterOfTheBudget) {
  std::vector<AnthropicMessage> messages;
  for (int i = 0; i < 40; ++i) {
    messages.push_back(user("question " + std::to_string(i) + " " + test::repeat("x", 200)));
    messages.push_back(assistant("answer " + std::to_string(i) + " " + test::repeat("y", 200)));
  }
  const std::uint64_t budget = 8000;
  const StepMessageBuildResult standard = project(messages, budget);
  const StepMessageBuildResult capped = project(messages, budget, 0, true);
  EXPECT_EQ(standard.messages.size(), messages.size());
  EXPECT_EQ(capped.metrics.tail_projection_mode, "post_checkpoint_low_watermark");
  EXPECT_LE(capped.metrics.retained_tail_tokens, budget / 4);
  // A quarter of 8000 is 2000, so the tail must land above 1930 and at most at 2000. The margin of
  // 70 leaves room for one more message that no longer fits, and the lower bound catches a fill
  // that stops too early.
  EXPECT_GT(capped.metrics.retained_tail_tokens, budget / 4 - 70) << "filled up to the cap";
  EXPECT_EQ(shapes(capped.messages).back(), "answer 39 yy") << "the newest are kept";
}

// The only message is scaffolding, so there is nothing to choose from. The pack is still fitted
// and reported.
TEST_F(StepProjection, WithoutCandidatesOnlyTheBudgetAndThePackAreReported) {
  const StepMessageBuildResult built = project({{"user", {llm::ContextPayloadBlock{"progress_v1", Json::object()}}}}, 5000, 1000);
  const StepMessageBuildMetrics& m = built.metrics;
  EXPECT_TRUE(built.messages.empty());
  EXPECT_EQ(m.messages_before_trim, 1u);
  // The reserve and the fixed cost both come off the budget before the pack gets its share: 5000
  // less 1000 leaves 4000, less the system prompt and the tools.
  EXPECT_EQ(m.pack_budget_tokens, 4000 - fixed_cost());
  // The six counts are unsigned, so one sum of 0 checks them together.
  EXPECT_EQ(m.messages_after_trim + m.tail_messages_reclaimed + m.total_tool_pair_count + m.retained_tail_tokens +
                m.lost_tool_pair_count + m.recent_dialogue_chars,
            0u);
  EXPECT_EQ(m.pack_fit_mode, "full");
  EXPECT_GT(m.pack_fit_chars, 0u);
  EXPECT_EQ(m.full_pack_chars, m.pack_fit_chars);
}

// The pack fit: the retained messages are all mandatory, so only the pack
// budget moves with the input budget.
TEST_F(StepProjection, ThePackIsFittedInFullBudgetedOrMinimalForm) {
  // The thirty lines make the full pack clearly larger than the minimal one, which the three
  // budgets below depend on. They must be added before any draft is built, since draft_of and
  // project both read the member.
  for (int i = 0; i < 30; ++i) tool_lines.push_back("web_search query number " + std::to_string(i) + " matched_total=12");
  // Two texts of over 8000 characters each, which is where the 16'000 characters of compaction
  // further down come from.
  const std::vector<AnthropicMessage> older = {user("an older question " + test::repeat("o", 8000)),
                                               assistant("an older answer " + test::repeat("a", 8000))};
  // These hold the newest user text and the newest pair, so they are kept under any budget and the
  // cost of the tail stays constant.
  const std::vector<AnthropicMessage> newer = {user("compare the laptops " + test::repeat("w", 300)), call("c1"),
                                               result("c1")};
  // The scaffold makes the given messages differ from the kept ones without adding any
  // conversation.
  const AnthropicMessage scaffold{"user", {llm::ContextPayloadBlock{"progress_v1", Json{{"step", 2}}}}};
  auto draft_of = [&](llm::MessageRefs kept) {
    return build_context_pack_draft(
        {.messages = kept, .policy = policy, .problem_tag = "general_task", .step = 2, .step_limit = 10, .tool_lines = tool_lines});
  };
  // The older texts do not fit and leave the pack; or every message is kept
  // (the scaffolding aside), and the pack is drafted from all of them.
  for (const bool with_older : {true, false}) {
    SCOPED_TRACE(with_older ? "older texts dropped" : "every message kept");
    std::vector<AnthropicMessage> messages = with_older ? older : std::vector<AnthropicMessage>{scaffold};
    messages.insert(messages.end(), newer.begin(), newer.end());
    // The draft is built from the newer messages in both rounds, because those are the ones that
    // remain beside the pack.
    const ContextPackDraft draft = draft_of(newer);
    const std::string full = render_full_context_pack_text(draft);
    const std::uint64_t full_tokens = llm::estimate_text_tokens(full);
    const std::uint64_t minimal_tokens = llm::estimate_text_tokens(render_minimal_context_pack_text(draft));
    // With the cost of the prompt, the tools and the kept tail in one sum, whatever is added to it
    // becomes the pack budget exactly.
    const std::uint64_t fixed = fixed_cost() + llm::estimate_messages_tokens(newer);
    // The size the full pack would have had if no message had been dropped. Compaction is measured
    // against it.
    const std::uint64_t all_chars =
        infra::utf8_char_count(render_full_context_pack_text(draft_of(with_older ? messages : newer)));
    // A gap of more than 20 tokens puts the midpoint used below at least 10 tokens above the
    // minimal pack and still under the full one.
    ASSERT_LT(minimal_tokens + 20, full_tokens);

    struct Case {
      const char* mode;
      std::uint64_t pack_budget;
    };
    // The budgets sit on the edges: exactly the full size still gives the full pack, and one token
    // less than the minimal size still gives the minimal pack. The midpoint forces a search, for
    // example 150 between 100 and 200.
    for (const Case& c : std::vector<Case>{{"full", full_tokens}, {"budgeted", (minimal_tokens + full_tokens) / 2},
                                           {"minimal", minimal_tokens - 1}}) {
      const StepMessageBuildResult built = project(messages, fixed + c.pack_budget);
      const StepMessageBuildMetrics& m = built.metrics;
      // The sizes checked below hold only for this tail, so a different one ends the test here.
      ASSERT_EQ(shapes(built.messages), (std::vector<std::string>{"compare the ", "call c1", "result c1"})) << c.mode;
      EXPECT_EQ(m.pack_budget_tokens, c.pack_budget) << c.mode;
      EXPECT_EQ(m.pack_fit_mode, c.mode);
      EXPECT_EQ(m.recent_dialogue_chars, draft.recent_dialogue_chars) << c.mode;
      EXPECT_EQ(m.full_pack_chars, std::max(all_chars, infra::utf8_char_count(full))) << c.mode;
      EXPECT_EQ(m.compacted_chars, m.full_pack_chars - m.pack_fit_chars) << c.mode;
      // The mode "full" says that the draft of the kept messages was rendered whole. It does not
      // say that nothing was lost: with the older texts dropped, the compaction still exceeds
      // 16'000 characters.
      if (std::string_view(c.mode) == "full") {
        EXPECT_EQ(m.pack_fit_iterations, 1u);
        EXPECT_EQ(m.pack_fit_chars, infra::utf8_char_count(full));
        EXPECT_EQ(m.compacted_chars, all_chars - infra::utf8_char_count(full));
        if (with_older) {
          EXPECT_GT(m.compacted_chars, 16'000u) << "the older question left the pack";
        }
      } else if (std::string_view(c.mode) == "budgeted") {
        EXPECT_GT(m.pack_fit_iterations, 3u) << "a search over character budgets";
        EXPECT_LE(m.pack_fit_tokens, m.pack_budget_tokens);
        // Together with the check above, this puts the result within 5 tokens of the budget, so a
        // search that settles for a much smaller render fails.
        EXPECT_GT(m.pack_fit_tokens + 5, m.pack_budget_tokens) << "the largest render that fits";
      } else {
        EXPECT_EQ(m.pack_fit_iterations, 1u);
        // The minimal pack is one token over its budget here, so the size is compared with the
        // expected render and not with the budget.
        EXPECT_EQ(m.pack_fit_tokens, minimal_tokens);
      }
    }
  }
  std::vector<AnthropicMessage> messages = older;
  messages.insert(messages.end(), newer.begin(), newer.end());

  // Small lane budgets give a budgeted pack without any search.
  policy.lane_budget_tokens = {.mission_recap = 100, .task_state = 100, .phase_state = 100, .evidence_cards = 100,
                               .recent_dialogue = 100, .tool_envelopes = 100};
  // The input budget is roomy, so the budgeted mode can only come from the lane limits, and a
  // single render is enough.
  const StepMessageBuildMetrics lanes = project(messages, roomy).metrics;
  EXPECT_EQ(lanes.pack_fit_mode, "budgeted");
  EXPECT_EQ(lanes.pack_fit_iterations, 1u);
  // Six lanes at 100 each make the 600. The fixed characters around the guardrail lines come on
  // top.
  EXPECT_LE(lanes.pack_fit_chars, 600 + context_pack_fixed_chars(context_pack_guardrail_lines()));
}

}  // namespace step_message_projection_test
}  // namespace ostrel::context_packs
