// The least behaviour of the turn's neighbour seams that the turn relies on:
// the reply language.
#include <gtest/gtest.h>

#include "chat/turn_setup/reply_language.hpp"

namespace ostrel::chat {
namespace {

TEST(ReplyLanguage, TheRequestsLanguageWinsOnlyWhenItIsOneOfTheThree) {
  struct Case {
    std::optional<std::string> request, preference;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ZH ", "ja", "cn"}, {"zh-CN", "ja", "ja"}, {std::nullopt, "En", "en"},
      {std::nullopt, std::nullopt, "en"}, {"fr", "fr", "en"}, {"ja", "zh", "ja"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_effective_chat_language(c.request, c.preference), c.expected)
        << c.request.value_or("-") << " / " << c.preference.value_or("-");
}

}  // namespace
}  // namespace ostrel::chat
