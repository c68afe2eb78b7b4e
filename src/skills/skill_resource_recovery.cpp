/*
 * Handles one skill's group of pending resources: required ones are loaded at once, and the rest
 * go into a prompt that asks the model to call the skills tool. Each automatic load is written as
 * a pair of messages, a skills call and its result, in the shape that satisfied_resource_uses
 * reads, so a successful load counts as done at the next step. Fingerprints of the group and of
 * its two parts enter the seen set before anything is loaded.
 */
#include "skills/skill_resource_recovery.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_resource_actions.hpp"

namespace ostrel::skills {

namespace {

using infra::Json;

// Conditional and alternative candidates are left to the model, because the prompt asks it to
// check first whether they apply.
bool loads_automatically(const SkillResourceCandidate& candidate) {
  if (candidate.requirement != SkillResourceRequirement::required) return false;
  return (candidate.kind == "reference" && candidate.action == "read_resource") ||
         (candidate.kind == "asset" && candidate.action == "materialize_resource");
}

// "@skillws:<skill>/<file name>": the asset lands flat in the skill's workspace.
std::string asset_destination(std::string_view skill_name, std::string_view relative_path) {
  // Only the last path component is kept: "assets/img/logo.png" of the skill "demo" goes to
  // "@skillws:demo/logo.png". A path that ends in a slash has no file name and falls back to
  // "asset".
  std::string file = std::filesystem::path(relative_path).filename().string();
  if (file.empty()) file = "asset";
  return fmt::format("@skillws:{}/{}", infra::trim_whitespace(skill_name), file);
}

}  // namespace

// The ids are sorted, so the same set gives the same fingerprint in whatever order it was
// collected. Actions are not part of it. Writing it as JSON keeps the skill name and the ids apart
// whatever characters they hold.
std::string recovery_fingerprint(std::string_view skill_name, const std::vector<SkillResourceCandidate>& candidates) {
  std::vector<std::string> ids;
  for (const auto& candidate : candidates) ids.push_back(candidate.resource_id);
  std::ranges::sort(ids);
  return infra::json_dump(Json::array({std::string(skill_name), ids}));
}

// The opening words must keep matching kInternalRecoveryPrefix, by which is_genuine_user_text
// tells this prompt from the user's own text.
std::string build_recovery_prompt(std::string_view skill_name, const std::vector<SkillResourceCandidate>& candidates) {
  std::string prompt = fmt::format(
      "Internal runtime recovery: the current `{}` skill step activates bundled resources that are not yet "
      "satisfied.\n\n"
      "Before continuing this step, inspect the loaded `SKILL.md` guidance already in context. For each listed "
      "resource that applies after checking the skill routing guidance, call the `skills` tool in the same "
      "assistant step, using one tool call per resource_id. Use action=\"read_resource\" for reference resources "
      "and action=\"materialize_resource\" with a writable dest_ref for asset resources. Do not use unrelated "
      "resources. If no listed resource applies, continue normally.\n\n"
      "Candidate skill resources:\n",
      skill_name);
  for (const auto& candidate : candidates)
    prompt += fmt::format("- `{}` via action=\"{}\" resource_id `{}`\n", candidate.relative_path, candidate.action,
                          candidate.resource_id);
  prompt += "\nUse the required tool call or calls now; do not produce the final answer in this step.";
  return prompt;
}

// Has the same fields that the evidence scans read. "success" set to false keeps
// satisfied_resource_uses from counting the resource as loaded, though the receipt names its id
// and action.
Json error_receipt(std::string_view action, std::string_view resource_id, std::string_view error) {
  return Json{{"success", false},
              {"action", std::string(action)},
              {"tool_action", std::string(action)},
              {"status", "error"},
              {"resource_id", std::string(resource_id)},
              {"error", std::string(error)}};
}

// Depends only on its three arguments, so loading the same resource again in a later request gives
// the same id. The result is the prefix and 8 hex digits, 24 characters in all.
std::string readiness_tool_use_id(std::string_view skill_name, std::string_view resource_id, std::string_view action) {
  const std::string digest = infra::sha256_hex(fmt::format("{}|{}|{}", skill_name, resource_id, action));
  return "toolu_readiness_" + digest.substr(0, 8);
}

std::expected<SkillResourceReadinessPreparation, std::string> act_on_pending_skill_resources(
    std::string_view skill_name, const std::vector<SkillResourceCandidate>& pending, const SkillManager& skills,
    runtime::SessionState& session, std::vector<llm::AnthropicMessage>& appended,
    SeenReadinessFingerprints& seen) {
  const std::string fingerprint = recovery_fingerprint(skill_name, pending);
  std::vector<SkillResourceCandidate> automatic;
  std::vector<SkillResourceCandidate> rest;
  for (const auto& candidate : pending) (loads_automatically(candidate) ? automatic : rest).push_back(candidate);
  // Recording all three sets stops a repeat when only one part is settled. With A required and B
  // conditional, {A, B}, {A} and {B} are recorded; once A has loaded, the next step finds only {B}
  // pending and skips it. If A failed and the model dealt with B, {A} is skipped too.
  seen.insert(fingerprint);
  if (!automatic.empty()) seen.insert(recovery_fingerprint(skill_name, automatic));
  if (!rest.empty()) seen.insert(recovery_fingerprint(skill_name, rest));

  std::vector<AutoLoadedResourceReceipt> receipts;
  for (const auto& candidate : automatic) {
    std::expected<Json, std::string> loaded;
    if (candidate.action == "read_resource")
      loaded = run_skills_read_resource_action(skills, session, candidate.resource_id);
    else if (candidate.action == "materialize_resource")
      loaded = run_skills_materialize_resource_action(skills, session, candidate.resource_id,
                                                      asset_destination(skill_name, candidate.relative_path));
    else
      return std::unexpected(fmt::format("SKILL_RESOURCE_AUTO_LOAD_UNSUPPORTED_ACTION: '{}' for '{}'",
                                         candidate.action, candidate.resource_id));
    // A failed load does not end the loop: its error becomes the result content, and the next
    // candidate is still tried.
    const bool success = loaded.has_value();
    Json content =
        success ? std::move(*loaded) : error_receipt(candidate.action, candidate.resource_id, loaded.error());
    const std::string id = readiness_tool_use_id(skill_name, candidate.resource_id, candidate.action);
    // The call comes before its result and both carry the same id, by which the index finds the
    // call. The input names action and resource id, so the use can be read from the call when the
    // result does not repeat them.
    appended.push_back(
        {"assistant",
         {llm::ToolUseBlock{.id = id,
                            .name = "skills",
                            .input = Json{{"action", candidate.action},
                                          {"resource_id", candidate.resource_id},
                                          {"initiated_by", "readiness_pre_step"}}}}});
    appended.push_back({"user", {llm::ToolResultBlock{.tool_use_id = id,
                                                          .content = std::move(content),
                                                          .is_error = success ? std::nullopt : std::optional(true)}}});
    receipts.push_back({.resource_id = candidate.resource_id,
                        .kind = candidate.kind,
                        .action = candidate.action,
                        .success = success});
  }

  SkillResourceReadinessPreparation preparation;
  // Both parts carry the fingerprint of the whole group, not of their own share, and a part
  // without candidates stays unset.
  if (!automatic.empty())
    preparation.auto_load = SkillResourceAutoLoad{
        .skill_name = std::string(skill_name), .fingerprint = fingerprint, .receipts = std::move(receipts)};
  if (!rest.empty()) {
    // The prompt has to be built before rest is moved into the recovery below.
    std::string prompt = build_recovery_prompt(skill_name, rest);
    preparation.recovery = SkillResourceRecovery{.skill_name = std::string(skill_name),
                                                 .fingerprint = fingerprint,
                                                 .candidates = std::move(rest),
                                                 .prompt = std::move(prompt)};
  }
  return preparation;
}

}  // namespace ostrel::skills
