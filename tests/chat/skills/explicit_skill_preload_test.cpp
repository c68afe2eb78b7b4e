// The "@skill:" mentions of the latest user message, the load call built for
// each, and the answer of a blocked preload in the three reply languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/skills/explicit_skill_preload.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Reduces the preload requests found in a message list to their names, so the tables can compare
// plain strings. The tests follow a mention along its path: it is read from the text of the latest
// user message, turned into a load call for the skills tool, and, if that load is blocked,
// answered with a final text chosen by error code and language.
std::vector<std::string> names_in(const std::vector<app::ChatMessageInput>& messages) {
  std::vector<std::string> names;
  for (const auto& request : explicit_skill_preload_requests(messages)) names.push_back(request.name);
  return names;
}

// Wraps the text as a single message with the exact role "user", the role the scan looks for.
std::vector<std::string> names_in(const std::string& text) { return names_in({{"user", text, {}}}); }

TEST(ExplicitSkillPreload, MentionsAreReadFromTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // Repeated names are kept once, in order of first mention. A colon inside a name stays but one
  // at the end is cut, so "foo:bar" is whole and "foo:" gives "foo". A non-ASCII letter ends the
  // name, which leaves "r" from "résumé". An empty mention does not stop the scan: in
  // "@skill:@skill:x2" the second one is still found.
  const std::vector<Case> cases{
      {"please use @skill:pdf-tools and @skill:pdf-tools", {"pdf-tools"}},
      {"@skill:Report_Writer, thanks", {"Report_Writer"}},
      {"@skill:foo:", {"foo"}},
      {"@skill:foo:bar", {"foo:bar"}},
      {"@skill::", {}},
      {"@skill: foo", {}},
      {"@skill:résumé", {"r"}},
      {"mail@skill:abc", {"abc"}},
      {"@skill:a1 @skill:b2 @skill:a1", {"a1", "b2"}},
      {"@skill:@skill:x2", {"x2"}},
      {"@Skill:upper", {}},
      {"no mention here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_in(c.text), c.names) << c.text;
}

TEST(ExplicitSkillPreload, OnlyTheLatestExactUserMessageIsScanned) {
  // The newest user message has no mention, and the scan does not fall back to the older one that
  // has.
  EXPECT_EQ(names_in({{"user", "@skill:old-one", {}}, {"assistant", "@skill:said", {}}, {"user", "nothing", {}}}),
            std::vector<std::string>{});
  // A later assistant message is passed over, and its own mention is ignored.
  EXPECT_EQ(names_in({{"user", "@skill:first", {}}, {"assistant", "@skill:said", {}}}),
            std::vector<std::string>{"first"});
  EXPECT_EQ(names_in({{"User", "@skill:abc", {}}}), std::vector<std::string>{});
  EXPECT_EQ(names_in(std::vector<app::ChatMessageInput>{}), std::vector<std::string>{});
}

TEST(ExplicitSkillPreload, TheLoadCallCarriesTheNameAndThePosition) {
  auto call = explicit_skill_preload_tool_use({"Report_Writer"}, 11);
  // The position counts from zero but the id from one, so 11 gives the suffix 12.
  EXPECT_EQ(call.id, "preflight_explicit_skill_12");
  EXPECT_EQ(explicit_skill_preload_tool_use({"first"}, 0).id, "preflight_explicit_skill_1");
  EXPECT_EQ(call.name, "skills");
  EXPECT_EQ(call.input, Json({{"action", "load"}, {"name", "Report_Writer"}}));
}

TEST(ExplicitSkillPreload, TheBlockedAnswerFollowsTheCodeAndTheLanguage) {
  struct Case {
    Json result;
    std::string language;
    std::string answer;
  };
  // The code can come from its own field, as here, or from the front of the error text, as in the
  // next value, where "SKILL_DISABLED" stands before the colon.
  const Json not_found{{"error_code", "SKILL_NOT_FOUND"}};
  const Json disabled{{"error", "SKILL_DISABLED: off"}};
  // Spaces around the language are ignored but case is not: " cn " answers in Chinese, "CN" in
  // English. Tags such as "zh-Hant" and "zh_TW" count as Chinese, while Japanese needs exactly
  // "ja", so "ja-JP" gets English. Codes are matched by case too: "skill_not_found" gives the
  // general text.
  const std::vector<Case> cases{
      {not_found, "en",
       "Could not load @skill:x1: the skill does not exist, is not visible, or is not enabled. Check the name, "
       "installation, and enabled state before retrying."},
      {disabled, "fr",
       "Could not load @skill:x1: the skill is disabled. Enable it or remove the explicit skill mention before "
       "retrying."},
      {Json::object(), "", "Could not load @skill:x1. Check that the skill exists, is visible, and is enabled before retrying."},
      {Json{{"code", "SKILL_SYSTEM_CAPABILITY"}}, "CN",
       "Could not load @skill:x1. Check that the skill exists, is visible, and is enabled before retrying."},
      {disabled, "zh-Hant", "无法加载指定技能 @skill:x1：该技能已禁用。请启用后重试，或移除这个显式技能指令。"},
      {not_found, " cn ", "无法加载指定技能 @skill:x1：该技能不存在、不可见或未启用。请检查名称、安装状态和启用状态后重试。"},
      {Json::object(), "zh_TW", "无法加载指定技能 @skill:x1。请检查该技能是否存在、可见且已启用后重试。"},
      {not_found, " ja ",
       "指定されたスキル @skill:x1 を読み込めません。存在しない、表示できない、または有効化されていない可能性があります。名前と状態を確認してください。"},
      {disabled, "ja",
       "指定されたスキル @skill:x1 を読み込めません。スキルが無効です。有効化してから再試行するか、この明示的な指定を削除してください。"},
      {Json::object(), "ja",
       "指定されたスキル @skill:x1 を読み込めません。スキルが存在し、表示可能で、有効化されているか確認してください。"},
      {not_found, "ja-JP",
       "Could not load @skill:x1: the skill does not exist, is not visible, or is not enabled. Check the name, "
       "installation, and enabled state before retrying."},
      {Json{{"error_code", "skill_not_found"}}, "JA",
       "Could not load @skill:x1. Check that the skill exists, is visible, and is enabled before retrying."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(explicit_skill_preload_blocked_final_text("x1", c.result, c.language), c.answer)
        << c.result.dump() << " / " << c.language;
}

}  // namespace
}  // namespace ostrel::chat
