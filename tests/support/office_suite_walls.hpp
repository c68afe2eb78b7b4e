#pragma once
// Whether this machine builds the walls the office suite renders and computes
// in: Landlock, and namespaces of its own (a private root and network), at
// whatever Landlock ABI the program sees. Where it does not, the inspect run
// skips the page renders and leaves a workbook's formulas uncomputed, and
// says why.
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/private_namespaces.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace ostrel::test {

inline bool office_suite_walls_available() {
  return tools::unattended_runs_confinable() && infra::private_namespaces_available();
}

}  // namespace ostrel::test
