/*
 * Brings the session's skill handles back in step with the installed skills, working from the
 * names the session holds as loaded. A name that passes the checks has its handle registered
 * again; any other loses the handle and its metadata, and the report lists both outcomes.
 */
#include "skills/skill_registry_handles.hpp"

#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::skills {

void register_loaded_skill_runtime_handles(runtime::SessionState& state, std::string_view skill_name,
                                           const std::filesystem::path& skill_dir) {
  runtime::register_path_handle(state, runtime::skill_named_path_handle(infra::trim_whitespace(skill_name)),
                                {skill_dir, runtime::PathHandleKind::skill, true, false, false});
}

SkillHandleReconciliation reconcile_registry_handles(const SkillManager& skills, runtime::SessionState& state) {
  return reconcile_registry_handles(skills.discover_all_skills(), state);
}

SkillHandleReconciliation reconcile_registry_handles(const std::map<std::string, SkillInfo>& installed,
                                                     runtime::SessionState& state) {
  SkillHandleReconciliation report;
  const std::set<std::string> loaded = state.skills.loaded_skills;  // registration may touch the session
  for (const auto& name : loaded) {
    // Only the token is trimmed; the lookup below uses the stored name as it stands.
    std::string handle = "@skillfs:" + std::string(infra::trim_whitespace(name));
    auto found = installed.find(name);
    // The end test must come first because the later terms dereference the iterator. The manifest
    // is loaded last, only for skills that passed the flag tests.
    bool resolved = found != installed.end() && !found->second.disabled && !found->second.system_capability &&
                    SkillManager::load_skill_manifest_from_dir_with_name(found->second.path, name).has_value();
    if (!resolved) {
      runtime::remove_path_handle_and_metadata(state, handle);
      report.unresolved_skills.push_back(name);
      continue;
    }
    register_loaded_skill_runtime_handles(state, name, found->second.path);
    report.registered_handles.push_back(std::move(handle));
  }
  return report;
}

}  // namespace ostrel::skills
