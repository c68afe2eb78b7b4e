#pragma once
// Where a built-in tool's golden definition text lives: in its own test
// folder, tests/chat/<tool folder>/golden/<tool name>.json.
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_paths.hpp"

namespace ostrel::chat::test_support {

// Every golden file of that name among the tool folders (one, when the tree is sound).
inline std::vector<std::filesystem::path> builtin_tool_golden_files(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  for (const auto& folder : fs::directory_iterator(test::source_dir() / "tests" / "chat")) {
    fs::path golden = folder.path() / "golden" / (name + ".json");
    if (fs::exists(golden)) found.push_back(std::move(golden));
  }
  return found;
}

}  // namespace ostrel::chat::test_support
