#include "skills/registry_snapshot.hpp"

namespace ostrel::skills {

infra::Json registry_payload_json(const RegistryPayload& payload) {
  infra::Json json{{"schema_version", "registry_v1"},
                   {"loaded_skills", payload.loaded_skills},
                   {"mounted_folders", payload.mounted_folders}};
  if (payload.active_skill) json["active_skill"] = *payload.active_skill;
  return json;
}

RegistryPayload RegistrySnapshot::payload() const {
  return {.loaded_skills = loaded_skills, .active_skill = active_skill, .mounted_folders = mounted_folders};
}

RegistrySnapshot build_registry_snapshot_for_request(const runtime::SessionState& session, bool include_loaded,
                                                     const std::vector<llm::AnthropicMessage>&, std::string_view) {
  RegistrySnapshot snapshot;
  if (include_loaded) {
    snapshot.loaded_skills = session.skills.to_vec();
    snapshot.active_skill = session.skills.active_skill;
  }
  for (const runtime::SessionFolderMount& mount : session.folder_mounts) snapshot.mounted_folders.push_back(mount.label);
  return snapshot;
}

}  // namespace ostrel::skills
