/*
 * Sorts a relative path into a class by its first component and by whether more follow, then
 * decides per access mode whether that class is allowed or which coded refusal to return.
 * classify_skill_relative_path does the sorting on the result of path_shape, and
 * validate_skill_relative_path_access adds the mode. SkillManager::normalize_relative_path
 * produces the form these checks expect, so it has to run before them. The code keeps no state and
 * works on text alone.
 */
#include "skills/skill_path_policy.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

// Case matters: "Scripts" is no resource root and is classed as Other. The same three names appear
// in allowed_root_targets_phrase, ensure_skill_base_dirs and is_flat_marker, so a change to the
// set has to reach those too.
bool is_resource_root_name(std::string_view name) {
  return name == "references" || name == "scripts" || name == "assets";
}

// What classification needs to know of a path; an empty `first` is the sign for InvalidRoot.
struct PathShape {
  std::string first;  // the first component as text; empty when there is none usable
  bool more = false;  // further components follow
};

// Components split at "/": repeated separators, a trailing one and "."
// after the first component are ignored. An absolute path or a first
// component "." or ".." has no usable first component.
PathShape path_shape(std::string_view path) {
  // "scripts//./a.py" gives first "scripts" and skips "" and "." before "a.py" sets `more`.
  // "scripts/." leaves `more` false and so counts as the folder itself.
  PathShape shape;
  if (path.empty() || path.front() == '/') return shape;
  const std::size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  if (first == "." || first == "..") return shape;
  shape.first = infra::utf8_decode_lossy(first);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find('/');
    const std::string_view part = rest.substr(0, next);
    if (!part.empty() && part != ".") {
      shape.more = true;
      break;
    }
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return shape;
}

// The switch covers each mode; the return after it serves a value outside the enumerators.
std::string_view mode_code(SkillPathAccessMode mode) {
  switch (mode) {
    case SkillPathAccessMode::Package: return "SKILL_PACKAGE_PATH_FORBIDDEN";
    case SkillPathAccessMode::FileRead: return "SKILL_FILE_PATH_FORBIDDEN";
    case SkillPathAccessMode::MutationWrite:
    case SkillPathAccessMode::MutationRemove: return "SKILL_PATH_FORBIDDEN";
  }
  return "SKILL_PATH_FORBIDDEN";
}

// The default branch covers both mutation modes, which share one text.
std::string agents_refusal(SkillPathAccessMode mode) {
  const std::string_view code = mode_code(mode);
  switch (mode) {
    case SkillPathAccessMode::Package: return fmt::format("{}: agents/** is not allowed in skill packages", code);
    case SkillPathAccessMode::FileRead: return fmt::format("{}: agents/** is not readable from sidebar", code);
    default: return fmt::format("{}: agents/** cannot be modified", code);
  }
}

}  // namespace

// Decoding can lose bytes, so the result is meant for messages;
// validate_skill_relative_path_access classifies the path it was given, not this form.
std::string skill_path_slash_form(std::string_view path) {
  std::string text = infra::utf8_decode_lossy(path);
  std::ranges::replace(text, '\\', '/');
  return text;
}

// The root names are tested only after a path with more components has left as Other, so
// "docs/SKILL.md" is not taken for the skill's own SKILL.md.
SkillRelativePathClass classify_skill_relative_path(std::string_view relative_path) {
  const PathShape shape = path_shape(relative_path);
  if (shape.first.empty()) return SkillRelativePathClass::InvalidRoot;
  const std::string& name = shape.first;
  if (name == "agents") return SkillRelativePathClass::Agents;
  if (is_resource_root_name(name)) {
    return shape.more ? SkillRelativePathClass::ResourceFile : SkillRelativePathClass::ResourceRoot;
  }
  if (shape.more) return SkillRelativePathClass::Other;
  // Stands before the auxiliary test, which would accept "SKILL.md" for its ending. The match is
  // exact, so "skill.md" falls through and becomes an AuxiliaryRootDoc.
  if (name == "SKILL.md") return SkillRelativePathClass::SkillMd;
  if (name == "skill.manifest.json") return SkillRelativePathClass::Manifest;
  return is_auxiliary_root_doc_name(name) ? SkillRelativePathClass::AuxiliaryRootDoc : SkillRelativePathClass::Other;
}

