#include "infra/process/run_init.hpp"

#include <unistd.h>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {

std::expected<std::string, std::string> run_init_program() {
  static const std::expected<std::string, std::string> found = []() -> std::expected<std::string, std::string> {
    auto folder = executable_dir();
    if (!folder) return std::unexpected(folder.error());
    const std::string path = (*folder / run_init_file_name).string();
    if (::access(path.c_str(), X_OK) != 0)
      return std::unexpected(fmt::format("the run's init program {} is missing or cannot be run", path));
    return path;
  }();
  return found;
}

}  // namespace ostrel::infra
