// Reading one-shot answers: the session title and the scheduler intent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/oneshot/scheduler_intent.hpp"
#include "llm/oneshot/session_title_text.hpp"

namespace ostrel::llm {
namespace {

// Each row pairs a raw answer with the title it must become. Fences and their language word go,
// yet `**Tax Return**` inside a fence keeps its asterisks. A label goes in either language, but
// the colon in `v2.0: release notes` marks no label and stays. The full-width stops `。` and `！`
// are cut from the end, while the ASCII period of `Fix the build.` stays. A JSON object is read
// through its title key in either case, and its text is cleaned again, label and quotes included.
// A leading brace alone does not make an answer JSON.
TEST(SessionTitleAnswer, CleansTheFirstUsableLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```\nTitle: Patent Review\n```", "Patent Review"},
      {"标题：登录修复。", "登录修复"},
      {"\"Refund request\"", "Refund request"},
      {"Fix the build.", "Fix the build."},
      {"Budget Plan\nThis title summarises the request.", "Budget Plan"},
      {"\r\n  \r\n「会话命名」\r\n", "会话命名"},
      {"```text\nQuarterly Report\n```", "Quarterly Report"},
      {"```markdown\n**Tax Return**\n```", "**Tax Return**"},
      {"```Login Fix```", "Login Fix"},
      {"title: ‘Trip notes’！", "Trip notes"},
      {"v2.0: release notes", "v2.0: release notes"},
      {"{\n  \"title\": \"Tea party plan\",\n  \"language\": \"English\"\n}", "Tea party plan"},
      {"{\"Title\": \"Title: \u201cTea party plan\u201d\"}", "Tea party plan"},
      {"{Braces} in C", "{Braces} in C"},
  };
  for (const auto& [raw, title] : cases) {
    auto result = normalize_session_title_response(raw);
    // This must come before the dereference below. The streamed error() is evaluated only when the
    // assertion fails, so it is not asked of a result that holds a title.
    ASSERT_TRUE(result.has_value()) << raw << " -> " << result.error();
    EXPECT_EQ(*result, title) << raw;
  }
}

// The placeholder name counts as no title, in whatever case and with or without quotes. So does a
// label with nothing after it, and a fence that opens and holds no text. These rows share one
// error with blank input, so a caller cannot tell them apart by the message.
TEST(SessionTitleAnswer, EmptyTitles) {
  for (std::string raw : {"new chat", "\"New Chat\"", "NEW CHAT", "```\n\n```", "  \n\t", "", "Title:  ", "```text",
                          // JSON is never a title: an object without a title text, or one cut short.
                          R"({"title": "New chat"})", R"({"title": ""})", R"({"name": "Tea party plan"})",
                          R"({"title": 7})", R"({ "title": "Tea party pl)"}) {
    auto result = normalize_session_title_response(raw);
    ASSERT_FALSE(result.has_value()) << raw;
    EXPECT_EQ(result.error(), "Session title model returned an empty title");
  }
}

// A small model may answer with the request it was sent: never a title,
// whole, pretty-printed, fenced or cut short by the token limit.
TEST(SessionTitleAnswer, AnEchoOfTheRequestIsRefused) {
  // The cut-short row does not parse as JSON, so the echo has to be recognised without a
  // successful parse. The last row hides the request behind a label and carries just one of its
  // keys, which is still enough.
  for (std::string raw : {
           R"({"attachments":[],"first_user_message":"plan my trip","target_title_language":"English","ui_language":"en"})",
           "{\n  \"attachments\": [],\n  \"first_user_message\": \"plan my trip\"\n}",
           "```json\n{\"attachments\":[],\"first_user_message\":\"plan my trip\"}\n```",
           R"({"attachments":[],"first_user_message":"plan my tr)",
           R"(Title: {"target_title_language":"English"})",
       }) {
    auto result = normalize_session_title_response(raw);
    ASSERT_FALSE(result.has_value()) << raw;
    // The message differs from the empty-title one: a truncated object holding a title key counts
    // as empty, a truncated one holding request keys counts as an echo.
    EXPECT_EQ(result.error(), "Session title model echoed the title request");
  }
  // A title that only mentions a word of the request stands.
  EXPECT_EQ(normalize_session_title_response("first_user_message parser"), "first_user_message parser");
}

