#pragma once
// Where a path relative to a skill folder belongs, and for which purpose it
// may be used. A skill keeps SKILL.md and skill.manifest.json at its root,
// beside a few auxiliary documents (Markdown, license, notice, copying);
// everything else lives under references/, scripts/ or assets/, and agents/
// is reserved. Every refusal is a coded text that tells where the file
// belongs instead. Pure functions: no file system access.
//
// The classification looks at the first component and at whether more
// follow; it expects a path normalised already (no ".." after the first
// component).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::skills {

enum class SkillRelativePathClass {
  SkillMd,           // exactly "SKILL.md"
  Manifest,          // exactly "skill.manifest.json"
  AuxiliaryRootDoc,  // one component that is_auxiliary_root_doc_name accepts
  ResourceRoot,      // "references", "scripts" or "assets" itself
  ResourceFile,      // something inside one of them
  Agents,            // "agents", with or without more components
  Other,             // any other plain first component
  InvalidRoot,       // empty, absolute, or a first component "." or ".."
};

// The purpose a path is checked for; each words its refusals with its own code.
enum class SkillPathAccessMode {
  Package,         // a file of a skill package: "SKILL_PACKAGE_PATH_FORBIDDEN"
  FileRead,        // reading a skill file: "SKILL_FILE_PATH_FORBIDDEN"
  MutationWrite,   // a file a change writes, a path SKILL.md references: "SKILL_PATH_FORBIDDEN"
  MutationRemove,  // a path a change removes: "SKILL_PATH_FORBIDDEN"
};

SkillRelativePathClass classify_skill_relative_path(std::string_view relative_path);

// The path's class when `mode` allows it, else the refusal's text.
std::expected<SkillRelativePathClass, std::string> validate_skill_relative_path_access(std::string_view relative_path,
                                                                                       SkillPathAccessMode mode);

// A name ending in ".md" (any case), or "license", "notice" or "copying"
// alone or with ".md" or ".txt" (any case).
bool is_auxiliary_root_doc_name(std::string_view file_name);
// `lower_name` is `base`, `base` + ".md" or `base` + ".txt".
bool auxiliary_doc_base_matches(std::string_view lower_name, std::string_view base);

// "", "a", "a or b", "a, b, or c".
std::string join_display_items_with_or(const std::vector<std::string>& items);
// "references/, scripts/, or assets/".
std::string allowed_root_targets_phrase();

// A path as it is shown in messages: invalid UTF-8 as U+FFFD, every
// backslash as "/".
std::string skill_path_slash_form(std::string_view path);

}  // namespace ostrel::skills
