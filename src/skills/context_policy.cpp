/*
 * Brings a context policy to accepted values, whether it comes from a caller or from a skill's
 * front matter. The front matter goes from YAML through JSON text into the policy record, and then
 * through the same sanitising step as every other policy. Bad values are replaced by defaults and
 * never reported.
 */
#include "skills/context_policy.hpp"

#include "infra/records/record.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/yaml_json.hpp"
#include "skills/skills_list.hpp"

namespace ostrel::skills {
namespace {

std::string normalized(std::string_view text) { return infra::ascii_lowercase(infra::trim_whitespace(text)); }

void default_when_zero(std::uint64_t& value, std::uint64_t fallback) {
  if (value == 0) value = fallback;
}

}  // namespace

std::string_view parse_search_metrics_visibility(std::string_view value) {
  auto mode = normalized(value);
  return mode == "user_appendix" || mode == "answer_appendix" ? "user_appendix" : "internal_only";
}

runtime::ContextPolicy sanitize_context_policy(runtime::ContextPolicy policy) {
  std::vector<std::string> phases;
  for (const auto& phase : policy.phase_graph) {
    auto clean = normalized(phase);
    // Only neighbouring repeats are dropped, so a phase may come back later: "Plan", "plan",
    // "act", "plan" becomes plan, act, plan. Blanks go before the comparison, so a blank between
    // two equal phases does not keep both.
    if (clean.empty() || (!phases.empty() && phases.back() == clean)) continue;
    phases.push_back(std::move(clean));
  }
  policy.phase_graph = phases.empty() ? runtime::default_phase_graph() : std::move(phases);

  auto mode = normalized(policy.evidence_mode);
  policy.evidence_mode = mode == "balanced" || mode == "relaxed" || mode == "strict" ? mode : "balanced";
  policy.search_metrics_visibility = std::string(parse_search_metrics_visibility(policy.search_metrics_visibility));

  // Zero is read as "not set", so a lane cannot be switched off by giving it a budget of 0.
  const runtime::ContextPolicy defaults;
  default_when_zero(policy.retrieval_topk, defaults.retrieval_topk);
  default_when_zero(policy.dialogue_horizon_turns, defaults.dialogue_horizon_turns);
  auto& lanes = policy.lane_budget_tokens;
  const auto& lane_defaults = defaults.lane_budget_tokens;
  default_when_zero(lanes.mission_recap, lane_defaults.mission_recap);
  default_when_zero(lanes.task_state, lane_defaults.task_state);
  default_when_zero(lanes.phase_state, lane_defaults.phase_state);
  default_when_zero(lanes.evidence_cards, lane_defaults.evidence_cards);
  default_when_zero(lanes.recent_dialogue, lane_defaults.recent_dialogue);
  default_when_zero(lanes.tool_envelopes, lane_defaults.tool_envelopes);
  return policy;
}

runtime::ContextPolicy parse_skill_context_policy_typed(std::string_view skill_md_text) {
  runtime::ContextPolicy policy;
  if (auto front_matter = extract_skill_frontmatter(skill_md_text); front_matter && front_matter->IsMap()) {
    try {
      if (const YAML::Node value = (*front_matter)["context_policy"]) {
        // The record reader takes JSON text, hence the detour. The policy is assigned only after a
        // complete read, so a failure at any stage, a YAML exception included, leaves the defaults
        // in place for sanitising.
        if (auto json = infra::yaml_to_json(value))
          if (auto read = infra::read_json_text<runtime::ContextPolicy>(infra::json_dump(*json)))
            policy = std::move(*read);
      }
    } catch (const YAML::Exception&) {
    }
  }
  return sanitize_context_policy(std::move(policy));
}

}  // namespace ostrel::skills
