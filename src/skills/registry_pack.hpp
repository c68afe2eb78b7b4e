#pragma once
// The registry pack ("registry_v1"): the loaded skills with their sources,
// workspaces, scripts, documents and resources, the skills the turn is
// about, the context policy, the mounted folders and the handle roots. Each
// record has two writers from its one description (`snapshot_json_text`:
// compact text, members in declaration order; `snapshot_json_value`: a JSON
// value, members by name). Absent optionals and empty marked lists are left
// out; `current_epoch_id` is always written, null when the session has none.
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/registry_selection.hpp"
#include "skills/skill_content_snapshot.hpp"

namespace ostrel::skills {

struct SkillGraphSnapshot {
  std::vector<SkillActivationSnapshot> loaded;

  bool operator==(const SkillGraphSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillGraphSnapshot"};
  static void describe(auto& f, auto& r) { f.required("loaded", r.loaded); }
};

struct LoadedSkillRecordsSnapshot {
  std::vector<LoadedSkillRecordSnapshot> entries;

  bool operator==(const LoadedSkillRecordsSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "LoadedSkillRecordsSnapshot"};
  static void describe(auto& f, auto& r) { f.required("entries", r.entries); }
};

struct TurnSkillSelectionSnapshot {
  std::vector<TurnSkillSelectionEntrySnapshot> selected;  // by name

  bool operator==(const TurnSkillSelectionSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "TurnSkillSelectionSnapshot"};
  static void describe(auto& f, auto& r) { f.required("selected", r.selected); }
};

struct StepSkillDocProjectionSnapshot {
  std::string name;
  std::string projection;
  std::string reason;

  bool operator==(const StepSkillDocProjectionSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "StepSkillDocProjectionSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("projection", r.projection);
    f.required("reason", r.reason);
  }
};

struct OmittedLoadedSkillSnapshot {
  std::string name;
  std::string restore_ref;
  std::string projection;
  std::string reason;

  bool operator==(const OmittedLoadedSkillSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "OmittedLoadedSkillSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("restore_ref", r.restore_ref);
    f.required("projection", r.projection);
    f.required("reason", r.reason);
  }
};

struct StepSkillProjectionSnapshot {
  std::vector<StepSkillDocProjectionSnapshot> projected_skill_docs;
  std::vector<OmittedLoadedSkillSnapshot> omitted_loaded_skills;

  bool operator==(const StepSkillProjectionSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "StepSkillProjectionSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("projected_skill_docs", r.projected_skill_docs);
    f.required("omitted_loaded_skills", r.omitted_loaded_skills);
  }
};

struct ContextPolicySnapshot {
  std::uint64_t retrieval_topk = 0;
  std::uint64_t dialogue_horizon_turns = 0;
  std::string evidence_mode;
  std::string search_metrics_visibility;

  bool operator==(const ContextPolicySnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "ContextPolicySnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("retrieval_topk", r.retrieval_topk);
    f.required("dialogue_horizon_turns", r.dialogue_horizon_turns);
    f.required("evidence_mode", r.evidence_mode);
    f.required("search_metrics_visibility", r.search_metrics_visibility);
  }
};

struct WorkingFolderSnapshot {
  std::string mount_id;
  std::string label;
  std::optional<std::string> root_path;  // absent when paths are withheld
  bool writable = false;

  bool operator==(const WorkingFolderSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "WorkingFolderSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("mount_id", r.mount_id);
    f.required("label", r.label);
    f.optional("root_path", r.root_path);
    f.required("writable", r.writable);
  }
};

struct HandleRootSnapshot {
  std::string handle;
  std::string kind;  // "session", "skill_workspace", "skill" or "mounted_folder"
  std::optional<std::string> path;  // absent when paths are withheld
  std::string recoverability;       // "durable_path" or "hot_handle"

  bool operator==(const HandleRootSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "HandleRootSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("handle", r.handle);
    f.required("kind", r.kind);
    f.optional("path", r.path);
    f.required("recoverability", r.recoverability);
  }
};

struct SkillContentRegistryPayload {
  std::vector<SkillContentPayload> entries;

  bool operator==(const SkillContentRegistryPayload&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillContentRegistryPayload"};
  static void describe(auto& f, auto& r) { f.required("entries", r.entries); }
};

struct RegistryPayload {
  std::string mode = "registry_v1";
  std::optional<std::string> current_epoch_id;
  SkillGraphSnapshot skill_graph;
  LoadedSkillRecordsSnapshot loaded_skill_records;
  TurnSkillSelectionSnapshot turn_skill_selection;
  StepSkillProjectionSnapshot step_skill_projection;
  ContextPolicySnapshot context_policy;
  std::vector<WorkingFolderSnapshot> working_folders;
  std::vector<HandleRootSnapshot> handle_roots;
  SkillContentRegistryPayload skill_content_registry;

  bool operator==(const RegistryPayload&) const = default;

  static constexpr infra::RecordForm form{.name = "RegistryPayload"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.nullable("current_epoch_id", r.current_epoch_id);
    f.required("skill_graph", r.skill_graph);
    f.required("loaded_skill_records", r.loaded_skill_records);
    f.required("turn_skill_selection", r.turn_skill_selection);
    f.required("step_skill_projection", r.step_skill_projection);
    f.required("context_policy", r.context_policy);
    f.required("working_folders", r.working_folders);
    f.required("handle_roots", r.handle_roots);
    f.required("skill_content_registry", r.skill_content_registry);
  }
};

}  // namespace ostrel::skills
