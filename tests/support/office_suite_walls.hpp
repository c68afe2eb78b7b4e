#pragma once
// Whether this kernel builds the walls the office suite renders and computes
// in: Landlock that keeps its sockets private, and namespaces of its own.
// Where it does not, the inspect run skips the page renders and leaves a
// workbook's formulas uncomputed, and says why.
#include "infra/process/landlock_confinement.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace ostrel::test {

inline bool office_suite_walls_available() {
  return tools::unattended_runs_confinable() && infra::landlock_confines_unix_sockets() &&
         infra::private_namespaces_available();
}

}  // namespace ostrel::test
