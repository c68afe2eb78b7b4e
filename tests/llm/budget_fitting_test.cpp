/*
 * Checks how a conversation is estimated in tokens and cut down until it fits a model's input
 * budget. The first tests pin the estimate and the helpers that pick what is protected, exempt or
 * shortened; the later ones run the whole fit. That fit has two steps which must run in order on
 * one PreparedBudgetMessages: prepare_messages_for_budget fits the messages beside the system
 * prompt, then populate_total_prompt_metrics adds the tool schemas, refits in place and can refuse
 * the prompt. Some tests also pass a ContextWindow holding the server's own token counts, which
 * changes the room and the wording of a refusal. Expected figures follow from the estimate, so a
 * change to it moves many of them.
 */
#include "llm/budget_fitting.hpp"

#include <gtest/gtest.h>

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/token_estimate.hpp"
#include "runtime/upward_slots.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// A message costs 8 tokens plus its text, so user("abcd") is 9. Many budgets below are chosen from
// such sums.
AnthropicMessage user(std::string text) { return {"user", {TextBlock{std::move(text)}}}; }
AnthropicMessage assistant(std::string text) { return {"assistant", {TextBlock{std::move(text)}}}; }
// A call and a result made with the same id form a tool pair; different ids are used where a pair
// must not be recognised.
AnthropicMessage call(std::string id) { return {"assistant", {ToolUseBlock{std::move(id), "files", Json::object()}}}; }
AnthropicMessage result(std::string id, Json content = "ok") {
  return {"user", {ToolResultBlock{std::move(id), std::move(content), std::nullopt}}};
}
// The payload is empty because the tests that use this look at the kind and the position, not at
// the content.
AnthropicMessage layer(std::string kind) { return {"user", {ContextPayloadBlock{std::move(kind), Json::object()}}}; }

TEST(TokenEstimate, CountsAsciiByFourAndOtherCharactersByTwo) {
  const std::string cjk = "\xe6\x96\x87";
  // ASCII and other characters are rounded up separately: "ab" plus one CJK character is 1 + 1 =
  // 2, although half a token each would add up to 1. Characters are counted, not bytes, so two CJK
  // characters of three bytes each make one token.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0}, {"abcd", 1}, {"abcde", 2}, {cjk, 1}, {cjk + cjk, 1}, {cjk + cjk + cjk, 2}, {"ab" + cjk, 2}};
  for (const auto& [text, tokens] : cases) EXPECT_EQ(estimate_text_tokens(text), tokens) << text;

  EXPECT_EQ(estimate_messages_tokens({}), 0u);
  // An empty message still costs its fixed 8 tokens.
  EXPECT_EQ(estimate_messages_tokens({AnthropicMessage{"user", {}}}), 8u);
  EXPECT_EQ(estimate_messages_tokens({{"user", {ContextPayloadBlock{"registry_v1-long-kind-name", Json("abcd")}}}}),
            9u)
      << "a payload costs its text form only";
  // The id, the name and the input dump are each rounded up by themselves: 4, 4 and 7 characters
  // give 1 + 1 + 2.
  EXPECT_EQ(estimate_messages_tokens({{"assistant", {ToolUseBlock{"id12", "name", Json{{"a", 1}}}}}}), 8u + 1 + 1 + 2);
  EXPECT_EQ(estimate_prompt_tokens_for_debug("", {}, Json::array()), 1u) << "an empty tool list is \"[]\"";
  // The limit applies to the text kept, here its last two characters; the mark comes on top, so
  // the returned string is longer than the limit.
  EXPECT_EQ(truncate_tail_for_budget("abcdef", 2), "...[truncated]ef");
  EXPECT_EQ(truncate_tail_for_budget("abcdef", 6), "abcdef");
}

// A structured tool result or payload costs its compact dump, whichever
// values were measured before it (a kept measure belongs to its own value).
TEST(TokenEstimate, StructuredResultsCostTheirCompactDumpAsOftenAsTheyAreMeasured) {
  // The values are chosen to trip a measure stored under the wrong key. The second differs from
  // the first only in its last number. The third compares equal to the first but is dumped with
  // "1.0" for "1", so it costs more. The fourth needs escapes and holds bytes that are not valid
  // UTF-8.
  const std::vector<Json> values = {
      Json{{"ref", "tr_1"}, {"rows", {1, 2, 3, 4, 5, 6, 7, 8}}},
      Json{{"ref", "tr_1"}, {"rows", {1, 2, 3, 4, 5, 6, 7, 900000000}}},
      Json{{"ref", "tr_1"}, {"rows", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}}},  // equal to the first as JSON
      Json{{"text", "\xe6\x96\x87 \" quote \n"}, {"bad", std::string("\xff\xfe")}},
      Json{{"long", std::string(20000, 'x')}},
  };
  // In the second round every value has been measured before, with others measured in between, so
  // a stored figure has to come back for the right value.
  for (int round = 0; round < 2; ++round) {
    for (const Json& value : values) {
      const std::uint64_t dumped = estimate_text_tokens(infra::json_dump(value));
      // The empty id costs nothing, which leaves the content as the whole cost of the block.
      EXPECT_EQ(estimate_block_tokens(ToolResultBlock{"", value, std::nullopt}), dumped) << infra::json_dump(value);
      EXPECT_EQ(estimate_block_tokens(ContextPayloadBlock{"k", infra::OrderedJson(value)}), dumped);
      EXPECT_EQ(estimate_json_tokens(value), dumped);
    }
  }
}

TEST(ProtectedTail, CoversTrailingToolPairsElseTheLastExchange) {
  using Messages = std::vector<AnthropicMessage>;
  // Trailing pairs are counted back from the end: two pairs give 4. Otherwise the tail starts at
  // the latest non-blank user text, and if that is the very last message it takes in the one
  // before it, so q1, a1, q2 gives 2. A result for another id forms no pair, and a blank user
  // message is passed over, which moves the start back to q1 and gives 4. With no user text at all
  // everything is protected.
  const std::vector<std::pair<Messages, std::size_t>> cases = {
      {{}, 0},
      {{user("q"), call("a"), result("a")}, 2},
      {{user("q"), call("a"), result("a"), call("b"), result("b")}, 4},
      {{user("q"), call("a"), result("other")}, 3},
      {{user("q1"), assistant("a1"), user("q2"), assistant("a2")}, 2},
      {{user("q1"), assistant("a1"), user("q2")}, 2},
      {{assistant("a0"), user("q1"), assistant("a1"), user("  "), assistant("a2")}, 4},
      {{user("only")}, 1},
      {{assistant("a"), assistant("b")}, 2},
      {{user("q1"), user("q2")}, 2},
      // A step's context layers before the exchange the model answers are in
      // the tail, which holds the exchange around the latest user text.
      {{assistant("a0"), layer("transcript_v1"), user("q")}, 3},
      {{user("q"), layer("progress_v1"), call("a"), result("a")}, 4},
      {{user("q1"), assistant("a1"), user("q2"), call("a"), result("a"), layer("transcript_v1"), layer("progress_v1"),
        call("b"), result("b")},
       7},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(dynamic_protected_tail_len(cases[i].first), cases[i].second) << "case " << i;
  }
  // A pair needs the call first and the result second, with the same id; the right two messages in
  // the wrong order do not count.
  EXPECT_FALSE(messages_form_tool_pair(call("a"), result("b")));
  EXPECT_FALSE(messages_form_tool_pair(result("a"), call("a")));
  EXPECT_TRUE(messages_form_tool_pair(call("a"), result("a")));
}

TEST(ExemptContextMessages, AreUserMessagesWithPacksMemoryOrTheRegistry) {
  // The tag is found anywhere in the text, not just at its start. The role matters as well: the
  // same tag in an assistant message exempts nothing, and of the two payload kinds tried here only
  // the registry is exempt.
  EXPECT_TRUE(is_compaction_exempt_context_message(user("x <history_tail> y")));
  EXPECT_TRUE(is_compaction_exempt_context_message(user("<ucmf_context_pack>")));
  EXPECT_TRUE(is_compaction_exempt_context_message(user("<long_term_memory>facts")));
  EXPECT_TRUE(is_compaction_exempt_context_message({"user", {ContextPayloadBlock{"registry_v1", Json::object()}}}));
  EXPECT_FALSE(is_compaction_exempt_context_message({"user", {ContextPayloadBlock{"working_set_v1", Json::object()}}}));
  EXPECT_FALSE(is_compaction_exempt_context_message(assistant("<history_tail>")));
}

