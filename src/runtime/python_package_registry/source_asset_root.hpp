#pragma once
// The source tree's Python asset folder, fixed when the program is built: the
// development fallback when no packaged folder exists.
#include <filesystem>

namespace ostrel::runtime {

std::filesystem::path source_tree_python_asset_root();

}  // namespace ostrel::runtime
