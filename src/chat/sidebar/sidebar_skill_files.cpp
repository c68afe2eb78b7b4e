/*
 * Builds the sidebar's file tree of a skill by reading the disk anew on each request. The root is
 * assembled by hand in a fixed order, while each resource folder is walked by one recursive
 * function that carries the path relative to the skill folder downwards. Names are kept in two
 * forms, the raw path for reaching the disk and cleaned text for sorting and display. An error met
 * while examining an entry or opening a folder fails the whole answer, so no partial tree is
 * returned for it.
 */
#include "chat/sidebar/sidebar_skill_files.hpp"

#include <algorithm>
#include <system_error>

#include "chat/sidebar/sidebar_skill_name.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::chat {
namespace fs = std::filesystem;
namespace {

// The raw path stays beside the text because cleaning can change the bytes of a name, and the
// changed name would no longer find the entry on disk.
struct Listed {
  fs::path path;
  std::string name;  // as text
};

// The folder's entries, unreadable ones skipped; the system's text when it
// cannot be opened.
std::expected<std::vector<Listed>, std::string> list_folder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<Listed> entries;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back({it->path(), infra::utf8_sanitize(it->path().filename().native())});
  }
  return entries;
}

// Only ASCII letters are folded. Names that differ only in case compare equal, and the stable sort
// then leaves them in the order the folder gave them.
bool by_lowercase_name(const Listed& a, const Listed& b) {
  return infra::ascii_lowercase(a.name) < infra::ascii_lowercase(b.name);
}

// The error code keeps a missing or unreadable path from throwing; it simply gives false.
bool is_file_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dir_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Fits files directly in the skill folder only, since the name also serves as the relative path.
SidebarSkillFileNode file_node(const std::string& name) {
  return {.name = name, .relative_path = name, .kind = "file", .children = {}};
}

}  // namespace

std::string to_unix_path(const fs::path& path) {
  std::string text = infra::utf8_sanitize(path.native());
  std::ranges::replace(text, '\\', '/');
  return text;
}

std::expected<skills::SkillInfo, std::string> sidebar_skill_lookup(const skills::SkillService& service,
                                                                   const std::string& name) {
  auto checked = sidebar_skill_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return service.resolve_exact(*checked);
}

std::expected<void, std::string> sidebar_skill_manifest_check(const skills::SkillInfo& skill) {
  // Loaded only to learn whether it can be; the manifest itself is dropped.
  auto manifest = skills::SkillManager::load_skill_manifest_from_dir_with_name(skill.path, skill.name);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return {};
}

std::expected<std::vector<SidebarSkillFileNode>, std::string> collect_skill_directory_nodes(
    const fs::path& skill_dir, const fs::path& dir, const fs::path& relative) {
  auto entries = list_folder(dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Hidden names are skipped before anything is read; each entry is looked at
  // once, and its sort key made once, so the sort itself touches no disk.
  struct Entry {
    // Points into `entries`, which must therefore neither grow nor be reordered while `visible` is
    // in use.
    const Listed* listed;
    bool directory;
    std::string key;
  };
  std::vector<Entry> visible;
  visible.reserve(entries->size());
  for (const auto& entry : *entries) {
    if (entry.name.starts_with('.')) continue;
    std::error_code ec;
    // Looks at the entry itself, not at a link's target, so that links can be told apart and
    // dropped. This also keeps the recursion finite, as a link back to a parent folder is never
    // entered.
    const fs::file_status status = fs::symlink_status(entry.path, ec);
    if (ec) return std::unexpected(ec.message());
    if (fs::is_symlink(status)) continue;
    visible.push_back({&entry, fs::is_directory(status), infra::ascii_lowercase(entry.name)});
  }
  // Directories "b" and "Z" with a file "a" come out as b, Z, a: the kind decides first, then the
  // lower-cased name.
  std::ranges::stable_sort(visible, [](const Entry& a, const Entry& b) {
    if (a.directory != b.directory) return a.directory;
    return a.key < b.key;
  });
  std::vector<SidebarSkillFileNode> nodes;
  nodes.reserve(visible.size());
  for (const auto& entry : visible) {
    // Joined from the raw file name, because the recursion below opens the folder through this
    // path. Only the node gets the cleaned text. Under "scripts", a folder "lib" becomes
    // "scripts/lib".
    const fs::path entry_relative = relative / entry.listed->path.filename();
    SidebarSkillFileNode node{.name = entry.listed->name, .relative_path = to_unix_path(entry_relative), .kind = "file"};
    if (entry.directory) {
      auto children = collect_skill_directory_nodes(skill_dir, skill_dir / entry_relative, entry_relative);
      if (!children) return children;
      node.kind = "directory";
      node.children = std::move(*children);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::expected<SidebarSkillFilesResponse, std::string> skill_files_impl(const skills::SkillService& service,
                                                                      const std::string& name) {
  auto skill = sidebar_skill_lookup(service, name);
  if (!skill) return std::unexpected(std::move(skill.error()));
  const fs::path& folder = skill->path;
  std::vector<SidebarSkillFileNode> files;
  // These two come first whatever their names would sort to, and may be links. A missing one is
  // left out without an error.
  if (is_file_following_links(folder / "SKILL.md")) files.push_back(file_node("SKILL.md"));
  if (is_file_following_links(folder / "skill.manifest.json")) files.push_back(file_node("skill.manifest.json"));

  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::ranges::stable_sort(*entries, by_lowercase_name);
  for (const auto& entry : *entries) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry.path, ec);
    if (ec) return std::unexpected(ec.message());
    // Here the entry itself must be a regular file, so a linked document is not shown, unlike the
    // two files above.
    if (!fs::is_regular_file(status) || entry.name.starts_with('.')) continue;
    if (skills::classify_skill_relative_path(entry.name) == skills::SkillRelativePathClass::AuxiliaryRootDoc) {
      files.push_back(file_node(entry.name));
    }
  }
  // A skill need not have all three folders; an absent one gets no node. The folder's name is
  // passed on as the starting relative path, so that the children's paths count from the skill
  // folder.
  for (const char* resource : {"references", "scripts", "assets"}) {
    if (!is_dir_following_links(folder / resource)) continue;
    auto children = collect_skill_directory_nodes(folder, folder / resource, resource);
    if (!children) return std::unexpected(std::move(children.error()));
    files.push_back({.name = resource, .relative_path = resource, .kind = "directory", .children = std::move(*children)});
  }
  if (auto manifest = sidebar_skill_manifest_check(*skill); !manifest) return std::unexpected(std::move(manifest.error()));
  return SidebarSkillFilesResponse{.skill = skill->name,
                                   .source = skill->is_user_skill() ? "user" : "official",
                                   .status = skill->disabled ? "disabled" : "active",
                                   .files = std::move(files)};
}

}  // namespace ostrel::chat
