#pragma once
// The approval card of a managed-runtime change: one question and a proposal
// (what is done, which folders it may touch, how it is validated and rolled
// back), written per runtime action in English. An unknown action gets the
// general texts. Never fails: a runtime folder that cannot be determined is
// named by its usual place, a workspace state folder that cannot is left out.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::chat {

struct RuntimeActionInput {
  std::string_view action;  // "ensure_bootstrap", "ensure_python", "ensure_workspace_env", "apply_sync", "rebuild"
  const std::filesystem::path& workspace;
  std::string_view python_version;  // as given (normalised by the caller)
  const std::vector<std::string>& dependencies;  // as given; the texts name them (package_list_text)
  bool managed_python_ready = false;
};

struct RuntimeMutationApproval {
  std::string question;
  infra::Json proposal;
};

// The packages as the card names them: ": " then the first ten (names and
// pins, trimmed; blank entries skipped) joined by ", ", then ", and N more"
// past ten; empty for none.
std::string package_list_text(const std::vector<std::string>& dependencies);

// The ten keys `action`, `dependencies`, `files`, `python_version`,
// `risk_level` ("high"), `rollback`, `runtime_scope` ("workspace"),
// `summary`, `validation`, `workspace_path`.
infra::Json build_runtime_bootstrap_proposal(const RuntimeActionInput& input);
RuntimeMutationApproval build_runtime_mutation_approval(const RuntimeActionInput& input);

}  // namespace ostrel::chat
