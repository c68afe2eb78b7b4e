#pragma once
// Turns an exec run's handle arguments into checked, concrete values before
// anything is asked or started: the argument list is screened for skill source
// handles a child could not open, the working folder is resolved (and
// created), and the output handles become records a result can publish.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_published_path_handle.hpp"

namespace ostrel::tools {

// {"handle", "kind", "path", "readable", "writable"}.
infra::Json exec_published_path_handle_json(const ExecPublishedPathHandle& handle);

// The name exec results give a handle kind ("session_root", "skill_source", ...).
std::string_view exec_path_handle_kind_name(runtime::PathHandleKind kind);

struct ResolvedExecCwd {
  std::string cwd_ref;   // the reference used ("@session" when none was given)
  std::string cwd_path;  // canonical working folder
  std::string cwd_root;  // canonical root of the reference's base handle

  bool operator==(const ResolvedExecCwd&) const = default;
};

// Fails with the compact JSON of an "EXEC_ARG_HANDLE_UNRESOLVED" run failure at
// the first argument that names a file through a skill source handle.
std::expected<void, std::string> reject_unresolved_skill_handle_args(const std::vector<std::string>& args);

std::expected<ResolvedExecCwd, std::string> resolve_exec_cwd(const runtime::ToolSessionState& state,
                                                             const std::optional<std::string>& cwd_ref);

// The records in order of first appearance; nothing is registered or created.
std::expected<std::vector<ExecPublishedPathHandle>, std::string> resolve_exec_output_handles(
    const runtime::ToolSessionState& state, const std::optional<std::vector<std::string>>& output_refs);

}  // namespace ostrel::tools
