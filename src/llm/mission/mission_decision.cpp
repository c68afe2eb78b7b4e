/*
 * Handles both ends of the routing exchange: it builds the system and user text for the model,
 * then turns the reply into a typed decision. The field names appear in the system text, the
 * schema and the parser, and the relation words have to agree across them too, so a change to one
 * means checking all three. Reading is forgiving: a missing or odd field takes its default, and an
 * error comes back only when no JSON can be read from the reply. Nothing here changes the mission.
 */
#include "llm/mission/mission_decision.hpp"

#include "infra/text/robust_json.hpp"
#include "llm/mission/mission_prompt_input.hpp"
#include "llm/mission/mission_text.hpp"
#include "llm/oneshot/answer_fields.hpp"

namespace ostrel::llm {

namespace {

constexpr std::string_view kRouterSystemText =
    "You are mission_router for a coding agent session.\n"
    "Classify whether the latest user message continues, refines, side-tracks, explicitly switches, or ambiguously "
    "switches the current mission.\n"
    "Return JSON only with: relation, confidence, objective_candidate, constraints_delta, evidence_quote, reason.\n"
    "relation must be one of: continue, refine, side_task, explicit_switch, ambiguous_switch.\n"
    "Use explicit_switch only when the user clearly replaces the active target. evidence_quote must be an exact "
    "substring from the latest user message.\n"
    "When the latest message asks for a NEW deliverable or sub-task on the same subject (e.g. 'now also check X', "
    "'next, do a novelty check on plan A'), classify it as side_task; do NOT fold the task description into "
    "constraints_delta.\n"
    "constraints_delta is ONLY for DURABLE requirements/limits on how the work is done (scope, jurisdiction, output "
    "format, quality bars, must / must-not rules) — never new tasks, sub-goals, deliverables, or actions to perform. "
    "Use [] when the latest message adds none.\n"
    "Never rewrite the existing objective for continue, refine, side_task, or ambiguous_switch.";

// Accepts near-synonyms besides the words the prompt asks for, so "clarify" gives Refine and
// "new_task" gives ExplicitSwitch. A missing or unknown word gives Continue, so an answer that
// can't be understood does not read as a switch.
MissionRelation relation_of(const infra::Json& object) {
  auto text = answer_token(object, "relation");
  if (!text) return MissionRelation::Continue;
  const std::string& t = *text;
  if (t == "refine" || t == "clarify" || t == "constraint" || t == "add_constraint") return MissionRelation::Refine;
  if (t == "side_task" || t == "side" || t == "aside" || t == "temporary") return MissionRelation::SideTask;
  if (t == "explicit_switch" || t == "switch" || t == "reset" || t == "replace" || t == "new_task") {
    return MissionRelation::ExplicitSwitch;
  }
  if (t == "ambiguous_switch" || t == "ambiguous" || t == "unclear_switch") return MissionRelation::AmbiguousSwitch;
  return MissionRelation::Continue;
}

}  // namespace

// The switch has no default case, so compilers that check enum switches can point out a new
// relation left without a name. The final return covers a value outside the enumerators.
std::string_view mission_relation_debug_name(MissionRelation relation) {
  switch (relation) {
    case MissionRelation::Continue: return "Continue";
    case MissionRelation::Refine: return "Refine";
    case MissionRelation::SideTask: return "SideTask";
    case MissionRelation::ExplicitSwitch: return "ExplicitSwitch";
    case MissionRelation::AmbiguousSwitch: return "AmbiguousSwitch";
  }
  return "Continue";
}

// Passes false for the item lists, so the router sees the focus, next action and status but not
// the completed, pending or blocker entries. The user messages go in uncut, so the caller decides
// how much text and how many recent messages are sent.
PromptTexts build_mission_decision_prompt(const runtime::SessionMission& mission,
                                          std::string_view latest_user_message,
                                          const std::vector<std::string>& recent_user_messages) {
  // Each value describes the expected field in words. This is guidance for the model; the parser
  // does not check the reply against it.
  const infra::Json schema = {
      {"confidence", "number from 0 to 1"},
      {"constraints_delta",
       "array of durable requirements/limits to add (scope, jurisdiction, format, quality bars, must/must-not); [] "
       "for none — never tasks, sub-goals, or actions"},
      {"evidence_quote", "exact substring from latest_user_message"},
      {"objective_candidate", "string or null; only for explicit_switch"},
      {"reason", "short private diagnostic"},
      {"relation", "continue|refine|side_task|explicit_switch|ambiguous_switch"},
  };
  const infra::Json user = {
      {"current_mission", mission_prompt_json(mission, false)},
      {"decision_schema", schema},
      {"latest_user_message", latest_user_message},
      {"recent_user_messages", recent_user_messages},
  };
  return {std::string(kRouterSystemText), infra::json_dump(user)};
}

std::expected<MissionDecision, std::string> parse_mission_decision_response(std::string_view answer) {
  auto parsed = infra::parse_llm_json(answer);
  if (!parsed) return std::unexpected("Mission decision " + parsed.error().message());
  const infra::Json& object = *parsed;  // anything but an object reads as all defaults
  MissionDecision decision;
  decision.relation = relation_of(object);
  decision.confidence = answer_confidence(object, "confidence");
  // Two passes: the first turns away a non-string, blank or "null" value and cuts the text to 1200
  // characters, the second strips internal tags. Stripping can leave nothing, so emptiness is
  // tested again before storing. The candidate is kept whatever the relation is, so a caller has
  // to look at the relation before using it.
  if (auto candidate = parse_optional_string(answer_member(object, "objective_candidate"))) {
    std::string cleaned = clean_mission_objective(*candidate);
    if (!cleaned.empty()) decision.objective_candidate = std::move(cleaned);
  }
  decision.constraints_delta = parse_mission_list(answer_member(object, "constraints_delta"));
  decision.evidence_quote = parse_optional_string(answer_member(object, "evidence_quote")).value_or("");
  decision.reason = parse_optional_string(answer_member(object, "reason")).value_or("");
  return decision;
}

}  // namespace ostrel::llm
