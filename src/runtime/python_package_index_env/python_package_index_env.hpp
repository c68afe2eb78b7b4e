#pragma once
// The package-index settings every uv command gets: uv's and pip's own index
// variables from the environment, then the `OSTREL_` aliases for the targets
// that have no value of their own. Values are read from the captured
// environment map; only the command is changed.
#include "infra/process/process.hpp"

namespace ostrel::runtime {

void apply_package_index_env(infra::ProcessSpec& command);

}  // namespace ostrel::runtime
