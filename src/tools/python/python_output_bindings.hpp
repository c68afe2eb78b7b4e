#pragma once
// The files a python run declares before it starts: the output folder, the
// named outputs (`outputs[]`), how the script learns them (the bindings JSON
// and one alias variable per unambiguous key), and after the run the files
// that really appeared, folded into the result. Also the texts that explain
// a run that was to leave files and left none. Every error is one text that
// ends the call before the script runs.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/python/python_args.hpp"
#include "tools/python/python_run_args.hpp"

namespace ostrel::tools {

inline constexpr std::string_view python_output_bindings_env = "OSTREL_PYTHON_OUTPUT_BINDINGS_JSON";
inline constexpr std::string_view python_output_alias_env_prefix = "OSTREL_PYTHON_OUTPUT_";

struct PythonOutputBindingEnvCollision {
  std::string env_name;
  std::vector<std::string> keys;  // in binding order

  bool operator==(const PythonOutputBindingEnvCollision&) const = default;
};

struct PythonOutputBindingEnvProjection {
  // Names that belong to one binding only, in the order they first appear.
  std::vector<std::pair<std::string, PythonRunOutputBinding>> aliases;
  std::vector<PythonOutputBindingEnvCollision> collisions;
};

// None for a missing or blank reference; else the handle resolved for
// writing (the folder need not exist yet).
std::expected<std::optional<std::filesystem::path>, std::string> resolve_python_output_dir(
    const runtime::ToolSessionState& state, const std::optional<std::string>& output_dir_ref);

// One binding per declared output, keyed apart from the bindings the run
// already has; `parent_dir` is the file's own folder.
std::expected<std::vector<PythonRunOutputBinding>, std::string> resolve_python_declared_output_bindings(
    const runtime::ToolSessionState& state, const std::vector<PythonRunOutputSpec>& outputs,
    const std::vector<PythonRunOutputBinding>& existing);

// Creates each missing parent folder; folders made before a failure stay.
std::expected<void, std::string> prepare_python_output_binding_parent_dirs(
    const std::vector<PythonRunOutputBinding>& bindings);

// key -> path text, keys in byte order; written compact.
infra::Json python_output_bindings_json(const std::vector<PythonRunOutputBinding>& bindings);

PythonOutputBindingEnvProjection project_python_output_binding_env_aliases(
    const std::vector<PythonRunOutputBinding>& bindings);

// The variables a run with these bindings sets for its script: the bindings
// JSON, then one alias per unambiguous key; nothing without bindings.
std::vector<std::pair<std::string, std::string>> python_output_binding_env_vars(
    const std::vector<PythonRunOutputBinding>& bindings);

// Names the first three shared alias names; none when every name is unique.
std::optional<std::string> python_output_binding_env_collision_warning(
    const std::vector<PythonRunOutputBinding>& bindings);

std::vector<std::string> python_artifact_missing_output_next_actions(
    bool has_output_dir, bool has_declared_outputs, bool has_write_args,
    const std::vector<PythonRunOutputBinding>& bindings);

// The structured "PYTHON_ARTIFACT_CONTRACT_REQUIRED" error of a run that must
// leave files but declares nowhere to put them.
std::string artifact_required_missing_contract_error(std::string_view script_ref, std::string_view cwd_ref,
                                                     const std::optional<std::string>& output_dir_ref);

// Sets "declared_output_bindings" and adds the bound files that now exist to
// "output_paths" and "result_files" under their keys.
void merge_declared_output_bindings(infra::Json& result, const std::vector<PythonRunOutputBinding>& bindings);

}  // namespace ostrel::tools
