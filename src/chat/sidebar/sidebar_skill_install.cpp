/*
 * Installs a package, brings the live sessions in line with it and then prepares the skill's
 * Python runtime where the manifest asks for one. The order matters: the name, the context policy
 * and the manifest are all read from the skill as installed, so none of them can be fetched
 * earlier. Runtime problems become a "failed" outcome in the answer, not an error of the command.
 */
#include "chat/sidebar/sidebar_skill_install.hpp"

#include <vector>

#include "chat/sidebar/sidebar_skill_actions.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/skill_runtime.hpp"
#include "runtime/runtime_manager/skill_sync.hpp"
#include "skills/context_policy.hpp"
#include "skills/skill_load_response.hpp"

namespace ostrel::chat {
namespace {

// The three keys shared by the outcomes. The callers add their own keys afterwards, so these stay
// in front in the ordered object.
infra::OrderedJson outcome(std::string_view status, std::string_view mode, const infra::OrderedJson& summary) {
  return infra::OrderedJson{{"status", status}, {"mode", mode}, {"manifest", summary}};
}

}  // namespace

std::optional<infra::OrderedJson> sync_runtime_after_sidebar_install(
    std::string_view skill_name, const std::optional<skills::SkillManifestDocument>& manifest) {
  if (!manifest) return std::nullopt;
  const infra::OrderedJson summary = skills::skill_manifest_runtime_summary(*manifest);
  const auto& declared = manifest->runtime;
  // An absent version and a blank one are treated alike: "  " trims to nothing and the managed
  // version takes its place.
  std::string python_version(declared.python_version ? infra::trim_whitespace(*declared.python_version) : "");
  if (python_version.empty()) python_version = runtime::managed_python_version();
  std::vector<std::string> dependencies;
  for (const auto& line : declared.dependencies) {
    std::string trimmed(infra::trim_whitespace(line));
    // Blank lines are dropped so that they do not reach the runtime calls as dependencies. The
    // same cleaned list goes to the status, plan and apply calls, which must all judge the same
    // request.
    if (!trimmed.empty()) dependencies.push_back(std::move(trimmed));
  }
  // Returns before any runtime call, so a skill that uses the workspace environment costs no
  // preparation at install time.
  if (!declared.isolated_env) {
    auto deferred = outcome("deferred", "workspace", summary);
    deferred["reason"] = "session_runtime_prepared_on_first_use";
    return deferred;
  }
  auto failed = [&](std::string error) {
    auto result = outcome("failed", "isolated", summary);
    result["error"] = std::move(error);
    return result;
  };
  // Asked for only to report a missing data folder under its own error before the runtime is
  // examined; the path is not used here.
  if (auto root = infra::user_data_root_dir(); !root) return failed(root.error());
  auto status = runtime::skill_status(skill_name, python_version, dependencies);
  if (!status) return failed(status.error());
  if (status->up_to_date) {
    auto ready = outcome("ready", "isolated", summary);
    ready["skill_runtime"] = status->to_json();
    return ready;
  }
  // Made before the changes are applied, so that the answer can show what was intended whether or
  // not applying succeeds.
  auto plan = runtime::plan_skill_sync(skill_name, python_version, dependencies);
  if (!plan) return failed(plan.error());
  auto receipt = runtime::apply_skill_sync(skill_name, python_version, dependencies);
  // Does not go through `failed`, because here a plan exists and belongs in the answer next to the
  // error.
  if (!receipt) {
    auto result = outcome("failed", "isolated", summary);
    result["plan"] = plan->to_json();
    result["error"] = receipt.error();
    return result;
  }
  auto applied = outcome("applied", "isolated", summary);
  applied["plan"] = plan->to_json();
  applied["receipt"] = receipt->to_json();
  return applied;
}

std::expected<SidebarInstalledSkillPackage, std::string> skill_install_package_impl(
    const skills::SkillService& service, ChatManager& manager, const SidebarInstallSkillPackageRequest& request) {
  std::string package_path(infra::trim_whitespace(request.package_path));
  if (package_path.empty()) return std::unexpected(std::string("package path must not be empty"));
  auto installed = service.install_package(package_path, request.target_name, request.replace_existing);
  if (!installed) return std::unexpected(std::move(installed.error()));
  // The name the service reports, not the requested target name. It is copied because `installed`
  // is moved into the result below while the name is still needed after that.
  const std::string name = installed->skill;

  std::optional<runtime::ContextPolicy> policy;
  // If the text cannot be read the policy stays empty: the sessions still drop their cached
  // content but keep their present context policy.
  if (auto markdown = service.load_skill_markdown(name); markdown)
    policy = skills::parse_skill_context_policy_typed(*markdown);
  refresh_skill_across_sessions(manager, name, policy);

  // The package is already installed and the sessions refreshed at this point; an error returned
  // here undoes neither.
  auto skill_manager = service.manager_clone();
  if (!skill_manager) return std::unexpected(std::move(skill_manager.error()));
  std::optional<skills::SkillManifestDocument> manifest;
  // A manifest that fails to load is treated like an absent one, which leaves `runtime_sync` null.
  if (auto loaded = skill_manager->load_skill_manifest_for_name(name); loaded) manifest = std::move(*loaded);

  SidebarInstalledSkillPackage result{.installed = std::move(*installed), .runtime_sync = std::nullopt};
  result.runtime_sync = sync_runtime_after_sidebar_install(name, manifest);
  return result;
}

}  // namespace ostrel::chat
