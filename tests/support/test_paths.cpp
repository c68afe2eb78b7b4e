/*
 * Turns the two folder names given as compile definitions into paths, and stops the build when
 * either is undefined.
 */
#include "support/test_paths.hpp"

#if !defined(OSTREL_SOURCE_DIR) || !defined(OSTREL_BUILD_DIR)
#error "OSTREL_SOURCE_DIR and OSTREL_BUILD_DIR must name the source root and the build folder"
#endif

namespace ostrel::test {

std::filesystem::path source_dir() { return OSTREL_SOURCE_DIR; }
std::filesystem::path build_dir() { return OSTREL_BUILD_DIR; }

}  // namespace ostrel::test
