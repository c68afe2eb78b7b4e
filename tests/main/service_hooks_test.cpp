// The slots start-up fills for the lower layers.
#include "main/service_hooks.hpp"

#include <gtest/gtest.h>

#include "runtime/upward_slots.hpp"

namespace ostrel::main {
namespace {

TEST(ServiceHooks, BudgetFittingRebuildsContextPacksInsteadOfCuttingThem) {
  // The slots must be filled before the first compaction below.
  connect_service_layers();
  const std::string rebuilt = runtime::compact_transcript_for_budget(
      "<ucmf_context_pack>\n<lane_task_state>\nthe task\n</lane_task_state>\n</ucmf_context_pack>", 2000);
  // The pack is rebuilt although it is far shorter than 2000.
  EXPECT_TRUE(rebuilt.starts_with("<history_tail>\n<lane_mission_recap>")) << rebuilt;
  EXPECT_NE(rebuilt.find("<lane_task_state>\nthe task\n</lane_task_state>"), std::string::npos) << rebuilt;
  // Other text is cut: five characters, "plain", then three dots on top, eight in all.
  EXPECT_EQ(runtime::compact_transcript_for_budget("plain words", 5), "plain...");
}

}  // namespace
}  // namespace ostrel::main
