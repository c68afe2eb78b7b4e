#pragma once
// The options each automatically approved program may take when the kernel
// cannot confine the run: on such a host the operand checks are the only
// guard, so an option they do not know (one that names a file to read, a
// program to run, a link to follow) sends the run to a person instead.
#include "tools/exec/policy/exec_invocation_facts.hpp"

namespace ostrel::tools {

// Every option of the run (each letter of a short-option cluster, each long
// option by its full name before any "=") is on the program's short list. The
// words after "--" are operands. A lone help or version request counts as allowed.
bool exec_options_within_allowlist(const ExecInvocationFacts& facts);

}  // namespace ostrel::tools
