/*
 * Collects warnings in one array inside the result, so several can be reported for the same
 * change.
 */
#include "tools/files/write/change_warnings.hpp"

#include <string>

namespace ostrel::tools {

void add_change_warning(infra::Json& result, std::string_view warning) {
  infra::Json& warnings = result["warnings"];
  // A value under the key that is not an array is replaced, and its content dropped.
  if (!warnings.is_array()) warnings = infra::Json::array();
  warnings.push_back(std::string(warning));
}

}  // namespace ostrel::tools
