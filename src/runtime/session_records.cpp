/*
 * Cleans lists of folder mounts and skill resource states, and tracks which loaded skill is
 * active. Both list cleaners trim text, drop unusable entries and merge duplicates, but a repeated
 * mount root keeps the first entry while a repeated resource keeps the newest. Mount ids are built
 * from slugs and made unique against the ids already given out in the same pass, so the input
 * order affects the result.
 */
#include "runtime/session_records.hpp"

#include <algorithm>
#include <map>

#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {

// ---- Folder mounts ----

std::string sanitize_folder_mount_slug(std::string_view text) {
  // Bytes of non-ASCII characters are separators, so a byte walk gives the
  // same result as a character walk.
  std::string slug;
  // Runs of other characters collapse into one underscore: "My Docs (2024)" becomes
  // "my_docs_2024_", and the trailing underscore is then removed.
  for (char c : text) {
    char lower = infra::ascii_lower(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      slug += lower;
    } else if (!slug.empty() && slug.back() != '_') {
      slug += '_';
    }
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  std::size_t start = slug.find_first_not_of('_');
  // npos means an empty slug, and substr would throw if given it.
  return start == std::string::npos ? std::string() : slug.substr(start);
}

std::string build_unique_folder_mount_id(std::set<std::string>& used, std::string_view base) {
  std::string slug = sanitize_folder_mount_slug(base);
  if (slug.empty()) slug = "folder";
  std::string id = slug;
  // The first repeat gets 2: with docs and docs_2 taken, "docs" becomes docs_3. The caller's set
  // is updated below so that the next call sees this id.
  for (std::uint64_t n = 2; used.contains(id); ++n) id = slug + "_" + std::to_string(n);
  used.insert(id);
  return id;
}

std::string folder_mount_label_from_path(const fs::path& path) {
  // The last normal component, ignoring trailing separators and "." components.
  std::optional<fs::path> last;
  for (const auto& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    last = component;
  }
  // A path with no usable last name, such as "/" or one ending in "..", is labelled with its whole
  // text.
  if (last && *last != "..") {
    const std::string& name = last->native();
    std::string_view trimmed = infra::trim_whitespace(name);
    if (infra::utf8_sanitize(name) == name && !trimmed.empty()) return std::string(trimmed);
  }
  return infra::utf8_sanitize(path.native());
}

std::vector<SessionFolderMount> sanitize_session_folder_mounts(std::vector<SessionFolderMount> mounts) {
  std::set<std::string> roots_seen;
  std::set<std::string> ids_used;
  std::vector<SessionFolderMount> cleaned;
  for (auto& mount : mounts) {
    std::string_view root_text = infra::trim_whitespace(mount.root_path);
    // A root holding NUL would name another folder than the text says.
    if (root_text.empty() || root_text.find('\0') != std::string_view::npos) continue;
    fs::path root = expand_tilde_path(root_text);
    if (!root.is_absolute()) continue;
    std::string root_string = infra::utf8_sanitize(root.native());
    // Runs before ids are given out, so a dropped duplicate never uses one up.
    if (!roots_seen.insert(root_string).second) continue;

    std::string label(infra::trim_whitespace(mount.label));
    if (label.empty()) label = folder_mount_label_from_path(root);
    std::string id = sanitize_folder_mount_slug(mount.mount_id);
    // A mount keeps its own id if it is still free. If two mounts have the id "docs" and the
    // second is labelled "Docs", the second gets docs_2.
    if (!id.empty() && !ids_used.contains(id)) {
      ids_used.insert(id);
    } else {
      id = build_unique_folder_mount_id(ids_used, label);
    }
    SessionFolderMount kept;
    kept.mount_id = std::move(id);
    kept.label = std::move(label);
    kept.root_path = std::move(root_string);
    kept.writable = mount.writable;
    kept.selected_at = mount.selected_at != 0 ? mount.selected_at : infra::now_unix_millis();
    cleaned.push_back(std::move(kept));
  }
  return cleaned;
}

// ---- Skill state ----

bool SessionSkillState::set_active(std::string_view name) {
  auto found = loaded_skills.find(std::string(name));
  // An unknown name leaves the current active skill unchanged.
  if (found == loaded_skills.end()) return false;
  active_skill = *found;
  return true;
}

void SessionSkillState::clear_active() { active_skill.reset(); }

std::vector<std::string> SessionSkillState::to_vec() const {
  return {loaded_skills.begin(), loaded_skills.end()};
}

bool SessionSkillState::is_loaded(std::string_view name) const {
  return loaded_skills.contains(std::string(name));
}

std::string skill_resource_state_key(std::string_view skill_name, std::string_view resource_id) {
  std::string key(infra::trim_whitespace(skill_name));
  key += "::";
  key += infra::trim_whitespace(resource_id);
  return key;
}

std::vector<SkillResourceState> sanitize_skill_resource_states(std::vector<SkillResourceState> states) {
  std::map<std::string, SkillResourceState> newest;
  for (auto& state : states) {
    if (!state.content_sha256) continue;
    std::string skill(infra::trim_whitespace(state.skill_name));
    std::string resource(infra::trim_whitespace(state.resource_id));
    std::string sha(infra::trim_whitespace(*state.content_sha256));
    if (skill.empty() || resource.empty() || sha.empty()) continue;
    state.skill_name = std::move(skill);
    state.resource_id = std::move(resource);
    state.content_sha256 = std::move(sha);
    // Built before the state is moved into the map.
    std::string key = skill_resource_state_key(state.skill_name, state.resource_id);
    auto kept = newest.find(key);
    if (kept == newest.end()) {
      newest.emplace(std::move(key), std::move(state));
    } else if (state.updated_at >= kept->second.updated_at) {
      // On equal times the later entry in the input wins.
      kept->second = std::move(state);
    }
  }
  std::vector<SkillResourceState> result;
  for (auto& [key, state] : newest) result.push_back(std::move(state));
  // The map is ordered by the joined key, which can differ from ordering by skill and then
  // resource: "a-b::x" sorts before "a::x", although "a" comes before "a-b".
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return std::tie(a.skill_name, a.resource_id) < std::tie(b.skill_name, b.resource_id);
  });
  return result;
}

}  // namespace ostrel::runtime
