#include "chat/skills/skill_mutation_policy.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "chat/approvals/approval_gate.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_load_response.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

std::optional<std::filesystem::path> user_skill_folder(const skills::SkillManager& skills, std::string_view name) {
  if (!skills.paths().user_skills_root) return std::nullopt;
  return *skills.paths().user_skills_root / std::string(name);
}

// "a, b, c" of the non-blank entries, "+N more" beyond three; the count is of every entry.
std::string fork_summary(std::string_view official, std::string_view target, const std::vector<std::string>& scope) {
  std::vector<std::string> changes;
  for (const auto& entry : scope)
    if (const auto word = infra::trim_whitespace(entry); !word.empty()) changes.emplace_back(word);
  if (changes.empty())
    return fmt::format("Fork official skill '{}' into user skill '{}' and apply the requested changes.", official,
                       target);
  const std::vector<std::string> shown(changes.begin(), changes.begin() + std::min<std::size_t>(3, changes.size()));
  std::string list = fmt::format("{}", fmt::join(shown, ", "));
  if (changes.size() > 3) list = fmt::format("{} +{} more", list, changes.size() - 3);
  return fmt::format("Fork official skill '{}' into user skill '{}' and apply {} requested change(s): {}.", official,
                     target, scope.size(), list);
}

}  // namespace

