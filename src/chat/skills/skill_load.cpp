/*
 * Loads an installed skill into a session and builds the response the model reads. The name, the
 * skill's state and its manifest are checked first; then SKILL.md, the workspace folder and the
 * script provenance are made ready, and only after these succeed is the skill marked as loaded and
 * the session saved. The session object is changed in place throughout, with its document cache
 * sparing repeated reads of SKILL.md. Loading a skill again runs the same steps and differs mainly
 * in its wording and its flag.
 */
#include "chat/skills/skill_load.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "chat/chat_manager.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "skills/context_policy.hpp"
#include "skills/skill_load_response.hpp"
#include "skills/skill_registry_handles.hpp"
#include "skills/skill_resource_actions.hpp"
#include "skills/skill_script_run.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Milliseconds since the epoch; none when the time cannot be read or lies before it.
std::optional<runtime::Uint128> modified_millis(const fs::path& file) {
  // The error_code form keeps a missing or unreadable file from throwing; the caller then treats
  // the time as unknown and reads the document afresh.
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  // The file clock's epoch depends on the platform, so the time is converted to the system clock
  // before it is counted from 1970.
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // Checked before the cast below, since a negative count would wrap to a huge unsigned value.
  if (since_epoch.count() < 0) return std::nullopt;
  // Finer digits are cut, not rounded: 1500.9 ms after the epoch gives 1500.
  return static_cast<runtime::Uint128>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Lists the installed names in the map's sorted order so the model can pick a valid one, leaving
// out system capabilities, which a load would refuse anyway. Disabled skills do appear, and
// loading one answers with the hint to enable it.
std::string not_found_text(const std::map<std::string, skills::SkillInfo>& installed, std::string_view name) {
  std::vector<std::string> visible;
  for (const auto& [skill, info] : installed)
    if (!info.system_capability) visible.push_back(skill);
  return fmt::format("SKILL_NOT_FOUND: {}. Available: {}", name, fmt::join(visible, ", "));
}

}  // namespace

