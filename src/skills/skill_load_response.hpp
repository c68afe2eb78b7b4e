#pragma once
// What the model receives when a skill is loaded into a session: the
// SKILL.md text inside a session-context block, the handles, the reference,
// script and resource lists, the rules for running the skill's scripts, the
// skill's context policy and its manifest's runtime block. Pure: the load
// itself (chat/skills/skill_load.hpp) gathers the inputs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "skills/skill_manifest.hpp"

namespace ostrel::skills {

inline constexpr std::string_view skill_script_argument_rule =
    "Pass only argv/subcommands documented for the selected script. If SKILL.md, script usage, or a script result "
    "tells you to run another CLI, call that CLI with the appropriate tool/exec instead of wrapping it as a script "
    "subcommand.";
inline constexpr std::string_view skill_script_selection_rule =
    "Use `script_id` from the `scripts` list as the primary selector. Use `script_ref` only when `script_id` is "
    "unavailable and the exact scripts/... handle is already known.";
inline constexpr std::string_view skill_bundled_script_rule =
    "Bundled catalog scripts should use `skills` action='run_script', name, and script_id from the scripts list. Use "
    "script_ref only when script_id is unavailable and the exact scripts/... handle is already known; the source "
    "stays read-only while cwd/output files stay under the named skill workspace. Use `python.run` only for session "
    "scripts, writable copies, or direct Python execution outside the bundled script catalog.";

// "references": every regular file below the folder (links not followed,
// "__pycache__" and ".pyc" left out), sorted, each with `name`, `path_ref`
// and a `read_action`. "scripts": the runnable scripts with `name`,
// `path_ref`, `script_id` and `runner`. Any other folder: `name` and `path_ref`.
std::vector<infra::Json> collect_skill_asset_entries(std::string_view skill_name,
                                                     const std::filesystem::path& skill_dir,
                                                     std::string_view subfolder, std::string_view source_handle);

// The manifest's name, description, runtime block, credentials, MCP
// dependencies, tests and outputs, keys in that order.
infra::OrderedJson skill_manifest_runtime_summary(const SkillManifestDocument& manifest);

struct SkillLoadContentInputs {
  std::string_view skill_name;
  std::string_view skill_md;
  bool user_skill = false;
  std::string_view session_id;
  std::string_view session_name;
  bool has_scripts = false;
  std::vector<std::string> reference_names;  // the reference entries' names
  std::vector<std::string> other_loaded_skills;  // ascending, without this one
};

// SKILL.md followed by the "Session Context (Auto-Injected)" block.
std::string build_skill_load_content_block(const SkillLoadContentInputs& inputs);

// The load response without "skill_manifest".
infra::Json build_skills_load_response(std::string_view skill_name, std::string_view source_label,
                                       std::string_view content, std::string_view source_handle,
                                       std::vector<infra::Json> references, const std::vector<infra::Json>& scripts,
                                       std::vector<infra::Json> resources, infra::Json context_policy,
                                       bool already_loaded, std::optional<std::string_view> message);

}  // namespace ostrel::skills