TEST(RatioShrink, CutsTextsAgainstTheWholeMessageAllowanceAndKeepsToolCalls) {
  // The thinking block is shorter than the allowance and the text block longer, so one call shows
  // both outcomes.
  AnthropicMessage message{"assistant",
                           {ThinkingBlock{std::string(40, 't')}, TextBlock{std::string(60, 'x')},
                            ToolUseBlock{"id", "n", Json::object()}}};
  // The allowance comes from the size of the whole message but is granted to each block
  // separately, so the blocks together may keep more than the ratio suggests: here 40 + 53
  // characters of text.
  AnthropicMessage shrunk = truncate_message_blocks_with_ratio(message, 0.5);
  // 40 + 60 + 2 + 1 + 2 characters, half of it rounded up: 53 per text block.
  EXPECT_EQ(std::get<ThinkingBlock>(shrunk.content[0]).thinking, std::string(40, 't'));
  // The mark is added after the 53 characters and is not counted against them.
  EXPECT_EQ(std::get<TextBlock>(shrunk.content[1]).text, std::string(53, 'x') + "...");
  EXPECT_EQ(shrunk.content[2], message.content[2]);

  AnthropicMessage tool{"user", {ToolResultBlock{"id", Json(std::string(100, 'r')), true}}};
  auto cut = std::get<ToolResultBlock>(truncate_message_blocks_with_ratio(tool, 0.1).content[0]);
  // A tenth of the 100 content characters is 10. The result's id is not part of the sum; with its
  // two characters the allowance would have been rounded up to 11.
  EXPECT_EQ(cut.content, Json(std::string(10, 'r') + "..."));
  EXPECT_EQ(cut.is_error, true);
  // A ratio of 1.0 gives back the message as it was, with no mark added.
  EXPECT_EQ(truncate_message_blocks_with_ratio(tool, 1.0), tool);
}

TEST(RatioShrink, ContextPacksAreRebuiltThroughTheContextPackSeam) {
  std::vector<std::pair<std::string, std::size_t>> calls;
  // The compactor is a process-wide hook, and this one refers to the local vector above, so it has
  // to be taken out again before the test returns.
  runtime::set_transcript_compactor([&](std::string_view text, std::size_t limit) {
    calls.emplace_back(std::string(text), limit);
    return std::string("<history_tail>rebuilt");
  });
  // The tag has 14 characters, so the pack is 100 long and a ratio of 0.5 must ask the compactor
  // for 50.
  AnthropicMessage pack = user("<history_tail>" + std::string(86, 'h'));
  AnthropicMessage shrunk = truncate_message_blocks_with_ratio(pack, 0.5);
  // Removed before the first check: the last shrink below needs the plain fallback, and no later
  // test may call into this function's locals.
  runtime::set_transcript_compactor({});
  EXPECT_EQ(std::get<TextBlock>(shrunk.content[0]).text, "<history_tail>rebuilt");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, 50u);
  // The fallback keeps 50 characters counted from the start, tag included: 14 + 36, followed by
  // the mark. The tag survives, so the message is still recognised as a pack.
  EXPECT_EQ(std::get<TextBlock>(truncate_message_blocks_with_ratio(pack, 0.5).content[0]).text,
            "<history_tail>" + std::string(36, 'h') + "...")
      << "without a context-pack builder the pack is cut as text";
}

// Gives each test a home folder and a log of its own, since several tests assert that a line is
// present or absent in the log.
class BudgetFitting : public ::testing::Test {
 protected:
  BudgetFitting() {
    // The profile is set before the log state is reset, so that logging starts over with this
    // setting and in this home.
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    infra::reset_log_state_for_tests();
  }
  // The destructor body runs before the members are destroyed, so the log state is reset while the
  // temporary home still exists.
  ~BudgetFitting() override { infra::reset_log_state_for_tests(); }
  std::string log() { return test::read_text(home.user_data_root() / "app.log"); }
  test::TempHome home;
};

TEST_F(BudgetFitting, TriggerIsThePercentOfTheBudgetWithinSeventyFiveToHundred) {
  // 90 percent of 12000 is 10800. A setting of 50 is raised to 75, giving 9000, and 150 is lowered
  // to 100, giving 12000.
  for (auto [pct, trigger] : std::vector<std::pair<std::uint32_t, std::uint64_t>>{{90, 10800}, {50, 9000}, {150, 12000}}) {
    EXPECT_EQ(prepare_messages_for_budget("", {}, 12000, false, pct).trigger_tokens, trigger) << pct;
  }
  // The largest 32-bit budget times 100 does not fit in 32 bits, so the percentage has to be
  // worked out in a wider type.
  EXPECT_EQ(prepare_messages_for_budget("", {}, 4294967295u, false, 100).trigger_tokens, 4294967295u);
}

TEST_F(BudgetFitting, BelowTheTriggerNothingChangesAndNothingIsLogged) {
  const std::vector<AnthropicMessage> messages = {user("hello"), assistant("hi")};
  // The estimate is 1 for the prompt, 10 for "hello" and 9 for "hi", 20 in all against a trigger
  // of 90. Retry mode is passed through to the result even when nothing has to be fitted.
  PreparedBudgetMessages p = prepare_messages_for_budget("sys", messages, 100, true, 90);
  EXPECT_EQ(p.messages, messages);
  EXPECT_EQ(p.autocompact_status, "none");
  EXPECT_FALSE(p.autocompact_triggered);
  EXPECT_TRUE(p.retry_mode);
  EXPECT_EQ(p.estimated_tokens_before, estimate_text_tokens("sys") + estimate_messages_tokens(messages));
  // The total still equals the message estimate because the tool schemas join in the second step,
  // which is not run here.
  EXPECT_EQ(p.estimated_total_tokens_after, p.estimated_tokens_before);
  EXPECT_EQ(log().find("context_compaction"), std::string::npos);
}

TEST_F(BudgetFitting, AnEstimateEqualToTheTriggerTriggersButRemovesNothing) {
  const std::vector<AnthropicMessage> messages = {user("abcd"), assistant("abcd")};  // 9 + 9
  // The trigger is reached at equality, 18 against 18. The budget holds 18 too, so the fit is
  // reported and logged but leaves everything in place.
  PreparedBudgetMessages p = prepare_messages_for_budget("", messages, 18, false, 100);
  EXPECT_TRUE(p.autocompact_triggered);
  EXPECT_EQ(p.messages, messages);
  EXPECT_EQ(p.dropped_oldest, 0u);
  EXPECT_NE(log().find("[llm] context_compaction retry_mode=false trigger=18 budget=18 before_est_tokens=18 "
                       "after_est_tokens=18 dropped_oldest=0 kept_messages=2"),
            std::string::npos)
      << log();
}

