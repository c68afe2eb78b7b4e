// The sizes a turn scales from its context window: the window itself and
// when memory or the working context is heavy.
#include <gtest/gtest.h>

#include "chat/turn_setup/turn_budgets.hpp"

namespace ostrel::chat {
namespace {

TEST(ContextWindow, IsTheServicesBudgetButNeverBelow64000) {
  llm::LlmService service;
  service.input_token_budget = 12000;
  EXPECT_EQ(turn_context_window(service), 64000u);
  service.input_token_budget = 200000;
  EXPECT_EQ(turn_context_window(service), 200000u);
}

TEST(PromptWeights, HeavyMemoryAndRichWorkingContext) {
  EXPECT_EQ(working_context_rich_threshold(64000), 2560u);
  const capability::PromptWorkingContextEntry small{"a", "@folder:a", std::string(100, 's')};
  EXPECT_FALSE(working_context_is_rich({}, 64000));
  EXPECT_FALSE(working_context_is_rich({small}, 64000));
  EXPECT_TRUE(working_context_is_rich({small, small}, 64000));
  EXPECT_TRUE(working_context_is_rich({{"b", "@folder:b", std::string(2560, 's')}}, 64000));
  EXPECT_FALSE(working_context_is_rich({{"b", "@folder:b", std::string(2559, 's')}}, 64000));

  memory::RuntimeMemoryOverlay overlay{.selected_fragments = 1, .chars = 933};
  EXPECT_TRUE(memory_overlay_is_heavy(overlay, 2800));
  overlay.chars = 932;
  EXPECT_FALSE(memory_overlay_is_heavy(overlay, 2800));
  overlay.chars = 600;
  EXPECT_TRUE(memory_overlay_is_heavy(overlay, 900));  // at least 600 however small the limit
  overlay.selected_fragments = 0;
  EXPECT_FALSE(memory_overlay_is_heavy(overlay, 900));
  EXPECT_FALSE(memory_overlay_is_heavy(std::nullopt, 900));
}

}  // namespace
}  // namespace ostrel::chat
