#pragma once
// The exec policy's decision on one run: its operation class (one of twelve),
// whether the run is approved automatically (only the four low-risk read-only
// classes, and where the kernel cannot confine the run only with allow-listed
// options), the risk texts, the access class and destination of network
// runs, and the exact-command approval key of an ordinary local command.
// Stores nothing; reads file metadata only.
#include <optional>
#include <string>
#include <string_view>

#include "tools/exec/policy/exec_invocation_facts.hpp"

namespace ostrel::tools {

enum class ExecOperationClass {
  safe_read_only,
  system_metadata,
  tool_probe,
  archive_listing,
  local_repeatable_process,
  network_remote,
  filesystem_mutation,
  shell_trampoline,
  sensitive_read,
  supply_chain,
  persistence,
  privilege_system,
};

std::string_view exec_operation_class_name(ExecOperationClass value);

struct ExecApprovalDecision {
  ExecInvocationFacts facts;
  std::string risk_reason;
  std::optional<std::string> approval_key;  // "exec.run.command::<16 hex>", local_repeatable_process only
  std::string approval_scope = "session";
  std::optional<std::string> safer_alternative;
  std::optional<std::string> destination_summary;
  std::string operation_class;
  std::string risk_level;  // "low" when approved automatically, else "high"
  std::optional<std::string> auto_approval_source;
  std::optional<std::string> access_class;
  bool auto_approve = false;
  bool networked = false;
  ExecOperationClass risk_class = ExecOperationClass::local_repeatable_process;
};

ExecApprovalDecision decide_exec_run_approval_with_resolution(const ExecRunApprovalInput& input);

}  // namespace ostrel::tools
