#pragma once
// The ids under which a skill's runnable scripts are listed. They depend only
// on the listed paths, so they stay stable while the script files do not change.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime {

enum class SkillScriptRunnerKind { python, node };

// "python" or "node".
std::string_view skill_script_runner_name(SkillScriptRunnerKind runner);

// "py" -> python; "js", "mjs", "cjs" -> node (extension compared in lower case).
std::expected<SkillScriptRunnerKind, std::string> skill_script_runner_kind_from_path(std::string_view path);

// The base id of a script path relative to the skill root: without a leading
// "scripts/" and the extension, lower-cased ASCII letters and digits with
// every other run as one "_"; "script" when nothing is left.
std::string skill_script_id_from_relative_path(std::string_view relative_path);

struct SkillRunnableScript {
  std::string id;
  std::string relative_path;
  SkillScriptRunnerKind runner = SkillScriptRunnerKind::python;

  bool operator==(const SkillRunnableScript&) const = default;
};

// Assigns ids to the listed script paths (relative to the skill root, sorted
// and without repeats): the base id when it is unique, else base id and the
// lower-cased extension ("_script" without one), numbered "_2", "_3", ... on
// further collisions. Paths without a runner give no entry.
std::vector<SkillRunnableScript> assign_runnable_script_ids(const std::vector<std::string>& listed_paths);

// A path relative to the skill root that may be run: two or more plain
// components below "scripts" and a runner for its extension.
bool is_supported_skill_script_relative_path(std::string_view relative_path);

// The runnable scripts below the skill's "scripts" folder (which may be a link
// to a folder; links inside it are not followed), sorted by path, without
// Python byte-code; empty when there is no such folder.
std::vector<SkillRunnableScript> collect_runnable_skill_scripts(const std::filesystem::path& skill_dir);

// The runnable script of the skill whose id is `script_id` once trimmed
// (compared exactly); none for an empty or unknown id.
std::optional<SkillRunnableScript> find_runnable_skill_script_by_id(const std::filesystem::path& skill_dir,
                                                                    std::string_view script_id);

}  // namespace ostrel::runtime
