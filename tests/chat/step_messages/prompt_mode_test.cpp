/*
 * Checks the choice between the full and the minimal system prompt, together with the reasons and
 * scores reported for it. Relaxed and critical pressure settle the mode outright, and only tight
 * pressure adds up weights for each side. Each row feeds one set of signals through the decision
 * and compares all four results.
 */
#include "chat/step_messages/prompt_mode.hpp"

#include <gtest/gtest.h>

namespace ostrel::chat {
namespace {

struct PromptModeCase {
  const char* name;
  PromptModeSignals signals;
  PromptMode mode;
  // Compared as a list, so the order of the reasons counts too.
  std::vector<std::string> reasons;
  std::uint32_t full_score;
  std::uint32_t minimal_score;
};

// Replaces whatever pressure `s` held; without `s`, pressure is the only signal set.
PromptModeSignals with(ContextPressure pressure, PromptModeSignals s = {}) {
  s.context_pressure = pressure;
  return s;
}

TEST(DecidePromptMode, WeighsSignalsOnlyUnderTightPressure) {
  const PromptModeSignals busy{.first_turn = true, .complex_planning = true, .tool_heavy = true, .memory_heavy = true};
  const PromptModeSignals tools_and_memory{.tool_heavy = true, .memory_heavy = true, .working_context_rich = true};
  // Under tight pressure this scores 5 for early_session against 3 + 2 = 5, so it is another tie
  // that goes to full.
  const PromptModeSignals early{.early_session = true, .tool_heavy = true};
  // The 255 and 0 pairs are fixed marks of a settled mode, not sums. Only the chosen side's
  // reasons are listed, so the relaxed row leaves out tool_heavy although it is set. Critical
  // names memory_heavy before tool_heavy, while tight names them the other way round.
  const std::vector<PromptModeCase> cases = {
      {"relaxed without signals", with(ContextPressure::relaxed), PromptMode::full, {"default_full"}, 255, 0},
      {"relaxed lists set signals in order",
       with(ContextPressure::relaxed,
            {.first_turn = true, .deep_read_pressure_high = true, .tool_heavy = true, .working_context_rich = true}),
       PromptMode::full,
       {"first_turn", "deep_read_pressure_high", "working_context_rich"},
       255,
       0},
      {"critical always minimal", with(ContextPressure::critical, busy), PromptMode::minimal,
       {"context_pressure_critical", "memory_heavy", "tool_heavy"}, 0, 255},
      {"critical without signals", with(ContextPressure::critical), PromptMode::minimal,
       {"context_pressure_critical"}, 0, 255},
      // full 4+3 = 7 against minimal 3+2+2 = 7: a tie keeps the full prompt
      {"tight tie stays full", with(ContextPressure::tight, busy), PromptMode::full,
       {"first_turn", "complex_planning"}, 7, 7},
      {"tight leaning minimal", with(ContextPressure::tight, tools_and_memory), PromptMode::minimal,
       {"context_pressure_tight", "tool_heavy", "memory_heavy"}, 1, 7},
      {"tight early session outweighs tools", with(ContextPressure::tight, early), PromptMode::full,
       {"early_session"}, 5, 5},
      {"tight without signals", with(ContextPressure::tight), PromptMode::minimal, {"context_pressure_tight"}, 0, 3},
  };
  for (const PromptModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PromptModeDecision decision = decide_prompt_mode(c.signals);
    EXPECT_EQ(decision.mode, c.mode);
    EXPECT_EQ(decision.reasons, c.reasons);
    EXPECT_EQ(decision.full_score, c.full_score);
    EXPECT_EQ(decision.minimal_score, c.minimal_score);
  }
}

// The names are bare words, unlike the reasons, which carry a prefix as in context_pressure_tight.
TEST(DecidePromptMode, NamesModesAndPressures) {
  EXPECT_EQ(prompt_mode_name(PromptMode::full), "full");
  EXPECT_EQ(prompt_mode_name(PromptMode::minimal), "minimal");
  EXPECT_EQ(context_pressure_name(ContextPressure::relaxed), "relaxed");
  EXPECT_EQ(context_pressure_name(ContextPressure::tight), "tight");
  EXPECT_EQ(context_pressure_name(ContextPressure::critical), "critical");
}

}  // namespace
}  // namespace ostrel::chat
