/*
 * Tests a file name against one anchored pattern, which is compiled on first use and kept for
 * later calls.
 */
#include "tools/files/transactional_temp_names.hpp"

#include "infra/text/regex.hpp"

namespace ostrel::tools {

bool is_transactional_write_temp_file_name(std::string_view file_name) {
  static const infra::Regex pattern = infra::Regex::fixed(R"(^\..+\.fw_[0-9]+_[0-9a-f]{16}\.tmp$)");
  return pattern.search(file_name);
}

}  // namespace ostrel::tools
