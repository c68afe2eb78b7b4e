// The one-shot prompts, the same for every wire format: the session title,
// the history summary and the scheduler intent router.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/oneshot/auxiliary_prompts.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"

namespace ostrel::llm {
namespace {

// One table drives both the normalizer and the prompt builder, so the language code and the
// language named in the prompt cannot drift apart unnoticed.
TEST(SessionTitlePrompt, LanguageCodesAndTargetLanguages) {
  struct Case {
    const char* tag;
    const char* code;
    const char* language;
  };
  // Blanks and letter case do not matter. Only Simplified Chinese maps to zh, so zh-TW falls to
  // the English default, as does an empty tag.
  const std::vector<Case> cases = {
      {" ZH-Hans ", "zh", "Simplified Chinese"}, {"zh-CN", "zh", "Simplified Chinese"},
      {"zh", "zh", "Simplified Chinese"},        {"zh-TW", "en", "English"},
      {"ja-JP", "ja", "Japanese"},               {"JA", "ja", "Japanese"},
      {"en-GB", "en", "English"},                {"", "en", "English"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_session_title_ui_language(c.tag), c.code) << c.tag;
    auto prompt = build_session_title_prompt("hi", {}, c.tag);
    // The trailing ", matching" closes the language name, so a longer name that merely starts the
    // same way would not pass.
    EXPECT_NE(prompt.system.find(std::string("Write the title in ") + c.language + ", matching"), std::string::npos);
    auto user = infra::Json::parse(prompt.user);
    EXPECT_EQ(user["ui_language"], c.code);
    EXPECT_EQ(user["target_title_language"], c.language);
  }
}

// The blanks around the message are removed before its length is measured. Of the 1601 letters
// that remain, 1600 are kept and three dots are added.
TEST(SessionTitlePrompt, UserTextIsCompactJsonWithTheMessageCut) {
  std::string long_message(1601, 'a');
  auto prompt = build_session_title_prompt("  " + long_message + " ", {"a.pdf (application/pdf)", "b"}, "en");
  // The whole string is compared, which fixes the alphabetical order of the keys and the absence
  // of spaces between them.
  EXPECT_EQ(prompt.user, "{\"attachments\":[\"a.pdf (application/pdf)\",\"b\"],\"first_user_message\":\"" +
                             std::string(1600, 'a') +
                             "...\",\"target_title_language\":\"English\",\"ui_language\":\"en\"}");
  // A message with attachments only keeps its first_user_message key with an empty string.
  auto attachments_only = build_session_title_prompt("", {"scan.png"}, "ja");
  EXPECT_EQ(attachments_only.user,
            R"({"attachments":["scan.png"],"first_user_message":"","target_title_language":"Japanese","ui_language":"ja"})");
  EXPECT_NE(prompt.system.find("\"会话命名\", \"登录修复\", or \"Patent Review\"."), std::string::npos);
}

TEST(HistorySummaryPrompt, PriorSummaryOnlyWhenNotBlank) {
  // 8000 characters sit exactly at the limit and pass uncut. The prior summary holds only white
  // space, so its section is left out.
  auto without = build_history_summary_prompt(std::string(8000, 't'), " \n\t ", "Japanese");
  EXPECT_EQ(without.user, "Older turns to summarize (oldest to newest):\n" + std::string(8000, 't') + "\n");
  EXPECT_TRUE(without.system.starts_with("You compress an OLDER span of a chat session"));
  EXPECT_TRUE(without.system.ends_with("Be brief. Write in the user's language: Japanese."));

  // The turns are not trimmed: " turns " takes 7 of the 8000 characters with its blanks, leaving
  // room for 7993 of the letters. The prior summary is trimmed first and then cut from 2500 to
  // 2000.
  auto with = build_history_summary_prompt(" turns " + std::string(8000, 'x'), "  " + std::string(2500, 'p') + " ", "en");
  EXPECT_EQ(with.user, "Prior summary so far (for continuity — extend it, do not repeat verbatim):\n" +
                           std::string(2000, 'p') + "...\n\nOlder turns to summarize (oldest to newest):\n turns " +
                           std::string(7993, 'x') + "...\n");
}

TEST(SchedulerIntentRouterPrompt, TurnsLanguageAndTime) {
  // A missing language becomes "unknown", and time and zone lose their outer blanks. Without
  // turns, both the latest and the earlier section show a placeholder, the latter numbered 0.
  auto none = build_scheduler_intent_router_prompt({std::nullopt, " 2026-03-01 09:30 ", " CET +01:00 ", {}});
  EXPECT_EQ(none.user,
            "Fallback UI language:\nunknown\n\nCurrent local datetime:\n2026-03-01 09:30\n\nTimezone:\nCET "
            "+01:00\n\nLatest user turn:\n(none)\n\nEarlier user turns for context only (oldest to newest):\n0. "
            "(none)\n");
  // Line count and length pin the fixed system text, so an edit to its wording has to update these
  // numbers too.
  EXPECT_EQ(std::count(none.system.begin(), none.system.end(), '\n'), 18);
  EXPECT_EQ(none.system.size(), 1488u);
  EXPECT_TRUE(none.system.starts_with("You are a scheduling intent router for a desktop chat app.\n"));
  EXPECT_TRUE(none.system.ends_with("execute the task content.\nconfidence must be in [0,1].\n"));

  // A blank language is treated like a missing one. A single turn is the latest, so the earlier
  // list is still the placeholder.
  auto one = build_scheduler_intent_router_prompt({"  ", "t", "z", {"remind me at 5"}});
  EXPECT_NE(one.user.find("Fallback UI language:\nunknown\n"), std::string::npos);
  EXPECT_TRUE(one.user.ends_with("Latest user turn:\nremind me at 5\n\n"
                                 "Earlier user turns for context only (oldest to newest):\n0. (none)\n"));

  // The last turn is split off and the others are numbered from 1. The first has 1001 characters
  // and is cut to 1000 plus dots.
  auto three = build_scheduler_intent_router_prompt({" zh ", "t", "z", {std::string(1001, 'a'), "b", "c"}});
  EXPECT_NE(three.user.find("Fallback UI language:\nzh\n"), std::string::npos);
  EXPECT_TRUE(three.user.ends_with("Latest user turn:\nc\n\nEarlier user turns for context only (oldest to newest):\n1. " +
                                   std::string(1000, 'a') + "...\n2. b\n"));
}

}  // namespace
}  // namespace ostrel::llm