// Kinds are matched loosely and mapped to three results. Minutes may be a number or a signed
// string, so "+15" gives 15, but 0 and -5 give no value. The mode `absolute` becomes
// `at_local_datetime` without removing the minutes beside it, and the unknown `later` becomes no
// mode. For `Clarify` and `chat` the timing is dropped even when it is valid: 30 minutes in,
// nothing out.
TEST(SchedulerIntentAnswer, KindsAndTimingFields) {
  struct Case {
    std::string answer;
    std::string kind;
    // Here nullopt means the parsed field must be absent, not that it goes unchecked.
    std::optional<std::int64_t> after_minutes;
    std::optional<std::string> trigger_mode;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"Schedule","after_minutes":"+15","trigger_mode":"Relative"})", "create_one_time", 15,
       "after_minutes"},
      {R"({"kind":"scheduled-task","after_minutes":15,"trigger_mode":"absolute"})", "create_one_time", 15,
       "at_local_datetime"},
      {R"({"kind":"SCHEDULER","after_minutes":"0","trigger_mode":"later"})", "create_one_time", std::nullopt,
       std::nullopt},
      {R"({"kind":"create_one_time","after_minutes":-5})", "create_one_time", std::nullopt, std::nullopt},
      {R"({"kind":"Clarify","after_minutes":30,"trigger_mode":"relative"})", "needs_clarification", std::nullopt,
       std::nullopt},
      {R"({"kind":"chat","after_minutes":30})", "not_scheduler", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto decision = parse_scheduler_intent_response(c.answer);
    // A failed assertion leaves the whole test, so later rows are not run after it.
    ASSERT_TRUE(decision.has_value()) << c.answer;
    EXPECT_EQ(decision->kind, c.kind) << c.answer;
    EXPECT_EQ(decision->after_minutes, c.after_minutes) << c.answer;
    EXPECT_EQ(decision->trigger_mode, c.trigger_mode) << c.answer;
  }
}

TEST(SchedulerIntentAnswer, ConfidenceFlagsAndTexts) {
  // The first strings are JSON fragments, so the quotes inside them count: one row sends the
  // string "0.8", another the bare number 1.7. Results are held within 0 to 1, so 1.7 gives 1 and
  // -3 gives 0, and text that is no number gives 0 instead of an error.
  const std::vector<std::pair<std::string, double>> confidences = {
      {R"("0.8")", 0.8}, {"1.7", 1.0}, {"-3", 0.0}, {R"("high")", 0.0}};
  for (const auto& [value, expected] : confidences) {
    auto decision = parse_scheduler_intent_response(R"({"confidence":)" + value + "}");
    ASSERT_TRUE(decision.has_value());
    EXPECT_DOUBLE_EQ(decision->confidence, expected) << value;
  }
  // Only some spellings count as true: `Yes` as a string and the number 1 do, while `on` and 0.5
  // read as false.
  const std::vector<std::pair<std::string, bool>> flags = {
      {R"("Yes")", true}, {"1", true}, {"0.5", false}, {R"("on")", false}, {"true", true}};
  for (const auto& [value, expected] : flags) {
    EXPECT_EQ(parse_scheduler_intent_response(R"({"run_immediately_also":)" + value + "}")->run_immediately_also,
              expected)
        << value;
  }
  // An answer without a kind is still a valid decision, `not_scheduler`. Its prompt is dropped,
  // while its name is kept and trimmed.
  auto missing_kind = parse_scheduler_intent_response(R"({"prompt":"water the plants","name":" Plants "})");
  EXPECT_EQ(missing_kind->kind, "not_scheduler");
  EXPECT_EQ(missing_kind->prompt, std::nullopt);
  EXPECT_EQ(missing_kind->name, "Plants");
  // The word NULL in a string and a string of spaces both count as no prompt. The kind is a
  // schedule here, so the missing-kind case above plays no part.
  for (const char* blank : {R"("NULL")", R"("   ")"}) {
    // The raw string holds a real line break after the fence. The tail is an ordinary literal
    // because its `\n` must become a line break too.
    auto decision =
        parse_scheduler_intent_response(std::string(R"(```json
{"kind":"schedule","prompt":)") + blank + ",\"local_datetime\":\"2026-01-02 09:00\"}\n```");
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->prompt, std::nullopt);
    EXPECT_EQ(decision->local_datetime, "2026-01-02 09:00");
  }
}

TEST(SchedulerIntentAnswer, NoJsonIsAnError) {
  auto decision = parse_scheduler_intent_response("I cannot tell.");
  ASSERT_FALSE(decision.has_value());
  // Only the prefix is compared, which leaves the parser's own detail after the colon free to
  // change.
  EXPECT_TRUE(decision.error().starts_with("Scheduler intent router response is not valid JSON: ")) << decision.error();
  EXPECT_EQ(parse_scheduler_intent_response("  ").error(), "Scheduler intent router response is empty");
}

}  // namespace
}  // namespace ostrel::llm
