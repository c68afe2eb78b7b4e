// The wire-independent texts of the one-shot calls and the MIME type of an
// image given by URL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"
#include "llm/oneshot/vision_input.hpp"

namespace ostrel::llm {
namespace {

TEST(MultimodalUserPrompt, TrimsTheInstructionOrNamesItsAbsence) {
  EXPECT_EQ(build_multimodal_user_prompt(" \n\t \n"),
            "User instruction:\nNo explicit instruction provided.\n\nAnalyze the attached image(s). Provide a compact, "
            "task-oriented summary for a downstream chat model.");
  EXPECT_TRUE(build_multimodal_user_prompt("\u3000 read the\nchart  \n")
                  .starts_with("User instruction:\nread the\nchart\n\nAnalyze the attached image(s)."));
}

TEST(VisionInputMime, GivenTypeWinsElseTheUrlExtension) {
  struct Case {
    VisionInput image;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"https://x.test/a.tiff", "text/whatever", std::nullopt}, "text/whatever"},
      {{"https://x.test/dir/PHOTO.JPG?size=2#top", std::nullopt, std::nullopt}, "image/jpeg"},
      {{"https://x.test/a.jpeg", std::nullopt, std::nullopt}, "image/jpeg"},
      {{"https://x.test/a.b.webp/", std::nullopt, std::nullopt}, "image/webp"},
      {{"https://x.test/a.Gif", std::nullopt, std::nullopt}, "image/gif"},
      {{"https://x.test/a.bmp", std::nullopt, std::nullopt}, "image/bmp"},
      {{"https://x.test/a.png", std::nullopt, "AAAA"}, "image/png"},
      {{"https://x.test/scan.tiff", std::nullopt, std::nullopt}, std::nullopt},
      {{"https://x.test/.png", std::nullopt, std::nullopt}, std::nullopt},
      {{"https://x.test/image", std::nullopt, std::nullopt}, std::nullopt},
      {{"https://x.test/a%2Epng", std::nullopt, std::nullopt}, std::nullopt},  // not decoded
      {{"", std::nullopt, std::nullopt}, std::nullopt},
      {{"/home/me/a.png", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_vision_input_mime(c.image), c.expected) << c.image.url;
}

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
