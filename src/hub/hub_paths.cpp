/*
 * Judges paths by their text alone, without reading the disk, so a caller that has to rule out
 * symbolic links must pass canonical paths.
 */
#include "hub/hub_paths.hpp"

#include <system_error>

namespace ostrel::hub {

bool entry_name_stays_inside(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return false;
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    // `a/../b` passes, while `a/../../b` goes from depth 1 to 0 and fails at the second `..`.
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

bool inside_by_components(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::filesystem::path normal = path.lexically_normal();
  const std::filesystem::path top = root.lexically_normal();
  auto p = normal.begin();
  // Comparing components and not characters keeps `/data/ab` from counting as inside `/data/a`.
  for (auto r = top.begin(); r != top.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing empty component of "dir/"
    if (p == normal.end() || *p != *r) return false;
  }
  return true;
}

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace ostrel::hub
