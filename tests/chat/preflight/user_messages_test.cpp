/*
 * Checks how the messages of a conversation are read before a turn: which user text the turn is
 * about, whether the latest upload is images alone, how many attachments users sent and which text
 * ranks the MCP tools. The tests share no state; two small builders make the messages, and each
 * function is compared with a table or a few literal conversations. Several cases turn on which
 * message is picked, so the order of the messages in a case matters.
 */
#include "chat/preflight/user_messages.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::chat;
using ostrel::app::ChatAttachmentInput;
using ostrel::app::ChatMessageInput;
using ostrel::llm::AnthropicMessage;
using ostrel::llm::TextBlock;

// Each text becomes a block of its own, which lets a case put a blank block before one with words.
AnthropicMessage user(std::vector<std::string> texts) {
  AnthropicMessage message{"user", {}};
  for (auto& text : texts) message.content.emplace_back(TextBlock{std::move(text)});
  return message;
}

TEST(FocusUserText, FollowUpsKeepTheTurnOnTheQuestionTheyContinue) {
  // Opens with a cue for "then", but it is long enough to count as a question of its own.
  const std::string long_then = "然后请把上面的结论整理成一个表格，按照申请日期、申请人、技术方案和保护范围四列分别列出，并加上备注";
  struct Case {
    const char* what;
    std::vector<AnthropicMessage> conversation;
    std::optional<std::string> focus;
  };
  // Follow-ups are passed over in favour of the earlier question they continue. "also check US"
  // leads back to "find battery patents", while "also check prices" names no jurisdiction and
  // stands alone. When every text is a follow-up, the latest one is used.
  Case cases[] = {
      {"short continuation", {user({"分析专利 CN112345678A 的权利要求"}), user({"继续"})}, "分析专利 CN112345678A 的权利要求"},
      {"long text with a continuation cue only", {user({"question"}), user({long_then})}, long_then},
      {"scope refinement with a jurisdiction", {user({"find battery patents"}), user({"also check US"})}, "find battery patents"},
      {"refinement without a jurisdiction", {user({"find battery patents"}), user({"also check prices"})}, "also check prices"},
      {"every text a follow-up", {user({"继续"}), user({"figure 3"})}, "figure 3"},
      {"blank first block skips the message", {user({"first"}), user({"second"}), user({"  ", "later text"})}, "second"},
      {"assistant text is not looked at", {AnthropicMessage{"assistant", {TextBlock{"hi"}}}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(focus_user_text(c.conversation), c.focus) << c.what;
  EXPECT_EQ(resolve_active_problem_tag(std::nullopt), "general");
  // Letters are lowered and spaces and hyphens become underscores. A text with nothing usable
  // left, like the next one, gets the same tag as no text.
  EXPECT_EQ(resolve_active_problem_tag("Solid-state Battery 2024"), "solid_state_battery_2024");
  EXPECT_EQ(resolve_active_problem_tag("  ?! "), "general");
}

ChatAttachmentInput attachment(std::string name, std::optional<std::string> mime = std::nullopt) {
  return {name, "/uploads/" + name, std::nullopt, std::move(mime)};
}

TEST(ImageOnlyUpload, CountsOnlyUploadsOfImagesWithoutText) {
  struct Case {
    const char* what;
    std::vector<ChatMessageInput> messages;
    std::optional<std::size_t> count;
  };
  // One image is known by its extension in any letter case, without a MIME type; the other by its
  // MIME type, without an extension.
  auto photo = attachment("a.PNG");
  auto scan = attachment("scan", "image/jpeg");
  // Blank text counts as no text, and a single attachment that is not an image voids the count. An
  // earlier photo does not help once a later user message exists; the trailing assistant message
  // is passed over.
  Case cases[] = {
      {"two images", {{"user", "  ", {photo, scan}}}, 2},
      {"image and pdf", {{"user", "", {photo, attachment("b.pdf")}}}, std::nullopt},
      {"text and image", {{"user", "what is this?", {photo}}}, std::nullopt},
      {"no attachments", {{"user", "", {}}}, std::nullopt},
      {"latest user message decides", {{"user", "", {photo}}, {"user", "thanks", {}}, {"assistant", "", {}}}, std::nullopt},
      {"no user message", {{"assistant", "", {photo}}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_turn_image_only_upload_count(c.messages), c.count) << c.what;
}

TEST(UserMessages, AttachmentCountsAndTheMcpRankingQuery) {
  std::vector<ChatMessageInput> messages{{"user", "", {attachment("a.skill"), attachment("b.txt")}},
                                         {"assistant", "", {attachment("c.skill")}},
                                         {"user", "", {attachment("D.SKILL")}}};
  // Three attachments come from users, and two of them end in ".skill" in either case. The
  // assistant's "c.skill" adds to neither number.
  EXPECT_EQ(count_user_attachments_for_repair_logging(messages), (UserAttachmentCounts{3, 2}));
  EXPECT_EQ(count_user_attachments_for_repair_logging({}), (UserAttachmentCounts{0, 0}));
  EXPECT_EQ(latest_user_message(messages)->attachments[0].name, "D.SKILL");

  // Roles match in any letter case. The last user text that is not blank wins, even when an
  // assistant text follows; only without one is the assistant's text taken. The result is trimmed,
  // and empty if neither exists.
  EXPECT_EQ(mcp_visibility_query_from_messages({{"User", " find papers ", {}}, {"USER", " ", {}}, {"assistant", "x", {}}}),
            "find papers");
  EXPECT_EQ(mcp_visibility_query_from_messages({{"user", " ", {}}, {"assistant", " summary ", {}}, {"tool", "", {}}}),
            "summary");
  EXPECT_EQ(mcp_visibility_query_from_messages({{"user", " ", {}}}), "");
}

}  // namespace
