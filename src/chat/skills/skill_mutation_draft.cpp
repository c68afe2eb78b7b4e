#include "chat/skills/skill_mutation_draft.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "chat/skills/skill_mutation_policy.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The patch path as components below the entries folder.
std::expected<fs::path, std::string> safe_relative_path(std::string_view path) {
  const std::string_view trimmed = infra::trim_whitespace(path);
  if (trimmed.empty()) return std::unexpected(std::string("SKILL_DRAFT_PATH_INVALID: path must not be empty"));
  const auto unsafe = [&] {
    return std::unexpected(fmt::format("SKILL_DRAFT_PATH_INVALID: '{}' must be a safe relative path", trimmed));
  };
  const fs::path given{std::string(trimmed)};
  if (given.has_root_name() || given.has_root_directory()) return unsafe();
  fs::path kept;
  for (const fs::path& part : given) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") return unsafe();
    kept /= part;
  }
  if (kept.empty()) return unsafe();
  return kept;
}

std::expected<void, std::string> write_whole(const fs::path& file, std::string_view contents) {
  if (auto made = infra::create_folders(file.parent_path()); !made)
    return std::unexpected(infra::file_error_text(made.error()));
  return infra::write_file_in_place(file, contents);
}

}  // namespace

std::expected<SkillMutationDraftArtifact, std::string> persist_skill_mutation_draft(
    const runtime::SessionState& session, std::string_view request_id, std::string_view tool_call_id,
    std::string_view action, std::string_view skill_name, const skills::SkillMutationRequest& request) {
  const std::string attempt_id(infra::trim_whitespace(tool_call_id));
  const std::string skill(infra::trim_whitespace(skill_name));
  const std::string mutation_key = fmt::format("{}:{}", infra::trim_whitespace(action), skill);
  std::vector<std::string> planned_paths = planned_skill_write_paths(request);
  const std::string draft_ref = fmt::format("{}-{}", infra::sanitize_path_segment(skill_name),
                                            infra::sanitize_path_segment(tool_call_id));
  const fs::path draft_dir = session.session_dir / "skill-drafts" / draft_ref;
  const fs::path entries = draft_dir / "entries";

  std::vector<fs::path> patch_paths;
  for (const skills::SkillFilePatch& patch : request.files) {
    auto relative = safe_relative_path(patch.path);
    if (!relative) return std::unexpected(std::move(relative.error()));
    patch_paths.push_back(std::move(*relative));
  }

  // Through descriptors: a link planted in an earlier draft is removed, never followed.
  if (auto removed = infra::remove_tree(draft_dir); !removed)
    return std::unexpected(infra::file_error_text(removed.error()));
  if (auto made = infra::create_folders(entries); !made) return std::unexpected(infra::file_error_text(made.error()));

  if (request.skill_md)
    if (auto wrote = write_whole(entries / "SKILL.md", *request.skill_md); !wrote) return std::unexpected(wrote.error());
  if (request.skill_manifest)
    if (auto wrote = write_whole(entries / "skill.manifest.json", request.skill_manifest->write_pretty_json()); !wrote)
      return std::unexpected(wrote.error());
  for (std::size_t i = 0; i < request.files.size(); ++i)
    if (auto wrote = write_whole(entries / patch_paths[i], request.files[i].content); !wrote)
      return std::unexpected(wrote.error());

  // Json objects keep their keys in byte order.
  const Json metadata{{"action", action},
                      {"attempt_id", attempt_id},
                      {"draft_ref", draft_ref},
                      {"entries_dir", infra::path_text(entries)},
                      {"files_count", request.files.size()},
                      {"has_skill_manifest", request.skill_manifest.has_value()},
                      {"has_skill_md", request.skill_md.has_value()},
                      {"mutation_key", mutation_key},
                      {"planned_paths", planned_paths},
                      {"remove_paths", request.remove_paths},
                      {"request_id", request_id},
                      {"skill", skill_name}};
  if (auto wrote = write_whole(draft_dir / "metadata.json", infra::json_dump(metadata, 2)); !wrote)
    return std::unexpected(wrote.error());

  return SkillMutationDraftArtifact{.draft_ref = draft_ref,
                                    .draft_dir = draft_dir,
                                    .attempt_id = attempt_id,
                                    .mutation_key = mutation_key,
                                    .planned_paths = std::move(planned_paths)};
}

}  // namespace ostrel::chat
