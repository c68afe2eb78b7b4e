/*
 * Checks the two answers of a step's progress decision: whether the index is included and whether
 * recovery is emphasised. The table varies the step, the turn's signals, both settings and what
 * the message build lost or dropped, while a tool result stays in view. The second test holds
 * step, signals and settings fixed and changes only the transcript text, which isolates the search
 * for a tool trace.
 */
#include "chat/step_messages/progress_decision.hpp"

#include <gtest/gtest.h>

namespace ostrel::chat {
namespace {

using llm::AnthropicMessage;

// The last two fields are expectations, checked apart because either can hold alone: continuity
// always gives just the index, and a lost pair with both settings never gives just the emphasis.
struct ProgressCase {
  const char* name;
  std::uint32_t step;
  context_packs::TurnRuntimeSignals signals;
  // Rows write the continuity setting first and the recovery setting second.
  StepInjectModes settings;
  bool lost_pair;  // the build lost a tool pair, so the recovery test is "needed"
  bool dropped;    // the build dropped transcript messages
  bool include_index;
  bool emphasis;
};

constexpr auto automatic = context_packs::InjectMode::automatic;
constexpr auto always = context_packs::InjectMode::always;
constexpr auto never = context_packs::InjectMode::never;

const context_packs::TurnRuntimeSignals quiet{};
const context_packs::TurnRuntimeSignals continuing{.continuation_strength = context_packs::SignalLevel::medium};
// Differs from medium when messages were dropped: medium brings the index in, high does not.
const context_packs::TurnRuntimeSignals strongly_continuing{.continuation_strength = context_packs::SignalLevel::high};
const context_packs::TurnRuntimeSignals deep_reuse{.deep_read_pressure = context_packs::SignalLevel::high, .artifact_reuse_ready = true};

TEST(StepProgressDecision, FollowsTheStepSignalsAndBothSettings) {
  // In each row with a lost pair the emphasis is on, even with recovery never, while the index
  // depends on continuity: automatic gives it, never withholds it. Recovery always turns both on
  // although continuity is never. A continuing signal is enough on step 1 under automatic
  // settings, but not on step 3.
  const std::vector<ProgressCase> cases = {
      {"quiet first step", 1, quiet, {automatic, automatic}, false, false, false, false},
      {"continuing first step stresses recovery", 1, continuing, {automatic, automatic}, false, false, true, true},
      {"deep reuse with recovery never", 1, deep_reuse, {automatic, never}, false, false, false, false},
      {"deep reuse with recovery never, pair lost", 1, deep_reuse, {automatic, never}, true, false, true, true},
      {"deep reuse with recovery never, nothing lost", 1, deep_reuse, {never, never}, false, false, false, false},
      {"deep reuse, both never, pair lost", 1, deep_reuse, {never, never}, true, false, false, true},
      {"deep reuse with recovery always", 1, deep_reuse, {never, always}, false, false, true, true},
      {"first step with recovery never", 1, continuing, {never, never}, false, false, false, false},
      {"later step, recovery auto", 3, continuing, {automatic, automatic}, false, false, false, false},
      {"later step, recovery always", 3, quiet, {never, always}, false, false, true, true},
      {"later step, lost pair asks for continuity", 2, quiet, {automatic, automatic}, true, false, true, true},
      {"later step, lost pair but continuity never", 2, quiet, {never, automatic}, true, false, false, true},
      {"dropped messages give continuity", 2, continuing, {automatic, automatic}, false, true, true, false},
      {"dropped messages, strong continuation", 2, strongly_continuing, {automatic, automatic}, false, true, false,
       false},
      {"continuity always", 2, quiet, {always, automatic}, false, false, true, false},
  };
  // Must outlive each build, which holds only its address.
  const AnthropicMessage tool_result{"user", {llm::ToolResultBlock{"c1", "done", std::nullopt}}};
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    context_packs::StepMessageBuildResult build;
    build.messages = {&tool_result};  // a tool result in view: no cross-request recovery from the transcript
    build.metrics.lost_tool_pair_count = c.lost_pair ? 1 : 0;
    build.metrics.dropped_non_scaffold_message_count = c.dropped ? 2 : 0;
    const ProgressDecision decision = decide_step_progress(c.step, c.signals, c.settings, build);
    EXPECT_EQ(decision.include_index, c.include_index);
    EXPECT_EQ(decision.recovery_emphasis, c.emphasis);
  }
}

TEST(StepProgressDecision, FirstStepWithoutToolTraceNeedsCrossRequestRecovery) {
  const AnthropicMessage empty_envelopes{"user", {llm::TextBlock{"<lane_tool_envelopes>\nnone\n\n</lane_tool_envelopes> go on"}}};
  const AnthropicMessage listed_envelopes{"user", {llm::TextBlock{"<lane_tool_envelopes>\nfiles: read a.txt\n</lane_tool_envelopes>"}}};
  context_packs::StepMessageBuildResult build;
  build.messages = {&empty_envelopes};
  // The table's row "deep reuse with recovery never" has the same step, signals and settings and
  // expects neither answer. Here no tool result is in view and the envelope lists none, so both
  // come on.
  const ProgressDecision empty_lane = decide_step_progress(1, deep_reuse, {automatic, never}, build);
  EXPECT_TRUE(empty_lane.include_index);
  EXPECT_TRUE(empty_lane.recovery_emphasis) << "the emphasis follows the needed test";

  build.messages = {&listed_envelopes};
  // One listed file read counts as a trace, as a tool result block does.
  const ProgressDecision listed = decide_step_progress(1, deep_reuse, {automatic, never}, build);
  EXPECT_FALSE(listed.include_index);
  EXPECT_FALSE(listed.recovery_emphasis);
}

}  // namespace
}  // namespace ostrel::chat
