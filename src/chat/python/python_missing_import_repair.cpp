/*
 * Turns a run's error output into an approved package install and a new interpreter to run with.
 * The import name leads to a package, the package to a proposal and a question, and only a granted
 * approval leads on to the install. Running the script again is left to the caller, which gets the
 * probe and a record of the repair. A refusal travels as a value, while failures of the runtime
 * steps travel as errors.
 */
#include "chat/python/python_missing_import_repair.hpp"

#include <fmt/core.h>

#include "chat/managed_runtime/managed_runtime_approval.hpp"
#include "chat/managed_runtime/runtime_action_proposals.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "tools/python/python_import_repair.hpp"

namespace ostrel::chat {

using infra::Json;

std::expected<MissingImportRepairOutcome, std::string> maybe_repair_missing_import(const MissingImportRepairInput& input) {
  const auto import_name = tools::find_missing_python_import(input.runtime_env_kind, input.stderr_full);
  // An output that names no missing import, or an import without a known package, is an ordinary
  // "nothing to repair" and not an error.
  if (!import_name) return std::monostate{};
  const auto package = tools::missing_import_package(*import_name);
  if (!package) return std::monostate{};

  const std::vector<std::string> packages{*package};
  const std::string version = runtime::managed_python_version();
  // Asked before the proposal is built, because both the proposal and the approval request carry
  // the answer.
  auto available = runtime::managed_python_available(version);
  if (!available) return std::unexpected(available.error());
  Json proposal = build_runtime_bootstrap_proposal({.action = "apply_sync",
                                                    .workspace = input.workspace,
                                                    .python_version = version,
                                                    .dependencies = packages,
                                                    .managed_python_ready = *available});
  // The suffix keeps this approval apart from others of the same tool call: "call_7" becomes
  // "call_7::run::missing-import-repair".
  const std::string key = std::string(input.tool_call_id) + "::run::missing-import-repair";
  auto decision = request_managed_runtime_approval_if_needed(
      input.app, input.manager,
      {.session_id = input.session_id,
       .request_id = input.request_id,
       .tool_call_id = key,
       .tool_name = "python",
       .target_folder = input.workspace,
       .action = "run",
       .dependencies = packages,
       .question = fmt::format("Allow Ostrel to install Python package '{}' to repair missing import '{}' and retry once?",
                               *package, *import_name),
       .proposal = std::move(proposal),
       .managed_python_ready = *available,
       .ask_before_install = true});
  // A failed approval request ends the call as an error; the line after it hands a refusal back as
  // the payload, before anything is installed.
  if (!decision) return std::unexpected(decision.error());
  if (decision->declined) return std::move(*decision->declined);

  auto ready =
      runtime::ensure_system_python_runtime_for_packages(input.workspace, packages, "python_run_missing_import_repair");
  if (!ready) return std::unexpected(ready.error());
  // Trust is recorded only once the install has succeeded. A failure to record it still fails the
  // call, although the package is then already in place.
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(packages); !trusted)
    return std::unexpected(trusted.error());
  const std::string python = infra::path_text(ready->python_path);
  // The probe points at the shared runtime's interpreter but keeps the version label of the
  // caller's probe; the new interpreter is not asked for its version here.
  return MissingImportRepair{
      .probe = {.command = python, .version = input.probe.version, .path = ready->python_path},
      .record = Json{{"import_name", *import_name},
                     {"mode", "missing_import_repair"},
                     {"package", *package},
                     {"runtime_env_kind", std::string(input.runtime_env_kind)},
                     {"status", "applied"},
                     {"system_runtime",
                      {{"env_path", infra::path_text(ready->env_path)},
                       {"python_path", python},
                       {"status", ready->status},
                       {"used_previous_runtime", ready->used_previous_runtime}}}}};
}

}  // namespace ostrel::chat
