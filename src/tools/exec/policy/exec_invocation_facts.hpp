#pragma once
// The facts of one exec run that the approval decision classifies: the
// normalised program, the trimmed arguments, the folders, the environment
// override names and fingerprints, the local and remote targets picked by
// program, and the risk flags. The program is named as the command named it
// (a relative program path taken from the working folder); where a symbolic
// link leads to another program, that one is judged too, and the run gets the
// graver of the two classes ("npm" stays a package manager though it links to
// "npm-cli.js", and "cat" that links to "bash" is a shell). Built once per decision; reads file metadata (nearest existing
// ancestors, canonical paths) but changes nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/exec/policy/exec_env_spec.hpp"

namespace ostrel::tools {

// What the run action knows of a run when it asks the exec policy.
struct ExecRunApprovalInput {
  std::string command;  // trimmed by the caller
  std::vector<std::string> args;
  std::string cwd_path;
  std::string cwd_root;  // canonical root of the working folder's base handle
  bool background = false;
  ExecEnvSpec env;
  std::optional<std::filesystem::path> resolved_program;
  std::vector<std::string> writable_roots;
  // The run can be confined by the kernel (see infra's Landlock confinement).
  // Without it a run the policy would approve by itself asks once any option
  // is outside the program's short allow-list.
  bool kernel_confinement = true;
};

struct ExecInvocationFacts {
  std::string program;
  // What a symbolic link runs, when it has another name.
  std::optional<std::string> target_program;
  std::vector<std::string> args;
  std::string cwd_path;
  std::string cwd_root;
  std::vector<std::string> writable_roots;
  std::vector<std::string> env_keys;
  std::vector<std::string> env_fingerprints;
  std::vector<std::string> local_targets;
  std::vector<std::string> remote_targets;
  std::optional<std::string> resolved_program;
  bool background = false;
  bool inline_code = false;
  bool filesystem_mutation = false;
  bool sensitive_target = false;
  bool credential_args = false;
  bool program_in_writable_scope = false;
  // The program lies in the working folder's root (a file the session holds).
  bool program_in_working_folder = false;
};

ExecInvocationFacts build_exec_invocation_facts(const ExecRunApprovalInput& input);

// The same facts judged by the link's target program (a copy when there is none).
ExecInvocationFacts exec_invocation_facts_for_target(const ExecInvocationFacts& facts);

// The nearest existing ancestor-or-self of `path`, canonical, lies within the
// canonical nearest existing ancestor of `root` (whole components compared).
bool exec_path_within_root(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace ostrel::tools
