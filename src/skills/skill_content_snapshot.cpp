/*
 * Gathers what a loaded skill looks like to the registry: folder, resource inventory, document
 * text, workspace and runnable scripts. A skill is resolved once into a source, and the record,
 * activation and content builders read that source instead of looking the folder up again. Texts
 * are taken from the session's caches first and from the folder, through its manifest, second.
 * What can't be found or read shows up as an "unresolved" state or a left-out resource text, not
 * as an error.
 */
#include "skills/skill_content_snapshot.hpp"

#include <algorithm>

#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/skill_script_ids.hpp"
#include "skills/skill_content_store.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Used for building refs only; the name fields keep the name as given, so " pdf " yields
// "@skillfs:pdf" while the record still says " pdf ".
std::string trimmed_skill_name(std::string_view name) { return std::string(infra::trim_whitespace(name)); }

SkillDocMaterial doc_material_of(std::string text, std::string state) {
  SkillDocMaterial doc;
  doc.content_state = std::move(state);
  // Hash and count are taken before the text is moved away, as a moved-from string can't be relied
  // on to hold it.
  doc.content_sha256 = infra::sha256_hex(text);
  doc.content_chars = infra::utf8_char_count(text);
  doc.content = std::move(text);
  return doc;
}

// The resource's text while it still matches what the inventory hashed.
std::optional<SkillResourceContextSnapshot> resource_context(const runtime::SessionState& session,
                                                             const fs::path& skill_dir,
                                                             const SkillResourceSnapshot& resource) {
  SkillResourceContextSnapshot context{.resource_id = resource.resource_id,
                                       .kind = resource.kind,
                                       .relative_path = resource.relative_path};
  auto cached = session.skill_resource_content_cache.find(resource.resource_id);
  // An inventory entry without a hash accepts the cached text as it is; otherwise the hashes must
  // agree. A stale cached text isn't the end: the file on disk is tried next.
  if (cached != session.skill_resource_content_cache.end() &&
      (resource.content_sha256.empty() || resource.content_sha256 == cached->second.content_sha256)) {
    context.content_sha256 = cached->second.content_sha256;
    context.content = cached->second.content;
    context.content_chars = cached->second.content_chars;
    return context;
  }
  auto manifest = SkillContentStore::read_manifest(skill_dir);
  if (!manifest) return std::nullopt;
  auto bytes = SkillContentStore::read_file(skill_dir, *manifest, resource.relative_path);
  // Bytes that aren't valid UTF-8 are dropped rather than carried into the snapshot as text.
  if (!bytes || !infra::is_valid_utf8(*bytes)) return std::nullopt;
  context.content_sha256 = infra::sha256_hex(*bytes);
  // The file may have changed since the inventory was made, and pairing new text with the old
  // entry would mislabel it. An entry with no hash takes the text with the hash computed here.
  if (!resource.content_sha256.empty() && resource.content_sha256 != context.content_sha256) return std::nullopt;
  context.content_chars = infra::utf8_char_count(*bytes);
  context.content = std::move(*bytes);
  return context;
}

}  // namespace

SkillContentPayload SkillContentSnapshot::payload() const {
  return {.name = name,
          .source_root_ref = source_root_ref,
          .restore_ref = restore_ref,
          .projection = projection,
          .projection_reason = projection_reason,
          .resources = resources,
          .content_state = content_state,
          .content_sha256 = content_sha256,
          .content_chars = content_chars,
          .content = content};
}

LoadedSkillSource resolve_loaded_skill_source(const runtime::SessionState& session, std::string_view name) {
  LoadedSkillSource source{.name = std::string(name), .source_root_ref = "@skillfs:" + trimmed_skill_name(name)};
  // Without a registered handle the folder stays unset and the inventory empty, yet the document
  // may still come from the session's cache.
  if (auto handle = session.path_handles.find(source.source_root_ref); handle != session.path_handles.end()) {
    source.folder = handle->second.resolved_path;
    source.inventory = collect_skill_resources_for_snapshot(name, *source.folder, source.source_root_ref);
  }
  source.doc = build_skill_doc_material(session, name, source.folder);
  return source;
}

