/*
 * Turns the session and the conversation into one registry snapshot, then derives the pack and its
 * token estimate from it. Each loaded skill is first resolved into a source, and the skill graph,
 * the records, the documents and the recorded reads draw on that one list. Reads come from the
 * conversation first and are widened by the session's own record before resource texts are
 * collected. The estimate goes through the same build, so it measures the pack those inputs would
 * give.
 */
#include "skills/registry_snapshot.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "runtime/skill_session_state.hpp"
#include "infra/saturating.hpp"

namespace ostrel::skills {
namespace {

using context_packs::SkillResourceStateSnapshot;

std::vector<SkillResourceStateSnapshot> skill_resource_state_snapshots(const runtime::SessionState& session) {
  std::vector<SkillResourceStateSnapshot> states;
  for (const auto& [key, state] : session.skill_resource_states)
    states.push_back({.skill_name = state.skill_name,
                      .resource_id = state.resource_id,
                      .status = std::string(infra::enum_name(state.status)),
                      .content_sha256 = state.content_sha256,
                      .updated_at = state.updated_at});
  // Orders by skill, then resource, then update time, so the list doesn't depend on the session's
  // keys, which aren't copied. States equal in all three keep the order in which the session held
  // them.
  std::ranges::stable_sort(states, [](const auto& a, const auto& b) {
    return std::tie(a.skill_name, a.resource_id, a.updated_at) < std::tie(b.skill_name, b.resource_id, b.updated_at);
  });
  return states;
}

// The selected skills' references and assets the session records as read
// with their current hash.
void add_recorded_reads(std::set<std::string>& read_resource_ids, const runtime::SessionState& session,
                        const std::vector<LoadedSkillSource>& sources,
                        const std::vector<TurnSkillSelectionEntrySnapshot>& selection) {
  for (const auto& selected : selection) {
    // A selected name need not be among the sources, since the caller supplies the selection; such
    // a name adds nothing, nor does a skill whose source is unavailable.
    auto source = std::ranges::find(sources, selected.name, &LoadedSkillSource::name);
    if (source == sources.end() || !source->available()) continue;
    for (const SkillResourceSnapshot& resource : source->inventory) {
      if (resource.kind != "reference" && resource.kind != "asset") continue;
      // Without a hash there is no current content to match a recorded read against, so the
      // resource counts as read only if the caller's set already holds its id.
      if (resource.content_sha256.empty()) continue;
      if (runtime::skill_resource_is_read(session, source->name, resource.resource_id, resource.content_sha256))
        read_resource_ids.insert(resource.resource_id);
    }
  }
}

ContextPolicySnapshot context_policy_snapshot(const runtime::ContextPolicy& policy) {
  return {.retrieval_topk = policy.retrieval_topk,
          .dialogue_horizon_turns = policy.dialogue_horizon_turns,
          .evidence_mode = policy.evidence_mode,
          .search_metrics_visibility = policy.search_metrics_visibility};
}

}  // namespace

RegistryPayload RegistrySnapshot::payload() const {
  RegistryPayload pack{.mode = mode,
                       .current_epoch_id = current_epoch_id,
                       .skill_graph = {.loaded = skill_graph},
                       .loaded_skill_records = {.entries = loaded_skill_records},
                       .turn_skill_selection = {.selected = turn_skill_selection},
                       .step_skill_projection = step_skill_projection,
                       .context_policy = context_policy,
                       .working_folders = working_folders,
                       .handle_roots = handle_roots};
  // Only the pack's copy is reordered: a selection of b with score 9 and a with score 4 stays b, a
  // in the snapshot and becomes a, b in the pack.
  std::ranges::stable_sort(pack.turn_skill_selection.selected, {}, &TurnSkillSelectionEntrySnapshot::name);
  for (const SkillContentSnapshot& content : skill_content_registry)
    pack.skill_content_registry.entries.push_back(content.payload());
  return pack;
}

RegistrySnapshot build_registry_snapshot_for_request(const runtime::SessionState& session, bool omit_paths,
                                                     const std::vector<llm::AnthropicMessage>& messages,
                                                     std::string_view request_id) {
  const std::set<std::string> reads = read_resource_ids_for_request(messages, request_id);
  return build_registry_snapshot_with_projection_and_resource_contexts(
      session, omit_paths, reads, select_turn_skills(session.skills.loaded_skills, messages, request_id, reads));
}

RegistrySnapshot build_registry_snapshot_with_projection_and_resource_contexts(
    const runtime::SessionState& session, bool omit_paths, const std::set<std::string>& read_resource_ids,
    std::vector<TurnSkillSelectionEntrySnapshot> turn_skill_selection) {
  RegistrySnapshot snapshot;
  // One folder lookup and one inventory per skill, shared by every record below.
  std::vector<LoadedSkillSource> sources;
  for (const std::string& name : session.skills.loaded_skills)
    sources.push_back(resolve_loaded_skill_source(session, name));
  for (const LoadedSkillSource& source : sources) {
    snapshot.skill_graph.push_back(skill_activation_snapshot(session, source));
    snapshot.loaded_skill_records.push_back(loaded_skill_record_snapshot(source));
    snapshot.step_skill_projection.projected_skill_docs.push_back(
        {.name = source.name, .projection = "skill_doc_full_text", .reason = "loaded_skill_record"});
  }

  // Moved in before the recorded reads are added, which is why that call takes the selection from
  // the snapshot: the parameter is spent after this line.
  snapshot.turn_skill_selection = std::move(turn_skill_selection);
  std::set<std::string> reads = read_resource_ids;
  // Has to run before the content snapshots are built further down, since they attach texts only
  // for ids in this set.
  add_recorded_reads(reads, session, sources, snapshot.turn_skill_selection);

  snapshot.skill_resource_states = skill_resource_state_snapshots(session);
  snapshot.context_policy = context_policy_snapshot(session.context_policy);
  snapshot.working_folders = working_folder_snapshots(session, omit_paths);
  snapshot.handle_roots = handle_root_snapshots(session, omit_paths);
  snapshot.artifact_registry = artifact_registry_snapshot(session, omit_paths);
  for (const LoadedSkillSource& source : sources)
    snapshot.skill_content_registry.push_back(build_skill_content_snapshot(session, source, reads));
  snapshot.current_epoch_id = session.context_epoch_id;
  return snapshot;
}

RegistryBudgetEstimate estimate_registry_budget_for_request(const runtime::SessionState& session, bool omit_paths,
                                                            const std::vector<llm::AnthropicMessage>& messages,
                                                            std::string_view request_id) {
  const RegistrySnapshot snapshot = build_registry_snapshot_for_request(session, omit_paths, messages, request_id);
  const RegistryPayload pack = snapshot.payload();
  const std::uint64_t pack_chars = infra::utf8_char_count(snapshot_json_text(pack));
  std::uint64_t doc_chars = 0;
  for (const SkillContentPayload& entry : pack.skill_content_registry.entries)
    if (entry.content) doc_chars += infra::utf8_char_count(*entry.content);
  std::uint64_t resource_chars = 0;
  // Resource texts are counted from the snapshot because payload() leaves them out; they come on
  // top of the pack's own size.
  for (const SkillContentSnapshot& content : snapshot.skill_content_registry)
    for (const SkillResourceContextSnapshot& context : content.resource_contexts)
      resource_chars += infra::utf8_char_count(context.content);

  // With 1000 characters in the pack, 600 of them documents, and 10 of resource text, this gives
  // 100, 150 and 3 tokens, 253 in total. The comparison keeps the unsigned subtraction from
  // wrapping when the documents count as many characters as the pack or more.
  RegistryBudgetEstimate estimate{
      .registry_tokens = pack_chars > doc_chars ? registry_tokens_for_chars(pack_chars - doc_chars) : 0,
      .skill_doc_tokens = registry_tokens_for_chars(doc_chars),
      .resource_tokens = registry_tokens_for_chars(resource_chars)};
  // Each part is rounded up by itself, so the total can exceed the rounding of the sum: three
  // parts of 1 character make 3 tokens, not 1.
  estimate.total_tokens = infra::saturating_add(
      infra::saturating_add(estimate.registry_tokens, estimate.skill_doc_tokens), estimate.resource_tokens);
  return estimate;
}

}  // namespace ostrel::skills
