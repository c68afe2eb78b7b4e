#pragma once
// The five class questions the exec policy asks of a run's facts: a read-only
// inspection inside the working folder's scope, a system metadata lookup, a
// tool availability or version probe, an archive listing, a sensitive read.
// The first four refuse any run with a risk flag (background, environment
// overrides, inline code, file changes, remote targets, a sensitive target, a
// program inside the writable scope) and any option that makes the program
// run another program or change the system.
#include <string>
#include <string_view>
#include <vector>

#include "tools/exec/policy/exec_invocation_facts.hpp"

namespace ostrel::tools {

bool is_safe_read_only_command(const ExecInvocationFacts& facts);

// Every local target (or, without targets, the working folder) lies inside the
// working folder's root once symbolic links are resolved; a target that does
// not exist yet is judged by its nearest existing ancestor.
bool read_only_targets_stay_within_scope(const ExecInvocationFacts& facts);

bool is_system_metadata_command(const ExecInvocationFacts& facts);
bool is_tool_probe_command(const ExecInvocationFacts& facts);
bool is_archive_listing_command(const ExecInvocationFacts& facts);

// Reads secrets or other processes' environments; no risk-flag guard.
bool is_sensitive_read_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace ostrel::tools
