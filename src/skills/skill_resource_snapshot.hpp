#pragma once
// The resources of one skill folder: SKILL.md, skill.manifest.json and every
// regular file below references, assets and scripts, each with its id, path
// reference, SHA-256, size, MIME type, the skills-tool calls that apply to it,
// its runnable-script facts and the use policy SKILL.md sets for it. Read
// from disk on every call; whatever cannot be read is left out (an unreadable
// file is listed with an empty hash); never fails, logs nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_resource_use_policies.hpp"

namespace ostrel::skills {

struct SkillResourceActionSnapshot {
  std::string tool = "skills";
  std::string action;
  std::string resource_id;
  std::optional<std::string> name;
  std::optional<std::string> script_id;  // run_script only

  bool operator==(const SkillResourceActionSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillResourceActionSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("tool", r.tool);
    f.required("action", r.action);
    f.required("resource_id", r.resource_id);
    f.optional("name", r.name);
    f.optional("script_id", r.script_id);
  }
};

struct SkillResourceActionsSnapshot {
  std::optional<SkillResourceActionSnapshot> read_resource;
  std::optional<SkillResourceActionSnapshot> materialize_resource;
  std::optional<SkillResourceActionSnapshot> run_script;

  bool operator==(const SkillResourceActionsSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillResourceActionsSnapshot"};
  static void describe(auto& f, auto& r) {
    f.optional("read_resource", r.read_resource);
    f.optional("materialize_resource", r.materialize_resource);
    f.optional("run_script", r.run_script);
  }
};

struct SkillResourceSnapshot {
  std::string resource_id;
  std::string kind;  // "skill_md", "manifest", "reference", "asset" or "script"
  std::string relative_path;
  std::string path_ref;
  std::string content_sha256;  // empty when the file could not be read
  std::uint64_t size_bytes = 0;
  std::string mime;
  std::optional<std::string> script_id;
  std::optional<std::string> runner;  // "node" or "python"
  SkillResourceActionsSnapshot actions;
  std::optional<SkillResourceUsePolicySnapshot> use_policy;

  bool operator==(const SkillResourceSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillResourceSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("resource_id", r.resource_id);
    f.required("kind", r.kind);
    f.required("relative_path", r.relative_path);
    f.required("path_ref", r.path_ref);
    f.required("content_sha256", r.content_sha256);
    f.required("size_bytes", r.size_bytes);
    f.required("mime", r.mime);
    f.optional("script_id", r.script_id);
    f.optional("runner", r.runner);
    f.required("actions", r.actions);
    f.optional("use_policy", r.use_policy);
  }
};

// The records of this file as compact JSON text (members in declaration
// order) and as a JSON value (members by name).
template <class Snapshot>
std::string snapshot_json_text(const Snapshot& snapshot) {
  return infra::json_dump(infra::write_json(snapshot));
}
template <class Snapshot>
infra::Json snapshot_json_value(const Snapshot& snapshot) {
  return infra::Json(infra::write_json(snapshot));
}

// SKILL.md, the manifest, then references, assets and scripts, each group in
// byte order of its paths. `root_ref` starts every `path_ref`
// ("@skillfs:<name>").
std::vector<SkillResourceSnapshot> collect_skill_resources_for_snapshot(std::string_view skill_name,
                                                                        const std::filesystem::path& skill_dir,
                                                                        std::string_view root_ref);

// "<skill>:<kind>:<path>" with the kind's folder ("references/", "assets/",
// "scripts/") dropped from the front of the path.
std::string skill_resource_id(std::string_view skill_name, std::string_view kind, std::string_view relative_path);

// 0 skill_md, 1 manifest, 2 reference, 3 asset, 4 script, 9 anything else.
unsigned kind_rank(std::string_view kind);

}  // namespace ostrel::skills
