/*
 * Looks up the init program beside the executable on the first call and keeps the outcome, error
 * included, until the process ends; concurrent first callers wait for that one lookup.
 */
#include "infra/process/run_init.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {

const std::expected<RunInitProgram, std::string>& run_init_program() {
  static const std::expected<RunInitProgram, std::string> found = []() -> std::expected<RunInitProgram, std::string> {
    auto folder = executable_dir();
    if (!folder) return std::unexpected(folder.error());
    RunInitProgram program{.path = (*folder / run_init_file_name).string()};
    program.descriptor = ::open(program.path.c_str(), O_PATH | O_CLOEXEC);
    // Above 0-2, which a child's start replaces.
    if (program.descriptor >= 0 && program.descriptor < 3) {
      // If 0 was closed, open may return 0; the copy then gets 3 or higher, or -1 on failure,
      // which the check below turns into the error.
      const int moved = ::fcntl(program.descriptor, F_DUPFD_CLOEXEC, 3);
      ::close(program.descriptor);
      program.descriptor = moved;
    }
    struct stat info {};
    if (program.descriptor < 0 || ::fstat(program.descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(program.path.c_str(), X_OK) != 0) {
      // A file that failed the checks is still open here.
      if (program.descriptor >= 0) ::close(program.descriptor);
      return std::unexpected(fmt::format("the run's init program {} is missing or cannot be run", program.path));
    }
    return program;
  }();
  return found;
}

}  // namespace ostrel::infra
