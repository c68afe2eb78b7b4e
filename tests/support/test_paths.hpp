#pragma once
// The source root and the build folder of the tree the tests were built in.
// They are compiled into one small unit of their own, so no other object
// carries a folder name and a clone in another folder reuses the cached ones.
#include <filesystem>

namespace ostrel::test {

std::filesystem::path source_dir();
std::filesystem::path build_dir();

}  // namespace ostrel::test
