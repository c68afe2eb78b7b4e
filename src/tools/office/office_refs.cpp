/*
 * Checks "@session/" refs as text and turns them into paths below the session folder.
 * session_relative_path holds the rules and reduces a ref to plain names; resolve_session_ref and
 * ensure_ref_contains_segment both go through it and wrap its plain message in an office error.
 * ensure_workspace_subpath works on the resolved paths, so it comes after them. Nothing here
 * touches the disk, so a passed ref says nothing about whether the file exists.
 */
#include "tools/office/office_refs.hpp"

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "tools/office/office_error.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

constexpr std::string_view kSessionPrefix = "@session/";
constexpr std::string_view kPlanHint = "Use refs returned by office plan_workspace.";
constexpr std::string_view kMustStart = "Office refs must start with @session/.";
constexpr std::string_view kNeedsPath = "Office refs must include a session-relative path.";
constexpr std::string_view kNoTraversal = "Office refs cannot contain absolute paths or parent traversal.";

// Keeps empty segments: "a//b/" gives "a", "", "b" and "", and an empty text gives one empty
// segment. Callers decide what an empty one means.
std::vector<std::string_view> split_segments(std::string_view rest) {
  std::vector<std::string_view> segments;
  while (true) {
    auto slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

std::expected<std::string, std::string> required_ref(const std::optional<std::string>& value, std::string_view field,
                                                     std::string_view action, OfficeArtifactType type) {
  if (value) {
    std::string trimmed(infra::trim_whitespace(*value));
    if (!trimmed.empty()) return trimmed;
  }
  // No workspace ref is passed on, because the missing field may be the workspace ref itself.
  return std::unexpected(office_error("OFFICE_BUILDER_REF_INVALID", action, type, std::nullopt, std::nullopt,
                                      fmt::format("Missing required {}.", field), kPlanHint));
}

std::expected<std::string, std::string> session_relative_path(std::string_view ref) {
  std::string_view trimmed = infra::trim_whitespace(ref);
  if (!trimmed.starts_with(kSessionPrefix)) return std::unexpected(std::string(kMustStart));
  std::string_view rest = trimmed.substr(kSessionPrefix.size());
  if (infra::trim_whitespace(rest).empty()) return std::unexpected(std::string(kNeedsPath));
  // Must come before the loop, which drops empty segments: "@session//etc" would otherwise be
  // accepted as "etc".
  if (rest.starts_with('/')) return std::unexpected(std::string(kNoTraversal));
  std::string relative;
  for (std::string_view segment : split_segments(rest)) {
    // Dropping these gives one spelling for each place: "a/./b//c/" becomes "a/b/c".
    if (segment.empty() || segment == ".") continue;
    // A ".." is refused even where it would stay inside, as in "a/../b". A NUL is refused because
    // system calls end a path at it, so the path opened would differ from the one checked.
    if (segment == ".." || segment.find('\0') != std::string_view::npos) {
      return std::unexpected(std::string(kNoTraversal));
    }
    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  // Catches refs such as "@session/./", which have text after the prefix but no name once the loop
  // is done.
  if (relative.empty()) return std::unexpected(std::string(kNeedsPath));
  return relative;
}

std::expected<fs::path, std::string> resolve_session_ref(const fs::path& session_dir, std::string_view ref,
                                                         std::string_view error_code, std::string_view action,
                                                         OfficeArtifactType type,
                                                         const std::optional<std::string>& workspace_ref,
                                                         std::string_view repair_hint) {
  auto relative = session_relative_path(ref);
  if (!relative) {
    return std::unexpected(
        office_error(error_code, action, type, workspace_ref, std::nullopt, relative.error(), repair_hint));
  }
  // The relative part has no leading "/", which matters because operator/ drops the left side when
  // the right side is absolute.
  return session_dir / *relative;
}

std::expected<void, std::string> ensure_ref_contains_segment(std::string_view ref, std::string_view segment,
                                                             std::string_view error_code, std::string_view action,
                                                             OfficeArtifactType type,
                                                             const std::optional<std::string>& workspace_ref) {
  auto relative = session_relative_path(ref);
  if (!relative) {
    return std::unexpected(
        office_error(error_code, action, type, workspace_ref, std::nullopt, relative.error(), kPlanHint));
  }
  // Compares whole names at any depth: "outputs/final/a" matches "final", while "outputs/finals/a"
  // does not. It does not tie the ref to a workspace; ensure_workspace_subpath does that.
  for (std::string_view part : split_segments(*relative)) {
    if (part == segment) return {};
  }
  // The checked path is the relative one, since the session folder is not known in this function.
  return std::unexpected(office_error(error_code, action, type, workspace_ref, fs::path(*relative),
                                      fmt::format("Office ref must be under {}/.", segment), kPlanHint));
}

std::expected<void, std::string> ensure_workspace_subpath(const fs::path& path, const fs::path& workspace_dir,
                                                          std::string_view segment, std::string_view error_code,
                                                          std::string_view action, OfficeArtifactType type,
                                                          const std::optional<std::string>& workspace_ref) {
  // The comparison does not follow links or work out "..", so both paths should come from
  // resolve_session_ref, which lets no ".." from a ref through.
  if (infra::path_starts_with(path, workspace_dir / segment)) return {};
  return std::unexpected(
      office_error(error_code, action, type, workspace_ref, path,
                   fmt::format("Office ref must stay under the planned workspace {}/ directory.", segment),
                   "Use refs returned by office plan_workspace for the same workspace."));
}

std::string ref_child(std::string_view ref, const std::vector<std::string_view>& segments) {
  while (ref.ends_with('/')) ref.remove_suffix(1);
  // "@session/a/" with "qa" and "/m.json" gives "@session/a/qa/m.json". Segments are only stripped
  // of outer slashes, and an empty one still adds its "/".
  std::string child(ref);
  for (std::string_view segment : segments) {
    while (segment.starts_with('/')) segment.remove_prefix(1);
    while (segment.ends_with('/')) segment.remove_suffix(1);
    child += '/';
    child += segment;
  }
  return child;
}

}  // namespace ostrel::tools
