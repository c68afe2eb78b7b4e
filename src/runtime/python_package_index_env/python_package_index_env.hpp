#pragma once
// The package-index settings of uv and pip from the application's own
// variables: `OSTREL_PIP_INDEX_URL`, `OSTREL_PIP_EXTRA_INDEX_URL`,
// `OSTREL_PIP_INDEX_STRATEGY` and `OSTREL_UV_PYTHON_INSTALL_MIRROR` feed the
// uv and pip variables that have no value of their own; a value set under a
// uv or pip name is never overridden.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/process/process.hpp"

namespace ostrel::runtime {

// The variable's value from the captured environment, invalid UTF-8 replaced
// and trimmed; a blank value is none.
std::optional<std::string> env_value(std::string_view name);

// The (target, value) pairs the aliases ask for now.
std::vector<std::pair<std::string, std::string>> resolved_alias_target_values();

// Sets the resolved pairs in the process environment and answers how many.
// Runs once where the process entry applies the `.env` files, before the
// environment is captured (the one moment it may still change), so the
// captured map, every uv command and every other child see the targets.
std::size_t initialize_python_package_index_env_aliases();

// uv's and pip's own variables that have a value, trimmed, then the resolved
// pairs, set on the command (never on the process).
void apply_package_index_env(infra::ProcessSpec& command);

// The text with the user name and password of every URL in it removed
// ("https://u:p@host/simple" becomes "https://host/simple").
std::string without_url_credentials(std::string_view text);

// Removes the index credentials from a uv child's environment: always from
// pip's variables (only a build backend reads them), and from uv's own too
// when the child may build a package from source, whose code sees them all.
void remove_package_index_credentials(std::map<std::string, std::string>& environment, bool source_builds);

}  // namespace ostrel::runtime
