#pragma once
// The file tree of one skill for the sidebar: SKILL.md, skill.manifest.json,
// the root auxiliary documents (Markdown, licence and notice files) by
// lower-cased name, then the whole of `references`, `scripts` and `assets`.
// Inside those folders directories come first, hidden names are skipped
// before anything is read about them, and links are neither listed nor
// followed (the three folders themselves may be links). A listing failure
// comes before the manifest check; nothing is cached or written.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

struct SidebarSkillFileNode {
  std::string name;
  std::string relative_path;  // "/" between components
  std::string kind;           // "file" or "directory"
  std::vector<SidebarSkillFileNode> children;

  static constexpr infra::RecordForm form{.name = "SidebarSkillFileNode"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("relative_path", r.relative_path);
    f.required("kind", r.kind);
    f.required("children", r.children);
  }
};

struct SidebarSkillFilesResponse {
  std::string skill;
  std::string source;  // "user" or "official"
  std::string status;  // "active" or "disabled"
  std::vector<SidebarSkillFileNode> files;

  static constexpr infra::RecordForm form{.name = "SidebarSkillFilesResponse"};
  static void describe(auto& f, auto& r) {
    f.required("skill", r.skill);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("files", r.files);
  }
};

// The lookup the three sidebar file commands share: the whole name rule,
// then the service's exact resolution.
std::expected<skills::SkillInfo, std::string> sidebar_skill_lookup(const skills::SkillService& service,
                                                                   const std::string& name);
// The skill's manifest loads (or is absent); its error text otherwise.
std::expected<void, std::string> sidebar_skill_manifest_check(const skills::SkillInfo& skill);

std::expected<SidebarSkillFilesResponse, std::string> skill_files_impl(const skills::SkillService& service,
                                                                      const std::string& name);
std::expected<std::vector<SidebarSkillFileNode>, std::string> collect_skill_directory_nodes(
    const std::filesystem::path& skill_dir, const std::filesystem::path& dir, const std::filesystem::path& relative);
// The path as text (U+FFFD for invalid UTF-8) with every backslash as "/".
std::string to_unix_path(const std::filesystem::path& path);

}  // namespace ostrel::chat
