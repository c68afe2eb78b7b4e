#pragma once
// The per-skill records of the registry pack for one loaded skill: its
// source and workspace handles with its runnable scripts, its state record,
// and its content (the SKILL.md text, the resource inventory and the texts of
// the resources read in the request). A skill's folder is looked up once per
// snapshot (`resolve_loaded_skill_source`) and its inventory shared by every
// record built from it. No builder fails: what cannot be had ends in the
// "unresolved" values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_resource_snapshot.hpp"

namespace ostrel::skills {

struct SkillDocMaterial {
  std::string content_state;  // "loaded", "source_readable" or "unresolved"
  std::string content_sha256;
  std::optional<std::string> content;
  std::uint64_t content_chars = 0;

  bool operator==(const SkillDocMaterial&) const = default;
};

struct SkillWorkspaceSnapshot {
  std::string state;  // "available" or "unresolved"
  std::optional<std::string> ref;

  bool operator==(const SkillWorkspaceSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillWorkspaceSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("state", r.state);
    f.optional("ref", r.ref);
  }
};

struct RunnableScriptSnapshot {
  std::string id;
  std::string script_ref;
  std::string runner;  // "node" or "python"
  std::string default_cwd_ref;

  bool operator==(const RunnableScriptSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "RunnableScriptSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("script_ref", r.script_ref);
    f.required("runner", r.runner);
    f.required("default_cwd_ref", r.default_cwd_ref);
  }
};

struct SkillActivationSnapshot {
  std::string name;
  std::string source = "session";
  std::string source_root_ref;
  std::string source_state;
  SkillWorkspaceSnapshot workspace;
  std::vector<RunnableScriptSnapshot> runnable_scripts;

  bool operator==(const SkillActivationSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillActivationSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source", r.source);
    f.required("source_root_ref", r.source_root_ref);
    f.required("source_state", r.source_state);
    f.required("workspace", r.workspace);
    f.optional("runnable_scripts", r.runnable_scripts);
  }
};

struct LoadedSkillRecordSnapshot {
  std::string name;
  std::string source_root_ref;
  std::string restore_ref;
  std::string source_state;
  std::string content_state;
  std::string content_sha256;
  std::uint64_t content_chars = 0;
  std::uint64_t resource_count = 0;

  bool operator==(const LoadedSkillRecordSnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "LoadedSkillRecordSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source_root_ref", r.source_root_ref);
    f.required("restore_ref", r.restore_ref);
    f.required("source_state", r.source_state);
    f.required("content_state", r.content_state);
    f.required("content_sha256", r.content_sha256);
    f.required("content_chars", r.content_chars);
    f.required("resource_count", r.resource_count);
  }
};

struct SkillResourceContextSnapshot {
  std::string resource_id;
  std::string kind;
  std::string relative_path;
  std::string projection = "full_text";
  std::string content_sha256;
  std::string content;
  std::uint64_t content_chars = 0;

  bool operator==(const SkillResourceContextSnapshot&) const = default;
};

// What the pack carries of a skill's content.
struct SkillContentPayload {
  std::string name;
  std::string source_root_ref;
  std::string restore_ref;
  std::string projection;
  std::string projection_reason;
  std::vector<SkillResourceSnapshot> resources;
  std::string content_state;
  std::string content_sha256;
  std::uint64_t content_chars = 0;
  std::optional<std::string> content;

  bool operator==(const SkillContentPayload&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillContentPayload"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source_root_ref", r.source_root_ref);
    f.required("restore_ref", r.restore_ref);
    f.required("projection", r.projection);
    f.required("projection_reason", r.projection_reason);
    f.optional("resources", r.resources);
    f.required("content_state", r.content_state);
    f.required("content_sha256", r.content_sha256);
    f.required("content_chars", r.content_chars);
    f.optional("content", r.content);
  }
};

struct SkillContentSnapshot {
  std::string name;
  std::string source_root_ref;
  std::string restore_ref;
  std::string projection;         // "skill_doc_full_text" or "unresolved"
  std::string projection_reason;  // "loaded_skill_record" or "skill_doc_unavailable"
  std::vector<SkillResourceSnapshot> resources;
  std::vector<SkillResourceContextSnapshot> resource_contexts;  // counted, never carried into the pack
  std::string content_state;
  std::string content_sha256;
  std::optional<std::string> content;
  std::uint64_t content_chars = 0;

  SkillContentPayload payload() const;
};

// A loaded skill as one snapshot sees it: its handles, its folder when the
// "@skillfs:" handle is registered, that folder's inventory, and its document.
struct LoadedSkillSource {
  std::string name;             // as the session holds it
  std::string source_root_ref;  // "@skillfs:" + the trimmed name
  std::optional<std::filesystem::path> folder;
  std::vector<SkillResourceSnapshot> inventory;  // empty without a folder
  SkillDocMaterial doc;

  bool available() const { return folder.has_value(); }
};

LoadedSkillSource resolve_loaded_skill_source(const runtime::SessionState& session, std::string_view name);

// The session's cached text ("loaded"), else SKILL.md of the folder when it is
// UTF-8 and the manifest reads ("source_readable"), else "unresolved".
SkillDocMaterial build_skill_doc_material(const runtime::SessionState& session, std::string_view name,
                                          const std::optional<std::filesystem::path>& skill_dir);

SkillWorkspaceSnapshot skill_workspace_snapshot(const runtime::SessionState& session, std::string_view name,
                                                bool source_available);
std::vector<RunnableScriptSnapshot> runnable_script_snapshots(std::string_view name,
                                                              const std::filesystem::path& skill_dir,
                                                              bool source_available);

SkillActivationSnapshot skill_activation_snapshot(const runtime::SessionState& session,
                                                  const LoadedSkillSource& source);
LoadedSkillRecordSnapshot loaded_skill_record_snapshot(const LoadedSkillSource& source);
// Resource contexts for the inventory's resources among `read_resource_ids`:
// the cached text while its hash still matches the file, else the file's
// UTF-8 text when it matches the inventory's hash; sorted by resource id.
SkillContentSnapshot build_skill_content_snapshot(const runtime::SessionState& session,
                                                  const LoadedSkillSource& source,
                                                  const std::set<std::string>& read_resource_ids);

}  // namespace ostrel::skills
