#pragma once
// Whether a python run can be trusted from where its script lies and where
// it came from, and the review proposal the approval shows or the reviewer
// judges. Trusted are only an official skill's own script in that skill's
// `scripts` folder still matching its recorded snapshot, and a script the
// agent wrote (of no untrusted origin) still matching its record, in the
// session's or the skill's folders; everything else needs approval. Pure:
// never fails, reads nothing but its input (the inspection step reads the
// script, at most its first 64 KiB).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_records.hpp"

namespace ostrel::tools {

struct PythonRunPolicyInput {
  std::optional<std::filesystem::path> session_root;          // canonical
  std::optional<std::filesystem::path> skill_root;            // canonical, of the run's skill
  std::optional<std::filesystem::path> skill_workspace_root;  // canonical, of that skill
  std::string script_ref;
  std::string cwd_ref;
  std::filesystem::path script_path;  // canonical
  std::filesystem::path cwd_path;
  std::vector<std::filesystem::path> allowed_roots;
  std::optional<bool> skill_source;  // is the run's skill a user skill; none without a skill
  std::optional<runtime::SessionScriptProvenanceRecord> provenance;
  bool is_skill_run = false;
  bool provenance_hash_matches = false;
};

enum class PythonScriptLocation {
  session_scripts,
  session_scope,
  skill_scripts,
  skill_scope,
  skill_workspace_scripts,
  skill_workspace_scope,
  other_allowed_root,
};

std::string_view python_script_location_word(PythonScriptLocation location);
// The phrase the risk reasons use; empty for other_allowed_root.
std::string_view python_script_location_phrase(PythonScriptLocation location);

struct PythonRunTrusted {
  infra::Json proposal;
  std::string reason;  // "trusted_official_skill_script" or "trusted_agent_authored_script"
};
struct PythonRunNeedsApproval {
  std::string title;  // "Allow Ostrel to run Python script {} from {}?"
  infra::Json proposal;
};
using PythonRunPolicyDecision = std::variant<PythonRunTrusted, PythonRunNeedsApproval>;

// Whether `root` is one of `allowed` (component by component).
bool root_is_allowed(const std::filesystem::path& root, const std::vector<std::filesystem::path>& allowed);
// The path relative to `root` starts with a component "scripts" and has one more.
bool path_is_within_scripts_dir(const std::filesystem::path& path, const std::filesystem::path& root);
// The skill root first, then the skill workspace; other_allowed_root otherwise.
PythonScriptLocation classify_trusted_location(const PythonRunPolicyInput& input);
// The script's file name when it is UTF-8 and not blank (trimmed), else `fallback` trimmed.
std::string safe_script_name(std::string_view fallback, const std::filesystem::path& path);

PythonRunPolicyDecision evaluate_python_run_policy(const PythonRunPolicyInput& input);

// The proposal with "script_inspection", or "script_inspection_unavailable"
// ({error cut to 300 characters, path}) when the script cannot be read; as
// it is for a file of no script language the inspector knows, or a proposal
// that is not an object.
infra::Json attach_script_inspection_to_python_review_proposal(infra::Json proposal,
                                                               const std::filesystem::path& script_path);
// The same with the inspection's answer given.
infra::Json attach_python_script_inspection(infra::Json proposal, const std::filesystem::path& script_path,
                                            const std::optional<std::expected<infra::Json, std::string>>& inspection);

}  // namespace ostrel::tools
