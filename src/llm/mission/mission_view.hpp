#pragma once
// The mission as one agent step shows it: the objective, the lasting
// constraints, a one-line progress summary, the latest user intent and where
// the objective came from. Built afresh at every step and never stored.
// Lengths count characters; a mistyped stored value shows as its default.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/neighbour_records.hpp"

namespace ostrel::llm {

struct MissionView {
  std::string objective;                 // trimmed, at most 1200 characters plus "..."
  std::vector<std::string> constraints;  // each trimmed and cut to 240; blanks dropped
  // "status=…; focus=…; completed=…; pending=…; next=…", the parts after the status only when set.
  std::string progress_summary;
  std::string latest_intent;  // trimmed, cut to 600
  std::uint32_t revision = 0;
  std::uint32_t progress_revision = 0;
  std::string source = "first_user";  // "first_user", "user_pinned" or "user_reset"

  bool operator==(const MissionView&) const = default;
};

MissionView build_mission_view(const runtime::SessionMission& mission, std::string_view latest_intent);

}  // namespace ostrel::llm
