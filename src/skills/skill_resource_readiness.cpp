/*
 * Ranks the loaded skills by their evidence in the current request and looks, strongest first, for
 * policy resources that are active but not yet satisfied. The scores, the active test and the
 * satisfied uses all read the same span of messages, so work done before the newest user text does
 * not count. The first pending group whose fingerprint is not in the seen set goes to
 * act_on_pending_skill_resources, and the call ends there. The seen set has to live on between
 * steps, or the same group would be handled again.
 */
#include "skills/skill_resource_readiness.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <variant>

#include "context_packs/transcript_classifiers.hpp"
#include "infra/text/utf8.hpp"
#include "skills/registry_selection.hpp"
#include "skills/skill_resource_snapshot.hpp"

namespace ostrel::skills {

namespace {

bool holds_genuine_user_text(const llm::AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [&](const llm::ContentBlock& block) {
    const auto* text = std::get_if<llm::TextBlock>(&block);
    return text && is_genuine_user_text(message, *text);
  });
}

// The loaded skill whose resource state changed last, for a request that only
// says "continue".
std::optional<std::string> continued_skill(const runtime::SessionState& session) {
  // The latest updated_at wins, and between equal times the greater skill name, so the choice does
  // not depend on the order of the map. States of skills that are not loaded are passed over.
  const runtime::SkillResourceState* newest = nullptr;
  for (const auto& [key, state] : session.skill_resource_states) {
    if (!session.skills.is_loaded(state.skill_name)) continue;
    if (!newest || state.updated_at > newest->updated_at ||
        (state.updated_at == newest->updated_at && state.skill_name > newest->skill_name))
      newest = &state;
  }
  if (!newest) return std::nullopt;
  return newest->skill_name;
}

std::vector<SkillResourceCandidate> skill_candidates(const runtime::SessionState& session, const std::string& name) {
  const auto handle = session.path_handles.find("@skillfs:" + name);
  // A skill without a path handle in the session has no directory to collect from and so no
  // candidates.
  if (handle == session.path_handles.end()) return {};
  std::vector<SkillResourceSnapshot> resources = collect_skill_resources_for_snapshot(
      name, handle->second.resolved_path, "@skillfs:" + std::string(infra::trim_whitespace(name)));
  std::ranges::stable_sort(resources, [](const SkillResourceSnapshot& a, const SkillResourceSnapshot& b) {
    const bool a_policy = a.use_policy.has_value();
    const bool b_policy = b.use_policy.has_value();
    if (a_policy != b_policy) return a_policy;
    if (a_policy && a.use_policy->source_line != b.use_policy->source_line)
      return a.use_policy->source_line < b.use_policy->source_line;
    return a.relative_path < b.relative_path;
  });
  std::vector<SkillResourceCandidate> candidates;
  for (const auto& resource : resources)
    if (auto candidate = candidate_for_resource_snapshot(resource)) candidates.push_back(std::move(*candidate));
  return candidates;
}

// Unsatisfied references, the alternative routes when none was taken, then
// unsatisfied assets.
std::vector<SkillResourceCandidate> pending_candidates(const std::vector<SkillResourceCandidate>& active,
                                                       const SatisfiedResourceUses& satisfied) {
  const auto is_alternative = [](const SkillResourceCandidate& c) {
    return c.requirement == SkillResourceRequirement::alternative;
  };
  std::vector<SkillResourceCandidate> pending;
  for (const auto& c : active)
    if (c.kind == "reference" && !is_alternative(c) && !candidate_is_satisfied(c, satisfied)) pending.push_back(c);
  // One route taken settles all alternative references: with A and B, reading A drops both, and
  // with neither read both stay pending. Alternative assets have no part in this and are judged
  // one by one below.
  const bool route_taken = std::ranges::any_of(active, [&](const SkillResourceCandidate& c) {
    return c.kind == "reference" && is_alternative(c) && candidate_is_satisfied(c, satisfied);
  });
  if (!route_taken)
    for (const auto& c : active)
      if (c.kind == "reference" && is_alternative(c)) pending.push_back(c);
  for (const auto& c : active)
    if (c.kind == "asset" && !candidate_is_satisfied(c, satisfied)) pending.push_back(c);
  return pending;
}

// By the text before the first ":" of the id, in order of first appearance;
// an id without ":" belongs to no group.
std::vector<std::pair<std::string, std::vector<SkillResourceCandidate>>> group_by_skill_prefix(
    const std::vector<SkillResourceCandidate>& pending) {
  std::vector<std::pair<std::string, std::vector<SkillResourceCandidate>>> groups;
  for (const auto& candidate : pending) {
    const std::size_t colon = candidate.resource_id.find(':');
    if (colon == std::string::npos) continue;
    const std::string prefix = candidate.resource_id.substr(0, colon);
    auto group = std::ranges::find(groups, prefix, &std::pair<std::string, std::vector<SkillResourceCandidate>>::first);
    // Growing the vector invalidates the old iterator, so the position returned by insert replaces
    // it.
    if (group == groups.end()) group = groups.insert(groups.end(), {prefix, {}});
    group->second.push_back(candidate);
  }
  return groups;
}

}  // namespace

