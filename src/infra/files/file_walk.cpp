#include "infra/files/file_walk.hpp"

#include <system_error>

namespace ostrel::infra {
namespace {

namespace fs = std::filesystem;

void walk_regular_files(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_error;
    auto status = it->symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      walk_regular_files(it->path(), out);
    } else if (fs::is_regular_file(status)) {
      out.push_back(it->path());
    }
  }
}

}  // namespace

std::vector<fs::path> regular_files_below(const fs::path& dir) {
  std::vector<fs::path> files;
  walk_regular_files(dir, files);
  return files;
}

}  // namespace ostrel::infra