// Returns the class rather than a plain yes so that callers can tell the allowed kinds apart
// without classifying again.
std::expected<SkillRelativePathClass, std::string> validate_skill_relative_path_access(std::string_view relative_path,
                                                                                       SkillPathAccessMode mode) {
  using Class = SkillRelativePathClass;
  const Class path_class = classify_skill_relative_path(relative_path);
  const std::string_view code = mode_code(mode);
  const bool writing = mode == SkillPathAccessMode::MutationWrite;
  switch (path_class) {
    case Class::SkillMd:
      // Only MutationWrite is refused for the root files; the other modes, MutationRemove
      // included, get the class back.
      if (writing) return std::unexpected("SKILL_PATH_FORBIDDEN: use 'skill_md' for SKILL.md updates");
      return path_class;
    case Class::Manifest:
      if (writing) return std::unexpected("SKILL_PATH_FORBIDDEN: use 'skill_manifest' for skill.manifest.json updates");
      return path_class;
    case Class::AuxiliaryRootDoc:
      if (writing) {
        return std::unexpected(
            "SKILL_PATH_FORBIDDEN: root auxiliary docs are read-only; use remove_paths to delete them");
      }
      return path_class;
    // Refused in each mode, since the path names the folder and not a file in it.
    case Class::ResourceRoot:
      return std::unexpected(fmt::format(
          "{}: '{}' {} {}", code, skill_path_slash_form(relative_path),
          mode == SkillPathAccessMode::FileRead ? "must include a nested path under" : "must target a nested path under",
          allowed_root_targets_phrase()));
    case Class::ResourceFile: return path_class;
    case Class::Agents: return std::unexpected(agents_refusal(mode));
    case Class::Other:
      // Package mode lets other names through, so "docs/x.txt" passes in a package but is refused
      // when read or changed.
      if (mode == SkillPathAccessMode::Package) return path_class;
      // Picks the wording: "data.json" is an unsupported root file, "docs/a.md" lies outside the
      // allowed roots.
      if (!path_shape(relative_path).more) {
        return std::unexpected(fmt::format(
            "{}: unsupported root file '{}'. Use Markdown for auxiliary docs, or put runtime materials under {}", code,
            skill_path_slash_form(relative_path), allowed_root_targets_phrase()));
      }
      return std::unexpected(fmt::format("{}: '{}' is outside allowed roots", code, skill_path_slash_form(relative_path)));
    case Class::InvalidRoot:
      if (mode == SkillPathAccessMode::FileRead) {
        return std::unexpected(fmt::format("{}: invalid root ({})", code, skill_path_slash_form(relative_path)));
      }
      return std::unexpected(fmt::format("{}: invalid path root", code));
  }
  // Reached only by a class value outside the enumerators, as each case above returns.
  return std::unexpected(fmt::format("{}: invalid path root", code));
}

// Expects a lowercased name. "license.md" leaves ".md" and matches; "licenses" leaves "s" and does
// not.
bool auxiliary_doc_base_matches(std::string_view lower_name, std::string_view base) {
  if (!lower_name.starts_with(base)) return false;
  const std::string_view rest = lower_name.substr(base.size());
  return rest.empty() || rest == ".md" || rest == ".txt";
}

// "README.MD" passes by its ending and "LICENSE.txt" by its base, while "readme.txt" matches
// neither.
bool is_auxiliary_root_doc_name(std::string_view file_name) {
  const std::string lower = infra::ascii_lowercase(file_name);
  if (lower.ends_with(".md")) return true;
  return std::ranges::any_of(std::initializer_list<std::string_view>{"license", "notice", "copying"},
                             [&](std::string_view base) { return auxiliary_doc_base_matches(lower, base); });
}

// Judges by the name alone: "scripts/Run.PY" gives "py" and is script-like, whatever the file
// contains.
bool SkillManager::is_script_like_path(std::string_view path) {
  // The extension of the last component: after its last "." unless that dot
  // starts the name (".sh" has none).
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!infra::is_valid_utf8(extension)) return false;
  return infra::is_one_of(infra::ascii_lowercase(extension), {"py", "sh", "js", "ts"});
}

// Rebuilds the path from its useful components: " ./refs//a.md/ " becomes "refs/a.md". It splits
// at "/" only, so a caller with backslashes must convert them first, as list_package_files does.
// Blanks are trimmed at the two ends of the path, not around each component.
std::expected<std::string, std::string> SkillManager::normalize_relative_path(std::string_view raw) {
  const std::string_view trimmed = infra::trim_whitespace(raw);
  if (trimmed.empty()) return std::unexpected("SKILL_PATH_FORBIDDEN: empty path");
  if (trimmed.front() == '/') return std::unexpected("SKILL_PATH_FORBIDDEN: absolute paths are not allowed");
  std::string normalized;
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // "." has to be skipped and ".." refused before the test for a leading dot, which both would
    // meet.
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected(fmt::format("SKILL_PATH_FORBIDDEN: path traversal is not allowed ({})", raw));
    if (part.front() == '.') return std::unexpected(fmt::format("SKILL_PATH_FORBIDDEN: hidden paths are not allowed ({})", raw));
    if (!normalized.empty()) normalized += '/';
    normalized += part;
  }
  // Reached by input such as "." or "./", where each component was skipped.
  if (normalized.empty()) return std::unexpected("SKILL_PATH_FORBIDDEN: empty normalized path");
  return normalized;
}

std::string join_display_items_with_or(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  if (items.size() == 2) return items[0] + " or " + items[1];
  std::string text;
  // Each item but the last gets a comma, so three items give "a, b, " and then "or c".
  for (std::size_t i = 0; i + 1 < items.size(); ++i) text += items[i] + ", ";
  return text + "or " + items.back();
}

std::string allowed_root_targets_phrase() {
  return join_display_items_with_or({"references/", "scripts/", "assets/"});
}

}  // namespace ostrel::skills