TEST_F(BudgetFitting, DropsOldestWholeToolPairsAndSkipsExemptMessages) {
  // 400 characters are about 100 tokens, so one such message is enough to break the small budgets
  // below.
  const std::string big(400, 'b');
  struct Case {
    std::string name;
    std::vector<AnthropicMessage> messages;
    std::uint32_t budget;
    std::uint64_t dropped;
    std::size_t kept_count;
    std::vector<std::string> kept_prefix;  // the first block of the first kept messages
  };
  // Names a message by its first block. Text is cut to 12 characters, which is why the long-term
  // memory message appears as "<long_term_m" in the expectations.
  auto summary = [](const AnthropicMessage& m) -> std::string {
    if (m.content.empty()) return m.role;
    if (const auto* t = std::get_if<TextBlock>(&m.content[0])) return t->text.substr(0, 12);
    if (const auto* u = std::get_if<ToolUseBlock>(&m.content[0])) return "use:" + u->id;
    if (const auto* r = std::get_if<ToolResultBlock>(&m.content[0])) return "result:" + r->tool_use_id;
    return "payload";
  };
  // A tool result and the user's next words in one message. It must be kept for the words, and so
  // the call it answers must be kept too, or the result would refer to nothing.
  const AnthropicMessage answered_with_text{"user", {ToolResultBlock{"a", Json("ok"), std::nullopt}, TextBlock{"next"}}};
  // Budgets are in tokens and the trigger is 100 percent of them. Where the dropped count is 0
  // although the messages exceed the budget, what is protected stays and may be shortened instead.
  // Pairs leave as two messages: in the long tool turn, pairs a and b make 4, while the question
  // and pair c remain.
  const std::vector<Case> cases = {
      {"an old pair goes whole",
       {call("a"), result("a", Json(big)), user("q"), assistant("answer")}, 30, 2, 2, {"q", "answer"}},
      {"exempt messages stay",
       {user("<long_term_memory>" + big), {"assistant", {ToolUseBlock{"x", "t", Json(big)}}}, result("x"), user("q"),
        assistant("fine")},
       200, 2, 3, {"<long_term_m", "q", "fine"}},
      {"a call whose result opens the protected tail stays",
       {{"assistant", {ToolUseBlock{"a", "files", Json(big)}}}, answered_with_text, assistant("ok")}, 20, 0, 3,
       {"use:a", "result:a"}},
      {"plain old messages go one by one",
       {user(big), assistant("a0"), user("q"), call("a"), result("a")}, 20, 2, 3, {"q", "use:a", "result:a"}},
      {"the user's newest message stays before the tool pairs answering it",
       {user(big), call("a"), result("a")}, 20, 0, 3, {big.substr(0, 12), "use:a", "result:a"}},
      {"a long tool turn leaves out its older pairs, the newest stays",
       {user("q"), call("a"), result("a", Json(big)), call("b"), result("b", Json(big)), call("c"),
        result("c", Json(big))},
       200, 4, 3, {"q", "use:c", "result:c"}},
      {"the step's layers after the turn's pairs stay",
       {user("q"), call("a"), result("a", Json(big)), call("b"), result("b", Json(big)),
        {"user", {ContextPayloadBlock{"progress_v1", Json::object()}}}},
       200, 2, 4, {"q", "use:b", "result:b", "payload"}},
      {"a result that carries a text of the user's stays with its call",
       {user("q"), call("a"), {"user", {ToolResultBlock{"a", Json(big), std::nullopt}, TextBlock{"next"}}}, call("b"),
        result("b", Json(big))},
       150, 0, 5, {"q", "use:a", "result:a", "use:b"}},
  };
  for (const Case& c : cases) {
    PreparedBudgetMessages p = prepare_messages_for_budget("", c.messages, c.budget, false, 100);
    EXPECT_EQ(p.dropped_oldest, c.dropped) << c.name;
    // This must hold before the loop below indexes the kept messages; a fatal check stops here
    // rather than read past the end.
    ASSERT_EQ(p.messages.size(), c.kept_count) << c.name;
    for (std::size_t i = 0; i < c.kept_prefix.size(); ++i) EXPECT_EQ(summary(p.messages[i]), c.kept_prefix[i]) << c.name;
    // What the fit shortened is marked at its place among those kept.
    ASSERT_EQ(p.shortened.size(), p.autocompact_triggered ? p.messages.size() : 0u) << c.name;
    // A kept message that equals none of the originals has been altered, which is exactly what its
    // flag must say. The vector is empty when the fit was not triggered, and then there is nothing
    // to compare.
    for (std::size_t i = 0; i < p.shortened.size(); ++i)
      EXPECT_EQ(p.shortened[i], std::ranges::find(c.messages, p.messages[i]) == c.messages.end()) << c.name << " " << i;
    // Whatever was dropped, each kept message that opens with a call must be followed directly by
    // its results. The service rejects a tool call that is left unanswered.
    for (std::size_t i = 0; i < p.messages.size(); ++i) {
      const bool opens_pair = p.messages[i].role == "assistant" &&
                              std::holds_alternative<ToolUseBlock>(p.messages[i].content.front());
      if (opens_pair) {
        ASSERT_LT(i + 1, p.messages.size()) << c.name;
        EXPECT_TRUE(messages_form_tool_pair(p.messages[i], p.messages[i + 1])) << c.name;
      }
    }
  }
}

// Where the model reads a step's context layers (right before the exchange
// it answers, or last) changes nothing of what the fit keeps of the
// conversation, and the layers are never left out nor moved.
TEST_F(BudgetFitting, TheStepsContextStaysBeforeTheExchangeItAnswersAndTheFitIsTheSameWhereverItStands) {
  const std::string big(400, 'b');
  // This note holds counts that the fit rewrites to match what is sent, so it may differ
  // afterwards; the progress layer has no such fields.
  const infra::OrderedJson note = {{"schema_version", "transcript_v1"}, {"retained_message_count", 9},
                                   {"retained_tool_pair_count", 3}, {"lost_tool_pair_count", 0}};
  const std::vector<AnthropicMessage> layers = {{"user", {ContextPayloadBlock{"transcript_v1", note}}},
                                                {"user", {ContextPayloadBlock{"progress_v1", Json{{"p", big}}}}}};
  // The set covers a plain question at the end, a long old answer, several tool pairs with and
  // without an older exchange, and a result that carries the user's own words.
  const std::vector<std::vector<AnthropicMessage>> conversations = {
      {user(big), assistant("a0"), user("q")},
      {user("the first question"), assistant(std::string(2000, 'a')), user("now")},
      {user(big), assistant(big), user("q"), call("a"), result("a", Json(big)), call("b"), result("b", Json(big))},
      {user("q"), call("a"), result("a", Json(big)), call("b"), result("b", Json(big)), call("c"),
       result("c", Json(big))},
      {user("q"), call("a"), {"user", {ToolResultBlock{"a", Json(big), std::nullopt}, TextBlock{"next"}}}, call("b"),
       result("b", Json(big))},
  };
  // Takes the messages by value, so the fitted lists themselves keep their layers for the position
  // checks.
  const auto without_layers = [](std::vector<AnthropicMessage> messages) {
    std::erase_if(messages, is_context_payload_message);
    return messages;
  };
  for (std::size_t c = 0; c < conversations.size(); ++c) {
    const std::vector<AnthropicMessage>& conversation = conversations[c];
    std::vector<AnthropicMessage> before = conversation;
    // The index at which the newest exchange starts in the bare conversation is where the layers
    // go in the first arrangement; the second simply appends them.
    const auto exchange = static_cast<std::ptrdiff_t>(newest_exchange_start(conversation));
    before.insert(before.begin() + exchange, layers.begin(), layers.end());
    std::vector<AnthropicMessage> last = conversation;
    last.insert(last.end(), layers.begin(), layers.end());
    // The range runs from a budget too small for even one long message to one that holds each
    // whole conversation, so both heavy cutting and no cutting are compared.
    for (const std::uint32_t budget : {60u, 150u, 300u, 600u, 5000u}) {
      PreparedBudgetMessages fitted = prepare_messages_for_budget("", before, budget, false, 100);
      PreparedBudgetMessages reference = prepare_messages_for_budget("", last, budget, false, 100);
      // Both steps are run, with an empty tool list and no prompt. Even the smallest budget must
      // not lead to a refusal here, since each newest user message is short or the rest can give
      // way.
      ASSERT_TRUE(populate_total_prompt_metrics(fitted, Json::array(), ""));
      ASSERT_TRUE(populate_total_prompt_metrics(reference, Json::array(), ""));
      const std::string name = "conversation " + std::to_string(c) + " budget " + std::to_string(budget);
      EXPECT_EQ(without_layers(fitted.messages), without_layers(reference.messages)) << name;
      EXPECT_EQ(fitted.dropped_oldest, reference.dropped_oldest) << name;
      // Searched again in the fitted list, because dropping older messages has moved everything
      // forward.
      const std::size_t at = newest_exchange_start(fitted.messages);
      // Both layers must stand right before the exchange, so it cannot start before index 2. The
      // check also keeps the unsigned at - 2 from wrapping, and going on to the next budget still
      // reports the others.
      if (at < 2) {
        ADD_FAILURE() << name << ": the layers were left out";
        continue;
      }
      // Only the kind is compared, since the counts in this note may have been rewritten. The
      // progress layer on the next line has to be identical.
      EXPECT_EQ(std::get<ContextPayloadBlock>(fitted.messages[at - 2].content.at(0)).kind, "transcript_v1") << name;
      EXPECT_EQ(fitted.messages[at - 1], layers[1]) << name;
      // The start plus the length of the original exchange must reach the end exactly: nothing of
      // the exchange was dropped, and nothing stands after it.
      EXPECT_EQ(at + (conversation.size() - static_cast<std::size_t>(exchange)), fitted.messages.size())
          << name << ": the exchange ends the request whole";
    }
  }
}

