// The session-title prompt, the same for every wire format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"

namespace ostrel::llm {
namespace {

TEST(SessionTitlePrompt, LanguageCodesAndTargetLanguages) {
  struct Case {
    const char* tag;
    const char* code;
    const char* language;
  };
  const std::vector<Case> cases = {
      {" ZH-Hans ", "zh", "Simplified Chinese"}, {"zh-CN", "zh", "Simplified Chinese"},
      {"zh", "zh", "Simplified Chinese"},        {"zh-TW", "en", "English"},
      {"ja-JP", "ja", "Japanese"},               {"JA", "ja", "Japanese"},
      {"en-GB", "en", "English"},                {"", "en", "English"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_session_title_ui_language(c.tag), c.code) << c.tag;
    auto prompt = build_session_title_prompt("hi", {}, c.tag);
    EXPECT_NE(prompt.system.find(std::string("Write the title in ") + c.language + ", matching"), std::string::npos);
    auto user = infra::Json::parse(prompt.user);
    EXPECT_EQ(user["ui_language"], c.code);
    EXPECT_EQ(user["target_title_language"], c.language);
  }
}

TEST(SessionTitlePrompt, UserTextIsCompactJsonWithTheMessageCut) {
  std::string long_message(1601, 'a');
  auto prompt = build_session_title_prompt("  " + long_message + " ", {"a.pdf (application/pdf)", "b"}, "en");
  EXPECT_EQ(prompt.user, "{\"attachments\":[\"a.pdf (application/pdf)\",\"b\"],\"first_user_message\":\"" +
                             std::string(1600, 'a') +
                             "...\",\"target_title_language\":\"English\",\"ui_language\":\"en\"}");
  auto attachments_only = build_session_title_prompt("", {"scan.png"}, "ja");
  EXPECT_EQ(attachments_only.user,
            R"({"attachments":["scan.png"],"first_user_message":"","target_title_language":"Japanese","ui_language":"ja"})");
  EXPECT_NE(prompt.system.find("\"会话命名\", \"登录修复\", or \"Patent Review\"."), std::string::npos);
}

}  // namespace
}  // namespace ostrel::llm