// The index runs one above the element it tests, as an unsigned one cannot go below zero. A user
// message that holds only tool results does not start a request. The span points into the
// conversation, which must stay unchanged while it is in use.
Messages current_request_messages(const std::vector<llm::AnthropicMessage>& conversation) {
  for (std::size_t i = conversation.size(); i > 0; --i)
    if (holds_genuine_user_text(conversation[i - 1])) return Messages(conversation).subspan(i - 1);
  return Messages(conversation);
}

std::expected<std::optional<SkillResourceReadinessPreparation>, std::string> prepare_skill_readiness_before_step(
    const SkillManager& skills, runtime::SessionState& session, const std::vector<llm::AnthropicMessage>& conversation,
    std::vector<llm::AnthropicMessage>& appended, SeenReadinessFingerprints& seen) {
  if (session.skills.loaded_skills.empty()) return std::nullopt;
  const Messages request = current_request_messages(conversation);

  std::vector<std::pair<std::string, std::uint32_t>> scored;
  for (const std::string& name : session.skills.loaded_skills)  // byte order
    scored.emplace_back(name,
                        skill_tool_evidence_score(request, name) + explicit_skill_text_evidence_score(request, name));
  // The fallback applies only when no skill scored at all. The score 1 serves just to bring the
  // continued skill past the erase below; the others stay at 0 and are removed.
  if (std::ranges::all_of(scored, [](const auto& s) { return s.second == 0; })) {
    const std::optional<std::string> latest = context_packs::latest_user_text({request.begin(), request.end()});
    if (latest && looks_like_skill_continuation_text(*latest))
      if (const std::optional<std::string> continued = continued_skill(session))
        for (auto& [name, score] : scored)
          if (name == *continued) score = 1;
  }
  std::erase_if(scored, [](const auto& s) { return s.second == 0; });
  // One call with the skill's resource id plus its name in the text, 1000 + 300, goes before a
  // name alone, 300. The stable sort keeps the order of loaded_skills between equal scores.
  std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.second > b.second; });

  for (const auto& [name, score] : scored) {
    std::vector<SkillResourceCandidate> active;
    for (auto& candidate : skill_candidates(session, name))
      if (candidate_is_active_for_messages(candidate, request)) active.push_back(std::move(candidate));
    if (active.empty()) continue;
    std::set<std::string> active_ids;
    for (const auto& candidate : active) active_ids.insert(candidate.resource_id);
    const SatisfiedResourceUses satisfied =
        satisfied_resource_uses(request, name, active_ids, tool_uses_by_id(request));
    for (auto& [prefix, group] : group_by_skill_prefix(pending_candidates(active, satisfied))) {
      // A seen group is skipped even when it is still pending, so a failed load is not repeated
      // for the same set of ids.
      if (seen.contains(recovery_fingerprint(prefix, group))) continue;
      auto acted = act_on_pending_skill_resources(prefix, group, skills, session, appended, seen);
      if (!acted) return std::unexpected(acted.error());
      // At most one group is acted on in a call; the remaining groups and skills wait for a later
      // one.
      return std::optional(std::move(*acted));
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::skills