// Old messages give way oldest first, each long one cut to what the target
// still needs, never below its head; short ones, the tail, tool messages and
// context messages are never cut.
TEST(OldMessageShrink, CutsTheOldestLongMessagesFirstToTheirHeadsAndLeavesTheRest) {
  // Only messages 0 and 5 are long, old and plain. The tool result and the long-term memory are
  // just as long but must not be touched, and the last two messages are protected by the tail
  // length passed below.
  const std::vector<AnthropicMessage> original = {user(std::string(2000, 'a')), assistant("short"), call("c"),
                                                  result("c", Json(std::string(2000, 'r'))),
                                                  user("<long_term_memory>" + std::string(2000, 'm')),
                                                  assistant(std::string(2000, 'b')), user("now"), assistant("ok")};
  const std::uint64_t before = estimate_messages_tokens(original);
  auto text_of = [](const AnthropicMessage& m) { return std::get<TextBlock>(m.content[0]).text; };
  struct Case {
    std::uint64_t excess;
    std::string first;
    std::string old_answer;
  };
  // For an excess of 300 the text goes from 500 tokens to 198, which is 792 characters. For 800
  // both texts go down to 128 tokens, or 512 characters; with the mark each saves 371, together
  // 742, so the target is missed and the cutting still stops at the heads.
  const std::vector<Case> cases = {
      // 300 of the oldest's 500 tokens of text go, and two more for the cut's mark.
      {300, std::string(792, 'a') + "...", std::string(2000, 'b')},
      // Past its head (128 tokens) the oldest gives no more: the next old one gives the rest.
      {800, std::string(512, 'a') + "...", std::string(512, 'b') + "..."},
      {0, std::string(2000, 'a'), std::string(2000, 'b')},
  };
  for (const Case& c : cases) {
    std::vector<AnthropicMessage> messages = original;
    // The target is the current size less the excess, and the 2 protects the last two messages.
    compact_messages_to_target(messages, "", before - c.excess, 2);
    EXPECT_EQ(text_of(messages[0]), c.first) << c.excess;
    EXPECT_EQ(text_of(messages[5]), c.old_answer) << c.excess;
    for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 7u}) EXPECT_EQ(messages[i], original[i]) << c.excess << " " << i;
  }
  std::vector<AnthropicMessage> untouched = original;
  // All eight messages are protected, so even a target of 0 changes nothing.
  compact_messages_to_target(untouched, "", 0, 8);
  EXPECT_EQ(untouched, original) << "everything protected";
}

TEST_F(BudgetFitting, AProtectedTailAboveTheTriggerIsShrunkByRatioRoundsAllButTheUsersNewestMessage) {
  // The question alone costs 508 tokens against a budget of 200, so no fit can succeed. The answer
  // and the unpaired result are in the protected tail as well, which leaves the ratio rounds as
  // the last resort for them.
  const std::vector<AnthropicMessage> messages = {user(std::string(2000, 'q')), assistant(std::string(2000, 'a')),
                                                  result("t", Json(std::string(2000, 'r')))};
  PreparedBudgetMessages p = prepare_messages_for_budget("", messages, 200, false, 100);
  EXPECT_TRUE(p.ratio_fallback_used);
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ(p.dropped_oldest, 0u);
  EXPECT_EQ(p.messages[0], messages[0]) << "the question is never cut";
  // The two messages began at more than 1000 tokens, so the rounds have to take nearly all of
  // their text.
  EXPECT_LT(estimate_messages_tokens({p.messages[1], p.messages[2]}), 100u);
  // The first flag is false because the question came through whole; the flags go by position
  // among the kept messages.
  EXPECT_EQ(p.shortened, (std::vector<bool>{false, true, true}));
}

// A budget that holds little more than the user's newest message: the
// exchange before it, which the protected tail keeps, gives way before
// everything is shrunk in proportion, the answer cut to what the budget
// still needs, never below its head, and past that left out; the newest
// message stays whole.
TEST_F(BudgetFitting, TheExchangeBeforeTheNewestMessageGivesWayToABudgetThatHoldsLittleMore) {
  // The costs are 13, 508 and 9 tokens. A budget of 400 is met by dropping the first question and
  // cutting the answer. With 100 even the answer's head is too much, about 137 tokens with its
  // mark, so the answer goes too.
  const std::vector<AnthropicMessage> conversation = {user("the first question"), assistant(std::string(2000, 'a')),
                                                      user("now")};
  struct Case {
    std::uint32_t budget;
    std::size_t kept;
  };
  for (const Case c : {Case{400, 2}, Case{100, 1}}) {
    PreparedBudgetMessages p = prepare_messages_for_budget("", conversation, c.budget, false, 100);
    ASSERT_EQ(p.messages.size(), c.kept) << c.budget;
    EXPECT_EQ(p.messages.back(), user("now")) << c.budget;
    // The older exchange must give way before the ratio rounds are tried; those would also shorten
    // what could have been kept in better form.
    EXPECT_FALSE(p.ratio_fallback_used) << c.budget;
    EXPECT_LE(p.estimated_tokens_after, c.budget);
    if (c.kept == 2) {
      const std::string& answer = std::get<TextBlock>(p.messages[0].content[0]).text;
      // 512 characters are the 128-token head below which an old message is left out rather than
      // cut further.
      EXPECT_TRUE(answer.starts_with(std::string(512, 'a'))) << "not below its head";
      EXPECT_LT(answer.size(), 2000u);
    }
  }
}

// The user's newest message is the last user text of their own: not a tool
// result, a context message or a runtime recovery note. A request holds it
// alone where all else beside it is such notes.
TEST(NewestUserMessage, IsTheLastUserTextOfTheirOwn) {
  using Messages = std::vector<AnthropicMessage>;
  const AnthropicMessage answered_with_text{"user", {ToolResultBlock{"a", Json("ok"), std::nullopt}, TextBlock{"t"}}};
  struct Case {
    Messages messages;
    std::optional<std::size_t> newest;
    bool alone = false;
  };
  // In the third case the last user text shares its message with a tool result, so it does not
  // count and the question at 0 remains the newest. The recovery note is recognised despite its
  // leading spaces. A blank text is no message of the user's. "Alone" tolerates context messages
  // and such notes, but not an assistant answer or a second question.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{user("q1"), assistant("a"), user("q2")}, 2},
      {{user("q"), call("a"), result("a"), call("b"), answered_with_text}, 0},
      {{{"user", {ContextPayloadBlock{"registry_v1", Json::object()}}}, user("q"), user("<history_tail>h"),
        user("<long_term_memory>m"), {"user", {ContextPayloadBlock{"transcript_v1", Json::object()}}}},
       1,
       true},
      {{user("q"), user("  Internal runtime recovery: retry the call")}, 0, true},
      {{user("   "), assistant("a")}, std::nullopt},
      {{user("q1"), user("q2")}, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(newest_user_message_index(cases[i].messages), cases[i].newest) << "case " << i;
    EXPECT_EQ(holds_only_newest_message(cases[i].messages), cases[i].alone) << "case " << i;
  }
}

