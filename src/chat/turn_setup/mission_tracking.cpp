/*
 * Builds a session's first mission from its history and changes it later according to a classified
 * decision. A refinement adds constraints to the same mission, while a switch replaces the
 * objective and restarts the progress under a new revision. The model's word alone is not enough
 * for a switch: it must be confident and backed by the user's own text. Each check comes before
 * the first write, so a refused decision leaves the mission as it was.
 */
#include "chat/turn_setup/mission_tracking.hpp"

#include <limits>
#include <string>

#include "chat/preflight/user_messages.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/mission/mission_progress.hpp"
#include "llm/mission/mission_text.hpp"

namespace ostrel::chat {

namespace {

constexpr double switch_confidence = 0.85;

// Anything but an array gives an empty list and entries that are not strings are dropped, so a
// refinement that adds something writes the list back without them.
std::vector<std::string> constraint_list(const infra::OrderedJson& constraints) {
  std::vector<std::string> list;
  if (!constraints.is_array()) return list;
  for (const auto& entry : constraints)
    if (entry.is_string()) list.push_back(entry.get<std::string>());
  return list;
}

// Lowercasing touches ASCII letters only, so "New Task" matches "new task" while the Chinese
// phrases are compared byte for byte. A phrase counts anywhere in the text, even inside a longer
// sentence.
bool has_switch_phrase(std::string_view latest_user_text) {
  static constexpr std::string_view phrases[] = {"换个任务", "新任务",   "先不做",     "不做了",
                                                 "重新开始", "现在目标", "目标改成",   "改成",
                                                 "new task", "switch task", "instead", "forget that"};
  const std::string lowered = infra::ascii_lowercase(latest_user_text);
  for (auto phrase : phrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

runtime::MissionProgress restarted_progress(std::uint32_t revision, std::uint64_t now_ms) {
  llm::MissionProgress progress;
  progress.mission_revision = revision;
  progress.updated_at_ms = now_ms;
  return llm::to_session_progress(progress);
}

MissionUpdateOutcome refine(runtime::SessionMission& mission, const llm::MissionDecision& decision,
                            std::uint64_t now_ms) {
  std::vector<std::string> constraints = constraint_list(mission.constraints);
  bool added = false;
  // The push stands left of the "or" so that it runs for each item. With "added" first, evaluation
  // would stop there after the first success and drop the remaining constraints.
  for (auto& item : llm::sanitized_constraints(decision.constraints_delta))
    added = llm::push_unique_constraint(constraints, std::move(item)) || added;
  if (!added) return MissionUpdateOutcome::kept;
  // Revision and progress stay as they are: the objective is the same, so work recorded for it
  // still counts.
  mission.constraints = constraints;
  mission.updated_at_ms = now_ms;
  return MissionUpdateOutcome::refined;
}

MissionUpdateOutcome switch_objective(runtime::SessionMission& mission, std::string_view latest_user_text,
                                      const llm::MissionDecision& decision, std::uint64_t now_ms) {
  // Exactly 0.85 passes. Written as a negated comparison, it also refuses a NaN confidence, which
  // "less than" would let through.
  if (!(decision.confidence >= switch_confidence)) return MissionUpdateOutcome::kept;
  const std::string_view quote = infra::trim_whitespace(decision.evidence_quote);
  // The quote must stand in the message letter for letter, apart from blanks at its ends; a
  // paraphrase is refused.
  if (quote.empty() || latest_user_text.find(quote) == std::string_view::npos) return MissionUpdateOutcome::kept;
  std::string_view source;
  // Prefers the proposed objective when the user literally wrote it. Otherwise the whole message
  // serves as the objective, provided it holds a switch phrase: for "new task: fix the login page"
  // with the candidate "repair login", the source is the full message.
  if (decision.objective_candidate && latest_user_text.find(*decision.objective_candidate) != std::string_view::npos)
    source = *decision.objective_candidate;
  else if (has_switch_phrase(latest_user_text))
    source = latest_user_text;
  else
    return MissionUpdateOutcome::kept;
  const std::string objective = llm::clean_mission_objective(source);
  if (infra::trim_whitespace(objective).empty()) return MissionUpdateOutcome::kept;
  mission.objective_raw = objective;
  // Replaces the old constraints, unlike refine, because they belonged to the objective being
  // dropped.
  mission.constraints = llm::sanitized_constraints(decision.constraints_delta);
  mission.source = "user_reset";
  // Stops at the largest value instead of wrapping to 0. The step must come before the progress is
  // rebuilt, which stores the new number: revision 1 becomes 2 and the fresh progress carries 2.
  if (mission.revision < std::numeric_limits<std::uint32_t>::max()) ++mission.revision;
  mission.updated_at_ms = now_ms;
  mission.progress = restarted_progress(mission.revision, now_ms);
  mission.progress_revision = 0;
  mission.progress_update_seq = 0;
  return MissionUpdateOutcome::reset;
}

}  // namespace

// Takes the first user message that still has text after cleaning, so an opening message with no
// text block is passed over for the next one. Nothing is returned when no message qualifies.
std::optional<runtime::SessionMission> initial_mission_from_messages(
    const std::vector<llm::AnthropicMessage>& history, std::uint64_t now_ms) {
  for (const auto& message : history) {
    if (message.role != "user") continue;
    const std::string* text = first_text_block(message);
    if (!text) continue;
    std::string objective = llm::clean_mission_objective(*text);
    if (infra::trim_whitespace(objective).empty()) continue;
    runtime::SessionMission mission;
    mission.objective_raw = std::move(objective);
    mission.constraints = infra::OrderedJson::array();
    mission.source = "first_user";
    // From 1, so a curated progress that leaves out its revision (read as 0)
    // never passes for this mission's.
    mission.revision = 1;
    // Starts with revision 0 and time 0, which differ from the mission's own values; after a
    // switch the progress carries the mission's revision and time instead.
    mission.progress = restarted_progress(0, 0);
    mission.created_at_ms = now_ms;
    mission.updated_at_ms = now_ms;
    return mission;
  }
  return std::nullopt;
}

MissionUpdateOutcome apply_mission_decision(runtime::SessionMission& mission, std::string_view latest_user_text,
                                            const llm::MissionDecision& decision, std::uint64_t now_ms) {
  switch (decision.relation) {
    case llm::MissionRelation::Continue:
    case llm::MissionRelation::SideTask: return MissionUpdateOutcome::kept;
    // Reports the doubt and leaves the mission alone.
    case llm::MissionRelation::AmbiguousSwitch: return MissionUpdateOutcome::needs_confirmation;
    case llm::MissionRelation::Refine: return refine(mission, decision, now_ms);
    case llm::MissionRelation::ExplicitSwitch: return switch_objective(mission, latest_user_text, decision, now_ms);
  }
  // Reached only by a relation value outside the listed ones, which is treated as no change.
  return MissionUpdateOutcome::kept;
}

}  // namespace ostrel::chat
