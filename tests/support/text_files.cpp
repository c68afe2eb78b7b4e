/*
 * Reads and writes whole text files, the script writer going through the plain one.
 */
#include "support/text_files.hpp"

#include <fstream>

#include "infra/files/atomic_file.hpp"

namespace ostrel::test {
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) { return infra::read_file_to_string(path).value_or("<missing>"); }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is flushed before a caller
  // changes the mode or runs the file.
  std::ofstream(path, std::ios::binary) << text;
}

void write_shell_script(const fs::path& path, const std::string& body, fs::perms mode) {
  write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, mode, fs::perm_options::replace);
}

}  // namespace ostrel::test