// Beside the tool schemas the older messages give way; when the newest
// message alone does not fit, the step fails rather than send a shorter one.
TEST_F(BudgetFitting, TheNewestMessageFitsBesideTheSchemasWholeOrTheStepFails) {
  const Json tools = Json::array({Json{{"d", std::string(2000, 's')}}});
  // The newest question is message 2, followed by a tool pair. It costs 258 tokens and the schemas
  // 503, so the two older messages have to go and the long result has to be shortened.
  const std::vector<AnthropicMessage> history = {user(std::string(1600, 'o')), assistant(std::string(1600, 'a')),
                                                 user(std::string(1000, 'n')), call("c"),
                                                 result("c", Json(std::string(1600, 'r')))};
  PreparedBudgetMessages fitted = prepare_messages_for_budget("sys", history, 1000, false, 90);
  ASSERT_TRUE(populate_total_prompt_metrics(fitted, tools, "sys"));
  // The question moves from index 2 to 0 once the two older messages are dropped, and it must
  // arrive there unchanged.
  ASSERT_EQ(newest_user_message_index(fitted.messages), std::optional<std::size_t>(0));
  EXPECT_EQ(fitted.messages[0], history[2]);
  EXPECT_EQ(fitted.dropped_oldest, 2u);
  EXPECT_LE(fitted.estimated_total_tokens_after, 1000u);

  // The refused total is 1 for the prompt, 503 for the schemas and 608 for the message: the 1112
  // named in the error.
  const std::vector<AnthropicMessage> too_long = {user(std::string(2400, 'n'))};
  PreparedBudgetMessages refused = prepare_messages_for_budget("sys", too_long, 1000, false, 90);
  auto fits = populate_total_prompt_metrics(refused, tools, "sys");
  ASSERT_FALSE(fits);
  EXPECT_EQ(fits.error(),
            "MODEL_PROVIDER_ERROR: The message does not fit in the model's input budget: with the system prompt and the tool definitions "
            "it needs about 1112 estimated tokens, and LLM_INPUT_TOKEN_BUDGET is 1000. Shorten the message or raise "
            "LLM_INPUT_TOKEN_BUDGET.");
  // A refusal leaves the message as it was, so the caller still holds the user's full text.
  EXPECT_EQ(refused.messages, too_long);

  // The check counts the system prompt as the fitting does: a question that
  // fits beside the schemas alone but not beside them and the prompt is refused.
  const std::string long_prompt(1600, 'p');
  // The schemas and the question come to 503 + 308 = 811, within the budget; the prompt's 400
  // tokens bring them to 1211, past it.
  PreparedBudgetMessages beside_prompt = prepare_messages_for_budget(long_prompt, {user(std::string(1200, 'n'))}, 1000, false, 90);
  EXPECT_FALSE(populate_total_prompt_metrics(beside_prompt, tools, long_prompt));
  // A context pack gives way instead: the question beside it is sent whole.
  const std::vector<AnthropicMessage> with_pack = {user("<history_tail>" + std::string(3000, 'h')),
                                                   user(std::string(1200, 'n'))};
  PreparedBudgetMessages beside_pack = prepare_messages_for_budget("sys", with_pack, 1000, false, 90);
  ASSERT_TRUE(populate_total_prompt_metrics(beside_pack, tools, "sys"));
  EXPECT_EQ(beside_pack.messages.back(), with_pack.back());

  // The third argument turns on retry mode. The same over-long message then passes the check
  // unchanged, although its estimate is still above the budget.
  PreparedBudgetMessages retry = prepare_messages_for_budget("sys", too_long, 1000, true, 90);
  EXPECT_TRUE(populate_total_prompt_metrics(retry, tools, "sys")) << "a retry after a refusal sends what it has";
  EXPECT_EQ(retry.messages, too_long);
}

TEST(RatioRounds, SpareContextPacksButShortenLongTermMemoryAndStopAfterEightRounds) {
  std::vector<AnthropicMessage> messages = {user("<history_tail>" + std::string(800, 'h')),
                                            user("<long_term_memory>" + std::string(800, 'm')),
                                            {"user", {ContextPayloadBlock{"registry_v1", Json(std::string(800, 'r'))}}},
                                            assistant(std::string(800, 'a'))};
  const auto original = messages;
  // True means that something was shortened, not that the target was met: the pack and the
  // registry are spared and cost about 212 + 208 = 420 tokens by themselves, already more than the
  // 400 asked for.
  EXPECT_TRUE(compact_messages_with_ratio_to_target(messages, "", 400));
  EXPECT_EQ(messages[0], original[0]);
  EXPECT_EQ(messages[2], original[2]);
  EXPECT_NE(messages[1], original[1]);
  EXPECT_NE(messages[3], original[3]);

  // With nothing that may be shortened each round leaves the size as it is, so the number of
  // rounds has to be bounded or the loop would not end.
  std::vector<AnthropicMessage> unmovable = {user("<history_tail>" + std::string(800, 'h'))};
  EXPECT_FALSE(compact_messages_with_ratio_to_target(unmovable, "", 10)) << "no progress: gives up after 8 rounds";
  std::vector<AnthropicMessage> none;
  // An empty list has nothing to shorten either and must return at once, without dividing by a
  // size of zero.
  EXPECT_FALSE(compact_messages_with_ratio_to_target(none, "", 0));
}

TEST_F(BudgetFitting, ToolSchemasJoinTheTotalsAndTheMessageTarget) {
  // The first message sets the size; the other three cost 9 tokens each. With 400 characters the
  // whole is 108 + 27 = 135.
  auto conversation = [](std::size_t first_chars) {
    return std::vector<AnthropicMessage>{user(std::string(first_chars, 'm')), assistant("x"), user("now"),
                                         assistant("ok")};
  };
  struct Case {
    std::string name;
    std::vector<AnthropicMessage> messages;
    std::uint32_t budget;
    std::size_t schema_chars;
    bool triggered;
    std::string status;
    bool over_budget;
  };
  // In the third case the messages cost 635 and stay below the trigger of 900, but with 503 for
  // the schemas the total is 1138 and the second step has to fit them. In the last case the
  // schemas cost 203 against a budget of 100, and no cutting of messages could help, so the prompt
  // is only flagged as over budget.
  const std::vector<Case> cases = {
      {"fits", conversation(400), 1000, 40, false, "none", false},
      {"dropping in the first fitting was enough",
       {call("a"), result("a", Json(std::string(400, 'r'))), user("q"), assistant("answer")}, 100, 40, true,
       "success", false},
      {"schemas push the total over the trigger", conversation(2400), 1000, 2000, true, "success", false},
      {"schemas alone above the trigger do not trigger", conversation(40), 1000, 3900, false, "none", false},
      {"schemas at or above the budget stop further fitting", conversation(40), 100, 800, false, "none", true},
  };
  for (const Case& c : cases) {
    const Json tools = Json::array({Json{{"d", std::string(c.schema_chars, 's')}}});
    PreparedBudgetMessages p = prepare_messages_for_budget("", c.messages, c.budget, false, 90);
    populate_total_prompt_metrics(p, tools, "");
    // The ten characters of JSON around the text count as well: a schema of 40 characters is
    // dumped as 50 and costs 13 tokens.
    const std::uint64_t schemas = estimate_text_tokens(infra::json_dump(tools));
    EXPECT_EQ(p.tool_schema_estimated_tokens, schemas) << c.name;
    // The system prompt is empty here, so messages and schemas are the whole total, before the fit
    // and after it.
    EXPECT_EQ(p.estimated_total_tokens_before, p.estimated_tokens_before + schemas) << c.name;
    EXPECT_EQ(p.estimated_total_tokens_after, p.estimated_tokens_after + schemas) << c.name;
    EXPECT_EQ(p.estimated_tokens_after, estimate_messages_tokens(p.messages)) << c.name;
    EXPECT_EQ(p.autocompact_triggered, c.triggered) << c.name;
    // The status must agree with the trigger flag: "success" where a fit ran in either step,
    // "none" otherwise.
    EXPECT_EQ(p.autocompact_status, c.status) << c.name;
    EXPECT_EQ(p.total_prompt_over_budget, c.over_budget) << c.name;
  }
  PreparedBudgetMessages untouched = prepare_messages_for_budget("", conversation(40), 100, false, 90);
  populate_total_prompt_metrics(untouched, Json::array({Json{{"d", std::string(800, 's')}}}), "");
  EXPECT_EQ(untouched.messages, conversation(40)) << "with schemas above the budget no message is shrunk";
}