// Can be called again for a loaded skill, which refreshes its handles, provenance and content. An
// error may come after the document cache was already updated, but never after the skill was added
// to the loaded list.
std::expected<Json, std::string> load_skill_into_session(const skills::SkillManager& skills, ChatManager& manager,
                                                         std::string_view session_id, runtime::SessionState& session,
                                                         std::string_view skill_name) {
  const std::string name(skill_name);
  // Checked before anything else because the name later becomes a folder under the session
  // directory and part of the path handles.
  if (!skills::SkillManager::is_valid_skill_name(name))
    return std::unexpected("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  const auto installed = skills.discover_all_skills();
  const auto found = installed.find(name);
  if (found == installed.end()) return std::unexpected(not_found_text(installed, name));
  const skills::SkillInfo& skill = found->second;
  if (skill.system_capability)
    return std::unexpected(
        fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", name));
  if (skill.disabled)
    return std::unexpected(fmt::format("SKILL_DISABLED: '{}'. Use skills action='enable' to reactivate.", name));
  // Two levels: the outer value says whether reading worked, the inner one whether the skill has a
  // manifest at all. A read failure ends the load, while an absent manifest is fine and becomes
  // null in the response.
  auto manifest = skills.load_skill_manifest_for_name(name);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // Must be read before the name is inserted further down, or every load would report the skill as
  // already loaded.
  const bool already_loaded = session.skills.is_loaded(name);

  // SKILL.md is read and checked again only when its modification time changed.
  const auto modified = modified_millis(skill.path / "SKILL.md");
  std::string skill_md;
  // A hit needs a known time equal to the stored one. With a stored 1500 and a file now at 1500
  // the cached text is used; at 1501 it is read again. An unknown time never hits, even if the
  // stored one is unknown too.
  if (auto cached = session.skill_doc_cache.find(name);
      cached != session.skill_doc_cache.end() && modified && cached->second.modified_ms == modified) {
    skill_md = cached->second.content;
  } else {
    auto loaded = skills.load_skill(name);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    skill_md = std::move(*loaded);
    session.skill_doc_cache[name] = runtime::CachedSkillDoc{.modified_ms = modified, .content = skill_md};
  }

  if (auto made = infra::ensure_dir(session.session_dir / name); !made)
    return std::unexpected(fmt::format("Failed to create skill workspace: {}", made.error()));
  if (auto synced = skills::sync_loaded_skill_script_provenance(session, skill); !synced)
    return std::unexpected(std::move(synced.error()));
  if (!already_loaded)
    infra::log_args("INFO", "[skill] Created workspace for '{}' (session={})", name,
                    infra::hash_identifier(session_id));

  const std::string src = runtime::skill_named_path_handle(name);
  const std::string ws = runtime::skill_named_workspace_handle(name);
  // References and resources are not const because they are moved into the response at the end;
  // the names needed from the references are copied out before that.
  std::vector<Json> references = skills::collect_skill_asset_entries(name, skill.path, "references", src);
  const std::vector<Json> scripts = skills::collect_skill_asset_entries(name, skill.path, "scripts", src);
  std::vector<Json> resources = skills::collect_skill_resource_entries(name, skill.path, src);

  // The session's own id wins and the caller's is the fallback when it is empty; an untitled
  // session gives an empty name.
  skills::SkillLoadContentInputs content{.skill_name = name,
                                         .skill_md = skill_md,
                                         .user_skill = skill.is_user_skill(),
                                         .session_id = session.id.empty() ? session_id : std::string_view(session.id),
                                         .session_name = session.title ? std::string_view(*session.title) : "",
                                         .has_scripts = !scripts.empty()};
  // Entries without a string "name" are skipped, so the list of names can be shorter than the list
  // of references in the response.
  for (const Json& entry : references)
    if (entry.contains("name") && entry["name"].is_string()) content.reference_names.push_back(entry["name"]);
  // The skill itself is left out, which matters on a repeated load, when it is already in the
  // list.
  for (const std::string& other : session.skills.loaded_skills)
    if (other != name) content.other_loaded_skills.push_back(other);
  const std::string block = skills::build_skill_load_content_block(content);

  session.skills.loaded_skills.insert(name);
  const runtime::ContextPolicy policy = skills::parse_skill_context_policy_typed(skill_md);
  runtime::sync_session_path_handles(session);
  skills::register_loaded_skill_runtime_handles(session, name, skill.path);
  // Saved after the loaded list and both handle steps, so the stored session holds them together.
  runtime::update_session_state(*manager.sessions, std::string(session_id), session);

  const std::string message =
      fmt::format("Skill \"{}\" is {}. Use {} for source files and {} for this skill workspace.", name,
                  already_loaded ? "already loaded" : "loaded", src, ws);
  Json response = skills::build_skills_load_response(
      name, skill.is_user_skill() ? "user" : "official", block, src, std::move(references), scripts,
      std::move(resources), Json(infra::write_json(policy)), already_loaded, message);
  // The manifest key is added only to an object response, and is null for a skill without one, so
  // readers can tell "no manifest" from a missing key.
  if (response.is_object())
    response["skill_manifest"] = *manifest ? Json(skills::skill_manifest_runtime_summary(**manifest)) : Json(nullptr);
  return response;
}

// Works on its own copy of the stored session; the changes get back to the store through the save
// inside the load, so a load that fails before that point leaves the stored session as it was.
std::expected<Json, std::string> skill_load_command(const skills::SkillManager& skills, ChatManager& manager,
                                                    const std::string& session_id, std::string_view canonical_name) {
  // The copy is taken under the session lock, which is released before the load.
  auto session = runtime::find_session_state(*manager.sessions, session_id);
  if (!session) return std::unexpected(fmt::format("SESSION_NOT_FOUND: '{}'", session_id));
  return load_skill_into_session(skills, manager, session_id, *session, canonical_name);
}

}  // namespace ostrel::chat