SkillDocMaterial build_skill_doc_material(const runtime::SessionState& session, std::string_view name,
                                          const std::optional<fs::path>& skill_dir) {
  // The cached document wins over the one on disk, even if the file has changed since; the state
  // tells which was used, "loaded" or "source_readable".
  if (auto cached = session.skill_doc_cache.find(std::string(name)); cached != session.skill_doc_cache.end())
    return doc_material_of(cached->second.content, "loaded");
  if (skill_dir) {
    if (auto manifest = SkillContentStore::read_manifest(*skill_dir)) {
      auto bytes = SkillContentStore::read_file(*skill_dir, *manifest, "SKILL.md");
      if (bytes && infra::is_valid_utf8(*bytes)) return doc_material_of(std::move(*bytes), "source_readable");
    }
  }
  // Content stays without a value, which the content snapshot tells apart from an empty document.
  return {.content_state = "unresolved"};
}

SkillWorkspaceSnapshot skill_workspace_snapshot(const runtime::SessionState& session, std::string_view name,
                                                bool source_available) {
  if (!source_available) return {.state = "unresolved"};
  std::string ref = "@skillws:" + trimmed_skill_name(name);
  // Looked up before the ref is moved into the result. An unregistered workspace still reports its
  // ref, while an unavailable source gives none.
  bool registered = session.path_handles.contains(ref);
  return {.state = registered ? "available" : "unresolved", .ref = std::move(ref)};
}

std::vector<RunnableScriptSnapshot> runnable_script_snapshots(std::string_view name, const fs::path& skill_dir,
                                                              bool source_available) {
  std::vector<RunnableScriptSnapshot> scripts;
  if (!source_available) return scripts;
  const std::string trimmed = trimmed_skill_name(name);
  // For a skill pdf, a script at scripts/a.py gets the ref "@skillfs:pdf/scripts/a.py" and the
  // default working directory "@skillws:pdf".
  for (const auto& script : runtime::collect_runnable_skill_scripts(skill_dir))
    scripts.push_back({.id = script.id,
                       .script_ref = "@skillfs:" + trimmed + "/" + script.relative_path,
                       .runner = std::string(runtime::skill_script_runner_name(script.runner)),
                       .default_cwd_ref = "@skillws:" + trimmed});
  return scripts;
}

SkillActivationSnapshot skill_activation_snapshot(const runtime::SessionState& session,
                                                  const LoadedSkillSource& source) {
  SkillActivationSnapshot activation{.name = source.name,
                                     .source_root_ref = source.source_root_ref,
                                     .source_state = source.available() ? "available" : "unresolved",
                                     .workspace = skill_workspace_snapshot(session, source.name, source.available())};
  // The check guards the dereference; without a folder the script list stays empty.
  if (source.folder) activation.runnable_scripts = runnable_script_snapshots(source.name, *source.folder, true);
  return activation;
}

LoadedSkillRecordSnapshot loaded_skill_record_snapshot(const LoadedSkillSource& source) {
  return {.name = source.name,
          .source_root_ref = source.source_root_ref,
          .restore_ref = source.source_root_ref + "/SKILL.md",
          .source_state = source.available() ? "available" : "unresolved",
          .content_state = source.doc.content_state,
          .content_sha256 = source.doc.content_sha256,
          .content_chars = source.doc.content_chars,
          .resource_count = source.inventory.size()};
}

SkillContentSnapshot build_skill_content_snapshot(const runtime::SessionState& session,
                                                  const LoadedSkillSource& source,
                                                  const std::set<std::string>& read_resource_ids) {
  // Asks whether there is a value, not whether it is empty, so an empty SKILL.md still counts as
  // full text.
  const bool has_text = source.doc.content.has_value();
  SkillContentSnapshot snapshot{.name = source.name,
                                .source_root_ref = source.source_root_ref,
                                .restore_ref = source.source_root_ref + "/SKILL.md",
                                .projection = has_text ? "skill_doc_full_text" : "unresolved",
                                .projection_reason = has_text ? "loaded_skill_record" : "skill_doc_unavailable",
                                .content_state = source.doc.content_state,
                                .content_sha256 = source.doc.content_sha256,
                                .content = source.doc.content,
                                .content_chars = source.doc.content_chars};
  // A skill known only from the cache returns here with its document but no resources or resource
  // texts.
  if (!source.folder) return snapshot;
  snapshot.resources = source.inventory;
  for (const auto& resource : snapshot.resources) {
    if (!read_resource_ids.contains(resource.resource_id)) continue;
    // A text that can't be had is skipped, while the resource itself stays listed in resources.
    if (auto context = resource_context(session, *source.folder, resource))
      snapshot.resource_contexts.push_back(std::move(*context));
  }
  std::ranges::stable_sort(snapshot.resource_contexts, {}, &SkillResourceContextSnapshot::resource_id);
  return snapshot;
}

}  // namespace ostrel::skills