TEST_F(BudgetFitting, ContextUsageEventAndLogLines) {
  // The result is filled in by hand with values no real fit would produce together, so each field
  // of the event and of the log can be told apart.
  PreparedBudgetMessages p;
  p.budget_tokens = 12000;
  p.trigger_tokens = 10800;
  p.estimated_tokens_before = p.estimated_total_tokens_before = 6000;
  p.estimated_tokens_after = 5000;
  // Larger than 32 bits can hold. The event reports the largest 32-bit value, 4294967295, while
  // the log line prints the full number.
  p.estimated_total_tokens_after = 5000000000ull;
  p.dropped_oldest = 4;
  p.shortened = {true, false, true};
  infra::EventEmitter emitter;
  std::vector<std::pair<std::string, infra::IpcJson>> seen;
  // Stands in for the window and copies each event's name and payload; the name is only a view and
  // has to be turned into a string to be kept.
  emitter.attach_window([&](std::string_view event, const infra::IpcJson& payload) {
    seen.emplace_back(std::string(event), payload);
  });
  emit_context_usage_event(emitter, "req-1", 3, 2, p);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "chat:context_usage");
  // The percentages use the size before the fit: 6000 of 12000 is 50, and 6000 of the trigger
  // 10800 is 55.6, shown as 56. The last field counts the true flags in shortened, 2 of 3.
  // Comparing the dumped text also pins the order of the fields.
  EXPECT_EQ(infra::json_dump(seen[0].second),
            R"({"request_id":"req-1","step":3,"attempt":2,"usage_pct":50,"display_usage_pct":56,)"
            R"("budget_tokens":12000,"trigger_tokens":10800,"estimated_tokens_before":6000,)"
            R"("estimated_tokens_after":5000,"estimated_total_tokens_before":6000,)"
            R"("estimated_total_tokens_after":4294967295,"tool_schema_estimated_tokens":0,)"
            R"("autocompact_triggered":false,"autocompact_status":"none","total_prompt_over_budget":false,)"
            R"("left_out_messages":4,"shortened_messages":2})");
  EXPECT_NE(log().find("[context_usage] request=req-1 step=3 attempt=2 usage_pct=50 display_usage_pct=56 before=6000 "
                       "after=5000 total_before=6000 total_after=5000000000 tool_schema=0 "
                       "total_prompt_over_budget=false budget=12000 trigger=10800 retry_mode=false dropped_oldest=4 "
                       "autocompact_triggered=false autocompact_status=none"),
            std::string::npos)
      << log();

  // A zero budget and a zero trigger must give 0 percent rather than a division by zero.
  p.budget_tokens = 0;
  p.trigger_tokens = 0;
  EXPECT_EQ(context_usage_event("r", 1, 1, p).usage_pct, 0u);
  EXPECT_EQ(context_usage_event("r", 1, 1, p).display_usage_pct, 0u);
  // 6000 tokens against a budget of 10 would be 60000 percent, so the figure has to be capped.
  p.budget_tokens = 10;
  EXPECT_EQ(context_usage_event("r", 1, 1, p).usage_pct, 100u) << "kept within 0..100";

  // The total of 11 is 1 for the system prompt, 9 for the message and 1 for the empty tool list,
  // which counts as the text "[]".
  log_prompt_payload_metrics("gemini", "req-2", true, "abcd", {user("abcd")}, Json::array());
  EXPECT_NE(log().find("[llm] prompt_metrics provider=gemini request=req-2 compact_mode=on system_prompt_chars=4 "
                       "tool_payload_chars=2 total_prompt_est_tokens=11"),
            std::string::npos)
      << log();
}

// A file read's result as the tool phase shapes it: its value, the handle that reads it back.
Json read_result(const std::string& call, std::size_t chars) {
  // The handle is written twice, at the top and inside exact_read_plan, so a test can check that a
  // cut leaves both in place and equal. Only raw_excerpt grows with the size asked for.
  return {{"mode", "tool_result_v2"},
          {"tool_name", "files"},
          {"tool_call_id", call},
          {"status", "ok"},
          {"artifact_ref", "tr_r_1_" + call},
          {"exact_read_plan", {{"artifact_ref", "tr_r_1_" + call}, {"source", "wire_result"}}},
          {"raw_excerpt", std::string(chars, 'v')},
          {"raw_truncated", false}};
}

// Puts all the calls into one assistant message, as a model does when it asks for several tools at
// once. Their results then belong together in the next user message.
AnthropicMessage calls(const std::vector<std::string>& ids) {
  AnthropicMessage message{"assistant", {}};
  for (const std::string& id : ids) message.content.push_back(ToolUseBlock{id, "files", Json::object()});
  return message;
}

// Results of one step in parallel that outgrow the budget together: the
// largest are cut first, each to its head and its handle, the small one
// stays whole, and the fit meets the budget; the call keeps its results.
TEST_F(BudgetFitting, ParallelResultsAreCutLargestFirstToTheirHeadsAndHandles) {
  AnthropicMessage results{"user", {}};
  // In tokens the excerpts are about 10000, 7500, 5000 and 100, nearly twice the budget of 12000.
  // Cutting a and b alone to one size would leave them about 3450 each, less than c, so c has to
  // be cut as well.
  for (const auto& [id, chars] : std::vector<std::pair<std::string, std::size_t>>{
           {"a", 40000}, {"b", 30000}, {"c", 20000}, {"d", 400}})
    results.content.push_back(ToolResultBlock{id, read_result(id, chars), std::nullopt});
  const std::vector<AnthropicMessage> messages = {user("read them all"), calls({"a", "b", "c", "d"}), results};
  PreparedBudgetMessages p = prepare_messages_for_budget("", messages, 12000, false, 100);
  ASSERT_TRUE(populate_total_prompt_metrics(p, Json::array(), ""));
  EXPECT_LE(p.estimated_tokens_after, 12000u);
  // A lower bound guards against a fit that meets the budget by cutting far too much.
  EXPECT_GT(p.estimated_tokens_after, 9000u) << "no more is cut than the budget needs";
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_TRUE(messages_form_tool_pair(p.messages[1], p.messages[2]));
  std::vector<std::size_t> heads;
  for (const ContentBlock& block : p.messages[2].content) {
    const Json& content = std::get<ToolResultBlock>(block).content;
    // The excerpt may be cut but the handle must survive in both places, since it is how the model
    // can read the full result again.
    EXPECT_EQ(content["exact_read_plan"]["artifact_ref"], content["artifact_ref"]);
    heads.push_back(content["raw_excerpt"].get<std::string>().size());
  }
  EXPECT_EQ(heads[3], 400u) << "the small result stays whole";
  EXPECT_EQ(heads[0], heads[1]) << "the largest are cut to one size";
  EXPECT_LE(heads[1], heads[2]);
  EXPECT_LT(heads[2], 20000u);
  // The flag was false in the original; a cut result has to tell the model that its excerpt is no
  // longer complete.
  EXPECT_EQ(std::get<ToolResultBlock>(p.messages[2].content[0]).content["raw_truncated"], true);
  // Flags are kept per message, not per block: the one results message is marked although its
  // small fourth result is whole.
  EXPECT_EQ(p.shortened, (std::vector<bool>{false, false, true}));
}

// Past the trigger the fit goes to the budget, not below it: what the budget
// holds is sent whole.
TEST_F(BudgetFitting, NothingIsLeftOutThatTheBudgetHolds) {
  const std::vector<AnthropicMessage> messages = {user(std::string(3400, 'o')), assistant(std::string(3400, 'a')),
                                                  user("now")};
  const std::uint64_t total = estimate_messages_tokens(messages);
  // The estimate is 858 + 858 + 9 = 1725 and the budget 1735. At 90 percent the trigger is 1561,
  // so the fit is triggered while everything still fits.
  PreparedBudgetMessages p = prepare_messages_for_budget("", messages, static_cast<std::uint32_t>(total + 10), false, 90);
  EXPECT_TRUE(p.autocompact_triggered);
  EXPECT_EQ(p.messages, messages);
  // The second step must not cut either, as the empty tool list adds a single token and the budget
  // has ten to spare.
  ASSERT_TRUE(populate_total_prompt_metrics(p, Json::array(), ""));
  EXPECT_EQ(p.messages, messages);
  EXPECT_EQ(p.dropped_oldest, 0u);
}

