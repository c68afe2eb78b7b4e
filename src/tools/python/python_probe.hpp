#pragma once
// The interpreter a python run uses: the program to start, its version label
// and, when known, the interpreter file itself.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::tools {

struct PythonProbe {
  std::string command;  // spawned as given: an absolute path or a name looked up in PATH
  std::string version;
  std::optional<std::filesystem::path> path;

  bool operator==(const PythonProbe&) const = default;
};

}  // namespace ostrel::tools