std::vector<std::string> planned_skill_write_paths(const skills::SkillMutationRequest& request) {
  std::vector<std::string> paths;
  if (request.skill_md) paths.emplace_back("SKILL.md");
  if (request.skill_manifest) paths.emplace_back("skill.manifest.json");
  for (const auto& patch : request.files) {
    const std::string path(infra::trim_whitespace(patch.path));
    if (!path.empty() && std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

Json build_skill_mutation_proposal(const SkillMutationProposalInputs& in) {
  Json proposal{{"summary", in.summary},
                {"action", in.action},
                {"skill", in.skill},
                {"runtime_scope", "skill_registry"},
                {"risk_level", in.risk_level},
                {"source", in.source}};
  if (in.workspace_path) proposal["workspace_path"] = infra::path_text(*in.workspace_path);
  if (in.manifest) {
    const auto& version = in.manifest->runtime.python_version;
    const std::string_view trimmed = version ? infra::trim_whitespace(*version) : std::string_view();
    proposal["python_version"] = trimmed.empty() ? std::string("3.12") : std::string(trimmed);
    std::vector<std::string> dependencies;
    for (const auto& dependency : in.manifest->runtime.dependencies)
      if (const auto word = infra::trim_whitespace(dependency); !word.empty()) dependencies.emplace_back(word);
    if (!dependencies.empty()) proposal["dependencies"] = dependencies;
    proposal["skill_manifest"] = skills::skill_manifest_runtime_summary(*in.manifest);
  }
  if (!in.change_scope.empty()) proposal["change_scope"] = in.change_scope;
  if (!in.changed_paths.empty()) proposal["changed_paths"] = in.changed_paths;
  if (!in.remove_paths.empty()) proposal["remove_paths"] = in.remove_paths;
  if (in.reason && !infra::trim_whitespace(*in.reason).empty()) proposal["reason"] = infra::trim_whitespace(*in.reason);
  proposal["validation"] = {"Write only inside Ostrel-managed skill directories",
                            "Validate skill frontmatter and manifest before saving",
                            "Wait for the tool receipt before claiming the mutation succeeded"};
  proposal["rollback"] = in.rollback;
  return proposal;
}

SkillMutationApproval build_skill_mutation_approval(const skills::SkillManager& skills,
                                                    const SkillMutationApprovalInputs& in) {
  static const skills::SkillMutationRequest empty_request;
  const skills::SkillMutationRequest& request = in.request ? *in.request : empty_request;
  const std::vector<std::string> writes = planned_skill_write_paths(request);
  const std::string_view source = !in.existing || in.existing->is_user_skill() ? "user" : "official";
  const std::optional<std::filesystem::path> existing_folder =
      in.existing ? std::optional(in.existing->path) : std::nullopt;
  SkillMutationProposalInputs proposal{.action = in.action,
                                       .skill = in.name,
                                       .source = source,
                                       .manifest = request.skill_manifest ? &*request.skill_manifest : nullptr,
                                       .change_scope = in.change_scope,
                                       .changed_paths = writes,
                                       .remove_paths = request.remove_paths,
                                       .reason = in.reason,
                                       .risk_level = "medium"};
  std::string question;
  const std::string forked = "Official skill files remain untouched. Delete the forked user skill later to roll back.";
  std::string rollback;
  std::string target;
  const auto lifecycle = [&] {
    proposal.manifest = nullptr;
    proposal.change_scope.clear();
    proposal.changed_paths.clear();
    proposal.remove_paths.clear();
    proposal.workspace_path = existing_folder;
  };
  if (in.action == "create" && !in.from_official) {
    proposal.summary = fmt::format(
        "Create user skill '{}' from the {} template with {} planned write(s) and {} planned removal(s).", in.name,
        in.skill_template && in.skill_template->kind == skills::SkillTemplate::Python ? "python" : "basic",
        writes.size(), request.remove_paths.size());
    question = fmt::format("Allow Ostrel to create user skill '{}'?", in.name);
    proposal.source = "user";
    proposal.workspace_path = user_skill_folder(skills, in.name);
    rollback = "Delete the created user skill directory to roll back.";
  } else if (in.action == "create") {
    proposal.summary = fork_summary(*in.from_official, in.name, in.change_scope);
    question = fmt::format("Allow Ostrel to fork official skill '{}' into user skill '{}'?", *in.from_official, in.name);
    proposal.source = "user";
    proposal.workspace_path = user_skill_folder(skills, in.name);
    rollback = forked;
  } else if (in.action == "update" && !in.from_official) {
    proposal.summary = fmt::format("Update {} skill '{}' with {} planned write(s) and {} planned removal(s).", source,
                                   in.name, writes.size(), request.remove_paths.size());
    question = fmt::format("Allow Ostrel to update skill '{}'?", in.name);
    proposal.workspace_path = existing_folder;
    rollback = "Apply another update or restore the previous files from source control / backups to roll back.";
  } else if (in.action == "update") {
    target = in.fork_name.value_or(std::string(in.name));
    proposal.skill = target;
    proposal.summary = fork_summary(*in.from_official, target, in.change_scope);
    question = fmt::format(
        "Allow Ostrel to fork official skill '{}' into user skill '{}' and apply the requested updates?",
        *in.from_official, target);
    proposal.source = "user";
    proposal.workspace_path = user_skill_folder(skills, target);
    rollback = forked;
  } else if (in.action == "enable") {
    lifecycle();
    proposal.summary = fmt::format("Enable {} skill '{}'. It will become available for loading again.", source, in.name);
    question = fmt::format("Allow Ostrel to enable skill '{}'?", in.name);
    proposal.risk_level = "low";
    rollback = "Disable the skill again later if needed.";
  } else if (in.action == "disable") {
    lifecycle();
    proposal.summary =
        fmt::format("Disable {} skill '{}'. Any loaded sessions using it will be unloaded.", source, in.name);
    question = fmt::format("Allow Ostrel to disable skill '{}'?", in.name);
    proposal.risk_level = "low";
    rollback = "Re-enable the skill later to restore availability.";
  } else {
    lifecycle();
    proposal.summary = fmt::format("Delete user skill '{}' and move it into Ostrel's skill trash.", in.name);
    question = fmt::format("Allow Ostrel to delete user skill '{}' and move it to trash?", in.name);
    proposal.source = "user";
    rollback = "Recover the skill from the Ostrel trash directory if you need to restore it.";
  }
  proposal.rollback = rollback;
  return {std::move(question), build_skill_mutation_proposal(proposal)};
}

SkillMutationApproval build_skill_package_install_approval(const skills::SkillManager& skills,
                                                           const skills::SkillPackagePreview& preview,
                                                           bool replace_existing,
                                                           const std::filesystem::path& source_path,
                                                           bool source_is_package, Json preview_payload) {
  const std::string_view kind = source_is_package ? "skill package" : "staged skill directory";
  const std::string& name = preview.effective_target_name;
  const std::string shown = infra::path_text(source_path);
  std::string summary = replace_existing
                            ? fmt::format("Install {} '{}' into user skill '{}' and replace the existing user skill.",
                                          kind, shown, name)
                            : fmt::format("Install {} '{}' into user skill '{}'.", kind, shown, name);
  Json proposal = build_skill_mutation_proposal(
      {.action = "install",
       .summary = std::move(summary),
       .skill = name,
       .source = "user",
       .workspace_path = user_skill_folder(skills, name),
       .risk_level = "medium",
       .rollback = replace_existing
                       ? "Restore the previous user skill backup if installation fails, or reinstall the prior package "
                         "later if needed."
                       : "Delete the installed user skill directory to roll back."});
  proposal[source_is_package ? "package_path" : "source_dir_path"] = shown;
  proposal["package_preview"] = std::move(preview_payload);
  proposal["install_source_kind"] = source_is_package ? "package" : "directory";
  if (replace_existing) proposal["replace_existing"] = true;
  std::string question =
      replace_existing
          ? fmt::format("Allow Ostrel to replace the existing user skill '{}' with this imported {}?", name,
                        source_is_package ? "package" : "directory")
          : fmt::format("Allow Ostrel to install this {} as user skill '{}'?", kind, name);
  return {std::move(question), std::move(proposal)};
}

std::expected<bool, std::string> authorize_skill_mutation(ChatApp& app, ChatManager& manager,
                                                          std::string_view request_id, std::string_view tool_call_id,
                                                          std::string_view action,
                                                          const SkillMutationApproval& approval) {
  return request_tool_mutation_approval(app, manager, request_id, fmt::format("{}::skills::{}", tool_call_id, action),
                                        "skills", approval.question, approval.proposal);
}

}  // namespace ostrel::chat
