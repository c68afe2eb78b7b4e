#pragma once
// The approval request of one exec run: the question shown to the user and
// the proposal object (keys in ascending order) that the user, the reviewer
// and the guardrail judge. Environment overrides that change which code runs
// (PATH, NODE_OPTIONS, NODE_PATH, PYTHON*, JAVA_*) are shown with their
// values, so a person approving the run sees them.
#include <cstdint>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/exec/policy/exec_invocation_facts.hpp"

namespace ostrel::tools {

struct ExecRunApproval {
  std::string question;
  infra::Json proposal;
};

// Decides the run afresh, so the proposal always agrees with the decision the
// caller holds; `cwd_ref` and the time-out are only shown.
ExecRunApproval build_exec_run_approval_with_resolution(const ExecRunApprovalInput& input, std::string_view cwd_ref,
                                                        std::uint64_t timeout_sec);

}  // namespace ostrel::tools
