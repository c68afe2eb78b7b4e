/*
 * Turns the compiled-in path into a lexically normal one without touching the disk.
 */
#include "runtime/python_package_registry/source_asset_root.hpp"

namespace ostrel::runtime {

std::filesystem::path source_tree_python_asset_root() {
  return std::filesystem::path(OSTREL_SOURCE_PYTHON_ASSET_ROOT).lexically_normal();
}

}  // namespace ostrel::runtime