// The transcript note says what the request carries once the fit is done:
// the tool pairs sent and the ones left out, and the messages kept.
TEST_F(BudgetFitting, TheTranscriptNoteCountsTheRequestsOwnToolPairs) {
  const std::string big(4000, 'r');
  // The counts match the whole conversation: seven messages besides the note and three tool pairs,
  // with one pair already lost before this fit. The other fields have to pass through unchanged.
  const infra::OrderedJson note_payload = {{"schema_version", "transcript_v1"}, {"plan", "raw_transcript_region"},
                                           {"retained_message_count", 7}, {"retained_tool_pair_count", 3},
                                           {"lost_tool_pair_count", 1}, {"compacted_chars", 0}};
  const std::vector<AnthropicMessage> messages = {user("q"), call("a"), result("a", Json(big)), call("b"),
                                                  result("b", Json(big)), call("c"), result("c", Json(big)),
                                                  {"user", {ContextPayloadBlock{"transcript_v1", note_payload}}}};
  // Each result costs about 1000 tokens, so a budget of 1500 holds one pair and the two older ones
  // are dropped as four messages.
  PreparedBudgetMessages p = prepare_messages_for_budget("", messages, 1500, false, 100);
  ASSERT_TRUE(populate_total_prompt_metrics(p, Json::array(), ""));
  ASSERT_EQ(p.dropped_oldest, 4u);
  const auto& note = std::get<ContextPayloadBlock>(p.messages.back().content.front());
  EXPECT_EQ(note.kind, "transcript_v1");
  // Three messages are counted, the question and pair c, without the note itself. The two pairs
  // dropped now are added to the one lost earlier, 1 + 2 = 3. The order of the fields must stay,
  // which is why the payload is an ordered JSON value.
  EXPECT_EQ(infra::json_dump(note.payload),
            R"({"schema_version":"transcript_v1","plan":"raw_transcript_region","retained_message_count":3,)"
            R"("retained_tool_pair_count":1,"lost_tool_pair_count":3,"compacted_chars":0})");
  EXPECT_FALSE(p.shortened.back()) << "a recount is no cut";
  // The estimate has to be taken after the recount, because the rewritten note is part of what is
  // sent.
  EXPECT_EQ(p.estimated_tokens_after, estimate_messages_tokens(p.messages));

  PreparedBudgetMessages whole = prepare_messages_for_budget("", messages, 100000, false, 100);
  ASSERT_TRUE(populate_total_prompt_metrics(whole, Json::array(), ""));
  EXPECT_EQ(whole.messages, messages) << "a note that says what is sent stays as it is";
}

// In a model's window whose budget cannot hold the instructions, the tools
// and the user's newest message, the rest is fitted to what the window takes
// beside the least answer, not cut to nothing; a prompt that, fitted as far
// as it goes, is still past the window is not sent, and the words name what
// did not fit.
TEST_F(BudgetFitting, InAWindowWhatDoesNotFitIsNamed) {
  // The server counted 2,000 tokens where we estimated 4,000.
  const ContextWindow window{.tokens = 4000, .estimate_excess = 2000, .counted_estimate = 4000};
  // The schemas alone are estimated at about 5003 tokens, already past the budget of 5000. By the
  // budget no room would be left for messages, so the room has to come from the window.
  const Json tools = Json::array({Json{{"d", std::string(20000, 's')}}});
  const std::vector<AnthropicMessage> conversation = {user(std::string(2000, 'o')), assistant(std::string(2000, 'a')),
                                                      user("now")};
  PreparedBudgetMessages fitted = prepare_messages_for_budget("", conversation, 5000, false, 100);
  ASSERT_TRUE(populate_total_prompt_metrics(fitted, tools, "", window));
  EXPECT_EQ(fitted.messages.size(), 3u) << "the older exchange is cut to its heads, not left out";
  // The limit is expressed in estimated tokens, like the total it is compared with, so the
  // difference between estimate and count is already taken into account.
  EXPECT_LE(fitted.estimated_total_tokens_after, input_limit_in_window(window));
  EXPECT_GT(fitted.estimated_tokens_after, 600u) << "fitted to the window, not cut to nothing";

  struct Case {
    std::string name;
    std::vector<AnthropicMessage> messages;
    // A part of the error text that names what did not fit; the sizes around it are not pinned
    // down.
    std::string words;
  };
  AnthropicMessage results{"user", {}};
  for (const std::string id : {"a", "b"}) results.content.push_back(ToolResultBlock{id, read_result(id, 40000), std::nullopt});
  // A single result is named by the tool of the call that its id leads to. Several results are
  // given as a number. Without a matching call the words fall back to "a tool call".
  const std::vector<Case> cases = {
      {"one result", {user("q"), calls({"a"}), result("a", read_result("a", 40000))}, "the result of the `files` call"},
      // A result whose call the request no longer carries names no tool.
      {"one result of no call", {user("q"), assistant("read"), result("z", read_result("z", 40000))},
       "the result of a tool call (about "},
      {"results", {user("q"), calls({"a", "b"}), results}, "the 2 tool results the request carries"},
  };
  // Instructions that leave the window a little more than the question, not the results even at their heads.
  const Json heavy = Json::array({Json{{"d", std::string(14400, 's')}}});
  // With an excess of 0 the estimate is taken at face value, so the sums can be done in estimated
  // tokens.
  const ContextWindow counted_alike{.tokens = 4000, .estimate_excess = 0, .counted_estimate = 4000};
  for (const Case& c : cases) {
    // The budget of 3000 is below what the schemas cost, so here too the window decides.
    PreparedBudgetMessages p = prepare_messages_for_budget("", c.messages, 3000, false, 100);
    auto fits = populate_total_prompt_metrics(p, heavy, "", counted_alike);
    ASSERT_FALSE(fits) << c.name;
    EXPECT_TRUE(fits.error().starts_with("MODEL_PROVIDER_ERROR: The model's context window is 4000 tokens, and at "
                                         "most 3744 of them hold a prompt beside the answer; the agent's instructions "
                                         "and tool definitions take about "))
        << fits.error();
    EXPECT_NE(fits.error().find(c.words), std::string::npos) << fits.error();
  }
}

