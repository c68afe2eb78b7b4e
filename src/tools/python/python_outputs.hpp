#pragma once
// The files a python run produced, recorded in its result object (a JSON
// object with sorted keys) under "output_paths" (a list of path texts) and
// "result_files" (name -> path text): the folder snapshot taken before the
// run and the change discovery after it, the files a skill's manifest names
// as outputs, the merging of new entries, the check that local paths stay
// under the run's output roots, and the count of distinct outputs. Paths
// become text with invalid UTF-8 replaced by U+FFFD. Pure functions over the
// result and the file system; walks follow no symbolic link, skip what they
// cannot read and cap nothing.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/python/python_run_args.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::tools {

// A text trimmed, or the text elements of an array trimmed; blanks and every
// other value skipped. Serves the warnings and "output_paths" alike.
std::vector<std::string> collect_warning_messages(const infra::Json* value);
// The text values of an object, trimmed, in key order; blanks skipped.
std::vector<std::string> collect_result_file_path_strings(const infra::Json* value);
// The canonical path of a trimmed absolute path that exists; none otherwise.
std::optional<std::filesystem::path> canonicalize_existing_local_output_path(std::string_view text);

// Whole milliseconds since the epoch (none before it, or when the file system
// keeps no time) and the size; equal fingerprints mean "unchanged".
struct OutputFileFingerprint {
  std::optional<std::uint64_t> modified_unix_ms;
  std::uint64_t size_bytes = 0;

  bool operator==(const OutputFileFingerprint&) const = default;
};

// Keyed by each file's canonical path as text (the walked path when the
// folder cannot be canonicalised).
using OutputDirSnapshot = std::unordered_map<std::string, OutputFileFingerprint>;

std::expected<OutputFileFingerprint, std::string> collect_output_dir_file_fingerprint(
    const std::filesystem::path& file);

// A folder that does not exist is an empty snapshot; a file whose metadata
// cannot be read fails the whole snapshot with the system's text.
std::expected<OutputDirSnapshot, std::string> snapshot_output_dir_files(const std::filesystem::path& folder);

// The files that are new or changed against `before`, sorted by components.
std::expected<std::vector<std::filesystem::path>, std::string> discover_changed_output_dir_files(
    const std::filesystem::path& folder, const OutputDirSnapshot& before);

// The session folder (or the skill workspace of a skill-scoped run), the
// output folder, then each binding's `parent_dir`; canonical where possible,
// without repeats.
std::vector<std::filesystem::path> collect_python_output_roots(
    bool is_skill_scope, const std::filesystem::path& session_dir, const SkillPythonContext* skill,
    const std::optional<std::filesystem::path>& output_dir, const std::vector<PythonRunOutputBinding>& bindings);

// The manifest's output patterns that name files under the skill workspace
// (relative literals and globs; absolute paths, handles, URLs, ".." and bare
// words are passed over), as canonical paths, sorted. A glob that does not
// compile fails with "Invalid skill output pattern '{}': {}".
std::expected<std::vector<std::filesystem::path>, std::string> discover_skill_output_paths(
    const std::vector<std::optional<std::string>>& output_patterns, const std::filesystem::path& workspace);

// Short unique names for paths: the path relative to `base`, else its last
// component, sanitised; repeats get "_2", "_3", ...
infra::Json build_skill_result_files(const std::vector<std::filesystem::path>& paths,
                                     const std::filesystem::path& base);

// Appends the paths' texts not yet listed to "output_paths" (made an array).
void merge_output_paths(infra::Json& result, const std::vector<std::filesystem::path>& paths);
// Adds the entries to "result_files" under free names ("_2", "_3", ...); a
// "result_files" that is not an object keeps its value and drops them.
void merge_result_files(infra::Json& result, infra::Json entries);

// What the run left, merged after it: the output folder's new or changed
// files against `before` (named relative to the folder), then the files the
// skill's manifest names under its workspace (named relative to it). A
// discovery that fails adds "Output directory discovery skipped: {}" or
// "Skill output discovery skipped: {}" and contributes nothing.
void merge_discovered_python_outputs(infra::Json& result, std::vector<std::string>& warnings,
                                     const std::optional<std::filesystem::path>& output_dir,
                                     const OutputDirSnapshot& before, const SkillPythonContext* skill);

// Drops (with a warning) every existing local path outside the roots and
// writes the kept ones in canonical form; relative paths, handles and paths
// that do not exist stay as written. "output_paths" is always an array after.
void sanitize_python_local_output_fields(infra::Json& result, const std::vector<std::filesystem::path>& roots,
                                         std::vector<std::string>& warnings);

// Distinct path texts of "output_paths" and "result_files" together.
std::size_t count_python_output_artifacts(const infra::Json& result);

}  // namespace ostrel::tools
