/*
 * Pins parse_provider as the inverse of provider_text: a name is read after trimming and in any
 * case, and other text, blank included, gives no value instead of a default provider.
 */
#include "llm/role_config.hpp"

#include <gtest/gtest.h>

namespace ostrel::llm {
namespace {

TEST(LlmProvider, ParsesTrimmedWordsInAnyCaseAndNothingElse) {
  EXPECT_EQ(parse_provider(" Gemini "), LlmProvider::Gemini);
  EXPECT_EQ(parse_provider("ANTHROPIC"), LlmProvider::Anthropic);
  EXPECT_EQ(parse_provider("openai"), LlmProvider::OpenAi);
  // Near misses count as unknown: "geminis" starts with a valid name and still has no match.
  for (std::string_view text : {"", "  ", "open ai", "gpt", "geminis"}) {
    EXPECT_FALSE(parse_provider(text).has_value()) << text;
  }
  for (LlmProvider provider : {LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini}) {
    EXPECT_EQ(parse_provider(provider_text(provider)), provider);
  }
}

}  // namespace
}  // namespace ostrel::llm
