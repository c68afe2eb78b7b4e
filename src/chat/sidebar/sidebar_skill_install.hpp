#pragma once
// The sidebar's install of a package the user picked: the skill service
// installs it, every live session drops the skill's cached content (and takes
// its context policy where it is loaded), and a skill whose manifest asks for
// an isolated environment gets that runtime prepared before the answer. A
// failed runtime sync is reported inside the answer; the install stands.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"
#include "infra/records/record.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_package_install.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

// The `request` of `skill_install_package` (snake-case keys; others ignored).
struct SidebarInstallSkillPackageRequest {
  std::string package_path;
  std::optional<std::string> target_name;
  bool replace_existing = false;

  static constexpr infra::RecordForm form{.name = "SidebarInstallSkillPackageRequest"};
  static void describe(auto& f, auto& r) {
    f.required("package_path", r.package_path);
    f.optional("target_name", r.target_name);
    f.defaulted("replace_existing", r.replace_existing);
  }
};

// The installed package's keys, then `runtime_sync` (null when none).
struct SidebarInstalledSkillPackage {
  skills::InstalledSkillPackage installed;
  std::optional<infra::OrderedJson> runtime_sync;  // none without a readable manifest

  static constexpr infra::RecordForm form{.name = "SidebarInstalledSkillPackage"};
  static void describe(auto& f, auto& r) {
    f.required("preview", r.installed.preview);
    f.required("skill", r.installed.skill);
    f.required("source", r.installed.source);
    f.required("status", r.installed.status);
    f.required("path", r.installed.path);
    f.required("replaced_existing", r.installed.replaced_existing);
    f.nullable("runtime_sync", r.runtime_sync);
  }
};

std::expected<SidebarInstalledSkillPackage, std::string> skill_install_package_impl(
    const skills::SkillService& service, ChatManager& manager, const SidebarInstallSkillPackageRequest& request);

// The outcome of preparing the skill's runtime, or none without a manifest:
// "deferred" (workspace), "ready", "applied" or "failed" (isolated), each
// with the manifest's runtime summary. Never fails.
std::optional<infra::OrderedJson> sync_runtime_after_sidebar_install(
    std::string_view skill_name, const std::optional<skills::SkillManifestDocument>& manifest);

}  // namespace ostrel::chat
