#pragma once
// The progress curator's prompt and answer: the mission's durable progress
// after a completed turn. The model must echo the mission revision it was
// shown; a missing or wrong one reads 0, so the session store drops the
// update as stale. Every other defect of an answer degrades to defaults.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/oneshot/oneshot_prompts.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::llm {

// The curated progress, all ten fields read from the answer.
struct MissionProgress {
  std::string status = "not_started";  // "not_started", "in_progress", "blocked" or "complete"
  std::vector<std::string> completed_items;
  std::string current_focus;
  std::vector<std::string> pending_items;
  std::vector<std::string> blockers;
  std::string next_action;
  std::vector<std::string> evidence_refs;
  std::optional<std::string> based_on_turn_id;
  std::uint32_t mission_revision = 0;
  std::uint64_t updated_at_ms = 0;

  bool operator==(const MissionProgress&) const = default;
};

// The progress as the session state keeps it: the ten fields in their order
// (`based_on_turn_id` null when none), ready for the store's update.
runtime::MissionProgress to_session_progress(const MissionProgress& progress);

// The curator's system text and its user text: compact JSON of the current
// mission, the latest assistant answer (trimmed, cut to 12000 characters),
// the latest user message and the output schema (keys sorted).
PromptTexts build_mission_progress_prompt(const runtime::SessionMission& mission,
                                          std::string_view latest_user_message,
                                          std::string_view latest_assistant_response);

// Error: "Mission progress response <parse error>" when the answer holds no JSON.
std::expected<MissionProgress, std::string> parse_mission_progress_response(std::string_view answer);

}  // namespace ostrel::llm