// Where the server's counts tell the parts apart (here its template counts
// the instructions and tool definitions at half their estimate, the
// conversation as estimated), the words name what does not fit: a message
// of the user's too long for the room the instructions leave, with its size,
// its count and that room, before it is sent and on the retry after a
// refusal; the instructions only where they alone fill the window. Each
// figure is given as the server's only where the server counted it: the
// instructions' count where it counted them alone, the message's where the
// refused prompt held nothing else beside them; the others are estimates.
TEST_F(BudgetFitting, AMessageTooLongForTheWindowIsNamedWithItsSizeAndTheRoomLeftForIt) {
  // Describes two prompts the server has counted. From the earlier to the later one the estimate
  // grows by 4900 and the count, estimate less excess, grows by 4900 too. The conversation
  // therefore counts one for one, and the whole excess belongs to the fixed part, which counts at
  // half its estimate.
  auto window_for = [](std::uint64_t fixed, std::optional<std::uint64_t> counted_fixed = std::nullopt) {
    ContextWindow window{.tokens = 4000,
                         .estimate_excess = static_cast<std::int64_t>(fixed / 2),
                         .counted_estimate = fixed + 5000,
                         .counted_fixed_estimate = fixed,
                         .earlier_count = CountedPrompt{fixed + 100, fixed, fixed / 2 + 100}};
    // Set only when a case wants the server to have counted the instructions by themselves;
    // without it their count is derived from the two prompts and is reported as an estimate.
    if (counted_fixed) window.fixed_part = FixedPartCount{.estimated = fixed, .counted = *counted_fixed};
    return window;
  };
  const Json tools = Json::array({Json{{"d", std::string(8000, 's')}}});
  const std::uint64_t fixed = estimate_json_tokens(tools);
  // The split between the parts is known in both situations, but it is called the server's only
  // with a direct count of the same fixed part. A fixed part one token larger is a different one,
  // so that count no longer applies to it.
  ASSERT_TRUE(part_counts_of(window_for(fixed), fixed)->measured);
  EXPECT_FALSE(part_counts_of(window_for(fixed), fixed)->counted_by_server);
  EXPECT_TRUE(part_counts_of(window_for(fixed, 990), fixed)->counted_by_server);
  EXPECT_EQ(part_counts_of(window_for(fixed, 990), fixed)->least_fixed, 990u);
  EXPECT_FALSE(part_counts_of(window_for(fixed, 990), fixed + 1)->counted_by_server) << "another fixed part";
  const std::string paste(16000, 'p');
  // A context note beside the user's message still leaves it the only one of the user's own, so
  // the refused count can be put down to the message and its notes.
  const AnthropicMessage note{"user", {ContextPayloadBlock{"transcript_v1", Json::object()}}};
  struct Case {
    std::string name;
    std::vector<AnthropicMessage> messages;
    bool retry;
    std::optional<std::uint64_t> counted_fixed;
    std::optional<std::uint64_t> refused_count;
    std::string words;
  };
  // 4,008 estimated tokens counted one for one; the instructions, 2,002 estimated, count 1,001 by the split.
  const std::string estimated_room =
      " tokens by the program's estimate) does not fit in the model's context window of 4000 tokens: at most 3744 "
      "of them hold a prompt beside the answer, and by the program's estimate the agent's instructions, the tool "
      "definitions and the rest of the request leave about 274";
  // With counted instructions the room is 3744 - 990 = 2754. In the last case the server refused
  // 5100 tokens, so the message and its note take 5100 - 990 = 4110, and no estimate is quoted. In
  // the longer chat the refused 6100 cannot be divided between the message and the older exchange,
  // so no server figure is given for the message.
  const std::vector<Case> cases = {
      {"split, before it is sent", {user("hi"), assistant("hello"), user(paste)}, false, std::nullopt, std::nullopt,
       "MODEL_PROVIDER_ERROR: Your message (16000 characters, about 4009" + estimated_room},
      {"split, on the retry", {user("hi"), assistant("hello"), user(paste)}, true, std::nullopt, 6100,
       "MODEL_PROVIDER_ERROR: Your message (16000 characters, about 4009" + estimated_room},
      {"counted instructions, before it is sent", {user("hi"), assistant("hello"), user(paste)}, false, 990,
       std::nullopt,
       "MODEL_PROVIDER_ERROR: Your message (16000 characters, about 4009 tokens by the program's estimate) does not "
       "fit in the model's context window of 4000 tokens: at most 3744 of them hold a prompt beside the answer, and "
       "the agent's instructions and tool definitions take 990 of them as the server counts them, which leaves 2754 "
       "for the message and the notes the agent sends beside it."},
      {"counted instructions, a retry of a longer chat", {user("hi"), assistant("hello"), user(paste)}, true, 990,
       6100, "take 990 of them as the server counts them, which leaves 2754 for the message and the notes"},
      {"counted instructions and message", {user(paste), note}, true, 990, 5100,
       "MODEL_PROVIDER_ERROR: Your message (16000 characters) does not fit in the model's context window of 4000 "
       "tokens: at most 3744 of them hold a prompt beside the answer, the agent's instructions and tool definitions "
       "take 990 of them as the server counts them, which leaves 2754 for the message, and the server counts 4110 in "
       "the message with the notes the agent sends beside it. Shorten the message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedBudgetMessages p = prepare_messages_for_budget("", c.messages, 3000, c.retry, 100);
    // These two fields describe the refusal before a retry and have to be set between the two
    // steps, as the second one words the error from them. The count is tied to the newest message
    // only where the refused prompt held nothing else of the conversation.
    p.server_prompt_tokens = c.refused_count;
    p.server_counted_newest_alone = c.refused_count && holds_only_newest_message(c.messages);
    auto fits = populate_total_prompt_metrics(p, tools, "", window_for(fixed, c.counted_fixed));
    ASSERT_FALSE(fits);
    EXPECT_NE(fits.error().find(c.words), std::string::npos) << fits.error();
    EXPECT_NE(fits.error().find("Shorten the message"), std::string::npos) << fits.error();
    // The word "alone" belongs to the error that blames the instructions. Here they leave room, so
    // the advice must be to shorten the message.
    EXPECT_EQ(fits.error().find("alone"), std::string::npos) << fits.error();
  }

  // Instructions and tools of 9,000 estimated tokens count 4,500: they alone
  // fill the window, by the split (an estimate) or by the server's count of them.
  const Json heavy = Json::array({Json{{"d", std::string(36000, 's')}}});
  const std::uint64_t heavy_fixed = estimate_json_tokens(heavy);
  // The first round has no direct count and the words call the figure an estimate; the second has
  // one, 4480, and gives it as the server's. Both figures are past the 3744 tokens a prompt may
  // take.
  for (const std::optional<std::uint64_t> counted_fixed : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(4480)}) {
    PreparedBudgetMessages p = prepare_messages_for_budget("", {user(paste)}, 3000, true, 100);
    auto fits = populate_total_prompt_metrics(p, heavy, "", window_for(heavy_fixed, counted_fixed));
    ASSERT_FALSE(fits);
    // The message is far too long here as well, but shortening it could not help, so the error
    // must name the instructions and advise a longer window instead.
    EXPECT_EQ(fits.error(),
              counted_fixed
                  ? "MODEL_PROVIDER_ERROR: The model's context window is 4000 tokens, and at most 3744 of them hold "
                    "a prompt beside the answer, but the agent's instructions and tool definitions alone take 4480 "
                    "tokens as the server counts them, so no message fits beside them. Use a model with a longer "
                    "context window, or start the model server with a larger context size if the model allows it."
                  : "MODEL_PROVIDER_ERROR: The model's context window is 4000 tokens, but the agent's instructions "
                    "and tool definitions alone need about 4500 tokens by the program's estimate, so no message "
                    "fits beside them. Use a model with a longer context window, or start the model server with a "
                    "larger context size if the model allows it.");
  }
}

// In a model's window the budget is moved to this prompt's own fixed part,
// which the server counts at half its estimate: a prompt within that budget
// is not over it, though past the configured one.
TEST_F(BudgetFitting, InAWindowThePromptIsMeasuredAgainstTheBudgetItWasFittedTo) {
  const Json tools = Json::array({Json{{"d", std::string(8000, 's')}}});
  const std::uint64_t counted_fixed = estimate_json_tokens(tools);
  // The server's counts were taken with the tools as the only fixed part. The prompt below adds
  // instructions, so its fixed part is larger than the one counted.
  const ContextWindow window{.tokens = 8000,
                             .estimate_excess = static_cast<std::int64_t>(counted_fixed / 2),
                             .counted_estimate = counted_fixed + 5000,
                             .counted_fixed_estimate = counted_fixed,
                             .earlier_count = CountedPrompt{counted_fixed + 100, counted_fixed, counted_fixed / 2 + 100}};
  // 4000 characters add 1000 tokens. With about 2003 for the tools the fixed part alone is past
  // the configured 3000, before any message is counted.
  const std::string instructions(4000, 'i');
  PreparedBudgetMessages p = prepare_messages_for_budget(instructions, {user("hi"), assistant("hello"), user("now")},
                                                         3000, false, 100);
  ASSERT_TRUE(populate_total_prompt_metrics(p, tools, instructions, window));
  // Computed from this prompt's own fixed part, which the first step's figures do not yet include
  // for the tools; it is therefore read after the second step.
  const std::uint64_t budget = budget_with_fixed_part(window, 3000, p.fixed_estimated_tokens);
  // Both conditions are needed for the test to mean anything: the total lies between the
  // configured budget and the moved one, so the flag shows which of the two was used.
  ASSERT_GT(p.estimated_total_tokens_after, 3000u);
  ASSERT_LE(p.estimated_total_tokens_after, budget);
  EXPECT_FALSE(p.total_prompt_over_budget);
}

TEST(ProviderMessageContentText, JoinsArraysLineByLine) {
  // A message without the field gives no text at all, while a field that is null gives the word
  // "null". Callers can tell the two apart.
  EXPECT_EQ(provider_message_content_text(Json{{"role", "user"}}), std::nullopt);
  EXPECT_EQ(provider_message_content_text(Json{{"content", "plain"}}), "plain");
  EXPECT_EQ(provider_message_content_text(Json{{"content", nullptr}}), "null");
  // An object is neither text nor a list, so its compact dump is returned.
  EXPECT_EQ(provider_message_content_text(Json{{"content", {{"a", 1}}}}), R"({"a":1})");
  // Each element becomes one line: an object with a text field gives that text, a plain string is
  // taken without quotes, and anything else is dumped as JSON, so the image entry and the number
  // are kept.
  EXPECT_EQ(provider_message_content_text(
                Json{{"content", Json::array({Json{{"text", "one"}}, "two", Json{{"type", "image"}}, 3})}}),
            "one\ntwo\n{\"type\":\"image\"}\n3");
}

}  // namespace
}  // namespace ostrel::llm
