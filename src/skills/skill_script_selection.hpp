#pragma once
// Which script of a skill a run_script call means, and how its argument texts
// become the python tool's structured arguments. The choice goes by script
// id, then by script reference, then to the only runnable script; the two
// selection failures are JSON texts that list the valid scripts and repeat
// the request for a retry, the reference checks plain coded texts. Nothing
// here writes a file or changes the session.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::skills {

struct ResolvedSkillScriptSelection {
  std::string script_id;
  std::string script_ref;               // "@skillfs:<name>/scripts/..."
  std::filesystem::path relative_path;  // first component "scripts"

  bool operator==(const ResolvedSkillScriptSelection&) const = default;
};

// The parts of a run_script request that a selection failure repeats in its
// `retry_input`.
struct SkillScriptRequestEcho {
  std::vector<std::string> args;
  std::optional<std::string> cwd_ref;
  std::vector<std::string> output_refs;
  std::optional<std::uint64_t> timeout_sec;
};

// "@skillfs:" + the trimmed name + "/" + the path.
std::string canonical_skill_script_ref(std::string_view skill_name, std::string_view relative_path);

// The compact JSON text of a failed run_script selection: the code, the
// message, the skill's runnable scripts under `valid_scripts` and a
// `retry_input` the model can send again (naming the only script when the
// skill has exactly one).
std::string skill_script_selection_error(std::string_view error_code, std::string_view message,
                                         std::string_view skill_name, const std::filesystem::path& skill_dir,
                                         std::optional<std::string_view> requested_script_id,
                                         std::optional<std::string_view> requested_script_ref,
                                         std::optional<std::string_view> resolved_path,
                                         const SkillScriptRequestEcho& request);

// The script the call names; the file need not exist yet (the caller checks).
std::expected<ResolvedSkillScriptSelection, std::string> resolve_skill_script_selection(
    std::string_view skill_name, const std::filesystem::path& skill_dir,
    const std::optional<std::string>& script_id, const std::optional<std::string>& script_ref,
    const SkillScriptRequestEcho& request);

// Whether a script argument that names a path is read or written: the option
// before it decides when its words say, else the handle (an unregistered one
// is read). A registered handle that is neither readable nor writable is an
// error text.
std::expected<runtime::FsPathIntent, std::string> skill_script_arg_path_intent(
    const runtime::ToolSessionState& session, std::string_view arg, std::optional<std::string_view> option);

// "@skill", "@session" (any case), "@skillfs:..." and "@skill:..." handles,
// and any token registered in the session.
bool skill_script_arg_looks_like_handle(const runtime::ToolSessionState& session, std::string_view text);

// One object per argument group: an option takes the next text as its value
// unless that starts with "-"; a value that looks like a handle is a path
// with its intent ("read" when the intent cannot be told).
infra::Json build_python_args_for_skill_script(const runtime::ToolSessionState& session,
                                               const std::vector<std::string>& args);

}  // namespace ostrel::skills
