/*
 * Turns a resource id into a checked file of a loaded skill, then either returns its text or
 * copies an asset to a destination handle. Both actions start with the same resolver, which tests
 * the id, the session's loaded set, the path and the installed skill in that order and changes no
 * session state. The content cache and the read or materialized marks are written only once the
 * file work has succeeded, so a failed call adds neither. The inventory function stands apart and
 * turns snapshot records into JSON.
 */
#include "skills/skill_resource_actions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/skill_session_state.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_path_policy.hpp"
#include "skills/skill_resource_snapshot.hpp"

namespace ostrel::skills {

namespace {

namespace fs = std::filesystem;
using infra::Json;

// Pieces of an id before any check; an empty field means the piece was missing or blank, which the
// resolver turns into an error.
struct ResourceIdParts {
  std::string skill;
  std::string kind;
  std::string path;
};

// Split at the first two ':' (the path keeps any further one), each part trimmed.
ResourceIdParts split_resource_id_parts(std::string_view id) {
  id = infra::trim_whitespace(id);
  ResourceIdParts parts;
  const std::size_t first = id.find(':');
  // Without a colon, substr takes the whole text, so "pdf" gives the skill "pdf" with kind and
  // path left empty.
  parts.skill = std::string(infra::trim_whitespace(id.substr(0, first)));
  if (first == std::string_view::npos) return parts;
  const std::string_view rest = id.substr(first + 1);
  const std::size_t second = rest.find(':');
  parts.kind = std::string(infra::trim_whitespace(rest.substr(0, second)));
  // For example "pdf: asset :img:a.png" splits into "pdf", "asset" and "img:a.png".
  if (second != std::string_view::npos) parts.path = std::string(infra::trim_whitespace(rest.substr(second + 1)));
  return parts;
}

std::string not_found_message(const std::map<std::string, SkillInfo>& installed, std::string_view name) {
  std::vector<std::string> available;
  // System capabilities are left out of the suggestions because the resolver refuses them anyway.
  for (const auto& [skill, info] : installed)
    if (!info.system_capability) available.push_back(skill);
  std::ranges::sort(available);
  return fmt::format("SKILL_NOT_FOUND: {}. Available: {}", name, fmt::join(available, ", "));
}

// Case is ignored, so "NOTES.MD" counts, but a file named just ".md" has no extension in
// std::filesystem terms and does not.
bool has_md_extension(std::string_view relative_path) {
  return infra::ascii_lowercase(fs::path(relative_path).extension().string()) == ".md";
}

}  // namespace

// Text and session checks come before skill discovery and the file test, so a malformed id or an
// unloaded skill is refused without looking at the installed skills. Success describes the file at
// that moment; the actions still read it themselves and must handle a failure then.
std::expected<ResolvedSkillResource, std::string> resolve_loaded_skill_resource_path(
    const SkillManager& skills, const runtime::SessionState& session, std::string_view resource_id) {
  ResourceIdParts parts = split_resource_id_parts(resource_id);
  if (parts.skill.empty()) return std::unexpected("SKILL_RESOURCE_ID_REQUIRED: resource_id is required");
  if (parts.kind.empty() || parts.path.empty())
    return std::unexpected("SKILL_RESOURCE_ID_INVALID: expected <skill>:<kind>:<path>");
  if (!is_valid_skill_name(parts.skill))
    return std::unexpected("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  if (!session.skills.is_loaded(parts.skill))
    return std::unexpected(fmt::format(
        "SKILL_NOT_LOADED: read_resource requires skill '{}' to be loaded with skills.load first", parts.skill));

  // Leading slashes are dropped, so "/a.png" reads as "a.png", and a suffix of slashes alone
  // becomes empty and is refused.
  std::string_view suffix = infra::trim_whitespace(parts.path);
  while (suffix.starts_with('/')) suffix.remove_prefix(1);
  if (suffix.empty()) return std::unexpected("SKILL_RESOURCE_ID_INVALID: resource_id suffix is required");
  std::vector<std::string_view> segments;
  // A missing slash makes find return npos, which min clamps to the size; start then becomes size
  // + 1 and ends the loop after the last segment. Empty and "." segments are skipped, so
  // "img//./a.png" is rebuilt as "img/a.png".
  for (std::size_t start = 0; start <= suffix.size();) {
    const std::size_t end = std::min(suffix.find('/', start), suffix.size());
    const std::string_view segment = suffix.substr(start, end - start);
    // Parent steps are refused rather than folded away. Only a whole segment counts, so a name
    // such as "a..b" passes.
    if (segment == "..")
      return std::unexpected("SKILL_RESOURCE_ID_INVALID: resource_id suffix must not contain traversal");
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    start = end + 1;
  }
  // A suffix of "." leaves no segments; for an asset the path is then "assets/", which the
  // regular-file test rejects at the latest.
  const std::string rebuilt = fmt::format("{}", fmt::join(segments, "/"));

  // The kind chooses the folder, so "pdf:asset:img/a.png" leads to "assets/img/a.png". The two
  // single-file kinds take no prefix and accept one exact, case-sensitive name.
  std::string relative_path;
  if (parts.kind == "reference") relative_path = "references/" + rebuilt;
  else if (parts.kind == "script") relative_path = "scripts/" + rebuilt;
  else if (parts.kind == "asset") relative_path = "assets/" + rebuilt;
  else if (parts.kind == "skill_md") {
    if (rebuilt != "SKILL.md")
      return std::unexpected("SKILL_RESOURCE_ID_INVALID: skill_md resource suffix must be 'SKILL.md'");
    relative_path = rebuilt;
  } else if (parts.kind == "manifest") {
    if (rebuilt != "skill.manifest.json")
      return std::unexpected("SKILL_RESOURCE_ID_INVALID: manifest resource suffix must be 'skill.manifest.json'");
    relative_path = rebuilt;
  } else {
    return std::unexpected(fmt::format("SKILL_RESOURCE_KIND_INVALID: unsupported resource kind '{}'", parts.kind));
  }
  // The policy sees the rebuilt path, the same one that is opened later, not the text the caller
  // sent.
  if (auto allowed = validate_skill_relative_path_access(relative_path, SkillPathAccessMode::FileRead); !allowed)
    return std::unexpected(std::move(allowed.error()));

  // The id is formed again from the cleaned path, so that different spellings of one resource
  // share a cache entry and a mark.
  ResolvedSkillResource resolved{.skill_name = parts.skill,
                                 .kind = parts.kind,
                                 .resource_id = skill_resource_id(parts.skill, parts.kind, relative_path),
                                 .relative_path = relative_path,
                                 .path_ref = "@skillfs:" + parts.skill + "/" + relative_path};

  // Being loaded in the session does not prove the skill is still there or enabled, so its
  // installed state is tested too.
  const std::map<std::string, SkillInfo> installed = skills.discover_all_skills();
  const auto found = installed.find(parts.skill);
  if (found == installed.end()) return std::unexpected(not_found_message(installed, parts.skill));
  if (found->second.system_capability)
    return std::unexpected(fmt::format(
        "SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", parts.skill));
  if (found->second.disabled)
    return std::unexpected(fmt::format("SKILL_DISABLED: '{}'. Use skills action='enable' to reactivate.", parts.skill));
  resolved.absolute_path = found->second.path / relative_path;
  // With an error code the test does not throw; a path that cannot be examined counts as not
  // regular and is reported as missing.
  std::error_code error;
  if (!fs::is_regular_file(resolved.absolute_path, error))
    return std::unexpected(fmt::format("SKILL_RESOURCE_NOT_FOUND: '{}' resolved to missing bundled resource '{}'",
                                       resolved.resource_id, infra::path_text(resolved.absolute_path)));
  return resolved;
}

std::expected<Json, std::string> run_skills_read_resource_action(const SkillManager& skills,
                                                                  runtime::SessionState& session,
                                                                  std::string_view resource_id) {
  auto resolved = resolve_loaded_skill_resource_path(skills, session, resource_id);
  if (!resolved) return std::unexpected(resolved.error());
  const ResolvedSkillResource& resource = *resolved;
  // The lambda gathers every read failure into one result, so that all of them leave under the
  // same error code. The skill is looked up again here, and one that vanished since resolution
  // ends as such a failure.
  auto text = [&]() -> std::expected<std::string, std::string> {
    const std::optional<SkillInfo> skill = skills.get_skill_info(resource.skill_name);
    if (!skill) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", resource.skill_name));
    auto manifest = SkillManager::load_skill_manifest_from_dir_with_name(skill->path, resource.skill_name);
    if (!manifest) return std::unexpected(manifest.error());
    auto bytes = SkillContentStore::read_file(skill->path, *manifest, resource.relative_path);
    if (!bytes) return std::unexpected(bytes.error());
    // Invalid bytes are turned away before they can reach the cache or the JSON result.
    if (!infra::is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
    return std::move(*bytes);
  }();
  if (!text)
    return std::unexpected(fmt::format("SKILL_RESOURCE_READ_FAILED: failed to read '{}' as UTF-8 text: {}",
                                       infra::path_text(resource.absolute_path), text.error()));

  const std::string sha256 = infra::sha256_hex(*text);
  const std::uint64_t chars = infra::utf8_char_count(*text);
  // The cache takes a copy, and the hash and count are already taken, because the text is moved
  // into the result below. Reading the same resource again overwrites its entry.
  session.skill_resource_content_cache[resource.resource_id] = {
      .content = *text, .content_sha256 = sha256, .content_chars = chars};
  // Only references get a read mark; scripts, assets, SKILL.md and the manifest are cached without
  // one.
  if (resource.kind == "reference")
    runtime::mark_skill_resource_read(session, resource.skill_name, resource.resource_id, sha256,
                                      infra::now_unix_millis());
  return Json{{"success", true},
              {"action", "read_resource"},
              {"tool_action", "read_resource"},
              {"status", "ready"},
              {"skill", resource.skill_name},
              {"resource_id", resource.resource_id},
              {"kind", resource.kind},
              {"path", resource.relative_path},
              {"path_ref", resource.path_ref},
              {"content", std::move(*text)},
              {"content_chars", chars},
              {"content_sha256", sha256}};
}

std::expected<Json, std::string> run_skills_materialize_resource_action(const SkillManager& skills,
                                                                         runtime::SessionState& session,
                                                                         std::string_view resource_id,
                                                                         std::string_view dest_ref) {
  auto resolved = resolve_loaded_skill_resource_path(skills, session, resource_id);
  if (!resolved) return std::unexpected(resolved.error());
  const ResolvedSkillResource& resource = *resolved;
  // The kind is tested before the destination is resolved, so a refused kind creates no folder and
  // writes no file.
  if (resource.kind != "asset")
    return std::unexpected(fmt::format(
        "SKILL_RESOURCE_MATERIALIZE_UNSUPPORTED: materialize_resource only supports asset resources, got '{}'",
        resource.kind));
  auto destination = runtime::resolve_handle_ref(session, dest_ref, runtime::FsPathIntent::write);
  if (!destination) return std::unexpected(destination.error());

  const fs::path parent = destination->parent_path();
  // A destination that is a bare file name has an empty parent; there is nothing to create, and
  // the empty path passes as a success.
  if (auto made = parent.empty() ? infra::PathResult(parent) : infra::ensure_dir(parent); !made)
    return std::unexpected(fmt::format("SKILL_RESOURCE_MATERIALIZE_FAILED: failed to create '{}': {}",
                                       infra::path_text(parent), made.error()));

  // The skill folder is the absolute path less as many segments as the relative path has.
  fs::path root = resource.absolute_path;
  bool resolvable = true;
  // One step up for each part of the relative path: "/s/pdf/assets/img/a.png" with
  // "assets/img/a.png" takes three steps and ends at "/s/pdf".
  for (const auto& part : fs::path(resource.relative_path)) {
    (void)part;
    // At "/" parent_path returns the same path again, so running out of folders would go unnoticed
    // without this flag.
    if (!root.has_relative_path()) resolvable = false;
    root = root.parent_path();
  }
  if (!resolvable)
    return std::unexpected(fmt::format("SKILL_RESOURCE_MATERIALIZE_FAILED: cannot resolve skill root for '{}'",
                                       infra::path_text(resource.absolute_path)));
  // Every asset is read beneath the skill folder, so a link inside the skill
  // cannot copy a file from elsewhere into the workspace.
  std::expected<std::string, std::string> bytes;
  // Markdown assets go through the reader that works with the manifest, and its error is passed on
  // as it is. Other assets are read with no manifest, and their errors get the materialize code in
  // front.
  if (has_md_extension(resource.relative_path)) {
    bytes = SkillContentStore::read_file_with_manifest(root, resource.relative_path);
    if (!bytes) return std::unexpected(bytes.error());
  } else {
    bytes = SkillContentStore::read_file(root, std::nullopt, resource.relative_path);
    if (!bytes)
      return std::unexpected(fmt::format("SKILL_RESOURCE_MATERIALIZE_FAILED: failed to read '{}': {}",
                                         infra::path_text(resource.absolute_path), bytes.error()));
  }
  // Replaced whole, so a failed copy never leaves a torn file behind.
  if (auto written = infra::write_file_atomic(*destination, *bytes); !written)
    return std::unexpected(fmt::format("SKILL_RESOURCE_MATERIALIZE_FAILED: failed to write '{}': {}",
                                       infra::path_text(*destination), written.error()));

  // The hash covers the bytes that were read and written, and the mark is set only after the write
  // succeeded, so it stands for a copy that was made.
  const std::string sha256 = infra::sha256_hex(*bytes);
  runtime::mark_skill_resource_materialized(session, resource.skill_name, resource.resource_id, sha256,
                                            infra::now_unix_millis());
  // The result gives the destination both as the reference the caller sent and as the resolved
  // path; the size is in bytes, where the read action reports characters.
  return Json{{"success", true},
              {"action", "materialize_resource"},
              {"tool_action", "materialize_resource"},
              {"status", "ready"},
              {"skill", resource.skill_name},
              {"resource_id", resource.resource_id},
              {"kind", "asset"},
              {"source_path", resource.relative_path},
              {"source_ref", resource.path_ref},
              {"dest_ref", std::string(dest_ref)},
              {"absolute_dest_path", infra::path_text(*destination)},
              {"content_sha256", sha256},
              {"bytes_written", bytes->size()},
              {"provenance", "skill_asset"}};
}

// Entries keep the order of the snapshot. No session is involved, so this also works for a skill
// that is not loaded.
std::vector<Json> collect_skill_resource_entries(std::string_view skill_name, const fs::path& skill_dir,
                                                std::string_view root_ref) {
  std::vector<Json> entries;
  for (const SkillResourceSnapshot& resource : collect_skill_resources_for_snapshot(skill_name, skill_dir, root_ref))
    entries.push_back(snapshot_json_value(resource));
  return entries;
}

}  // namespace ostrel::skills
