#pragma once
// The names of the hidden files that stage transactional writes beside their
// targets: a dot, the target's name, ".fw_", a number, "_", 16 lower-case hex
// digits and ".tmp". The temporary files of atomic writes never match.
#include <string_view>

namespace ostrel::tools {

bool is_transactional_write_temp_file_name(std::string_view file_name);

}  // namespace ostrel::tools
