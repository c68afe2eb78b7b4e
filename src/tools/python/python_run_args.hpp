#pragma once
// Turning the path-like parts of a python run into real paths: the run scope
// (a loaded skill's folders or the session folder), the working-folder
// handle, and the script arguments, which become the argument list plus one
// output binding per argument the script is to write. Every failure is one
// error text; nothing is written and the session state is only read.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_state.hpp"
#include "tools/python/python_args.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::tools {

// One file a run is to write: `parent_dir` is the folder under which the
// output is accepted (the handle's write-scope root for a script argument,
// the file's own folder for a declared output).
struct PythonRunOutputBinding {
  std::string key;
  std::filesystem::path path;
  std::filesystem::path parent_dir;

  bool operator==(const PythonRunOutputBinding&) const = default;
};

struct PythonRunScope {
  bool is_skill_scope = false;
  std::vector<std::filesystem::path> allowed_roots;  // canonical

  bool operator==(const PythonRunScope&) const = default;
};

struct ResolvedPythonRunArgs {
  std::vector<std::string> argv;  // what follows the script path
  std::vector<PythonRunOutputBinding> output_bindings;

  bool operator==(const ResolvedPythonRunArgs&) const = default;
};

// Skill scope when the canonical script lies under the skill's root or its
// workspace; otherwise the session folder (a skill's script copied into the
// session runs in session scope).
std::expected<PythonRunScope, std::string> determine_python_run_scope(const std::filesystem::path& canonical_script,
                                                                      const runtime::ToolSessionState& state,
                                                                      const SkillPythonContext* skill);

// "@skillws:<name>" for a skill-scoped run with a name, else "@session".
std::string default_python_cwd_ref(bool is_skill_scope, const std::optional<std::string>& skill_name);

// A working folder may only be "@session" (any ASCII case) or "@skillws:<name>",
// each with a suffix.
std::expected<void, std::string> ensure_python_cwd_ref_allowed(std::string_view cwd_ref);

std::expected<ResolvedPythonRunArgs, std::string> resolve_python_run_args_from_handles(
    const runtime::ToolSessionState& state, const std::vector<PythonRunArg>& args);

// Handle failures ("PATH_HANDLE_...") become a structured error with a hint
// on using handles; every other text passes as it is.
std::string wrap_python_run_arg_resolution_error(const std::string& error);

// A key that is not in `used` yet: `base`, else "{base}_2", "{base}_3", ...;
// the chosen key is added to `used`.
std::string unique_binding_key(const std::string& base, std::set<std::string>& used);

}  // namespace ostrel::tools
