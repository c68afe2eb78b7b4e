#pragma once
// The one managed Python version of this start: "3.12" where the system has a
// Python 3.12 interpreter, else the version of the system `python3`, else
// "3.12" (whose installs then fail like uv offline). Only the system folders
// count, so a tool manager's shims on the PATH change nothing. It is chosen
// once per process (by the start-up hook, or on first use before it) and
// never written to disk.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::runtime {

struct ManagedPythonVersionChoice {
  std::string python_version;  // "3.12", "3.11", ...
  std::string source;          // "python3.12", "python3" or "default"
};

// The choice over a root standing for "/" (tests give a fixture folder). At
// most one short `python3 --version` runs, limited to 2 s.
ManagedPythonVersionChoice choose_managed_python_version(const std::filesystem::path& system_root);

// Makes the process's choice once; later calls return it unchanged.
const ManagedPythonVersionChoice& select_managed_python_version();

// The version every caller uses.
std::string managed_python_version();

// Whether the managed Python of this start is the version a skill or a
// session asks for: the same text, or one it begins with ("3" for "3.11").
// A blank request asks for nothing in particular.
bool managed_python_serves_version(std::string_view requested);

// "RUNTIME_PYTHON_VERSION_UNAVAILABLE: ..." naming the version asked for and
// the one this machine has, when the managed Python is not it. Every runtime
// this process prepares runs the managed Python, so no other version can be
// had, and no record may claim one.
std::expected<void, std::string> require_managed_python_version(std::string_view requested);

// Test hook: the version `managed_python_version` answers while it lives.
class ScopedManagedPythonVersion {
 public:
  explicit ScopedManagedPythonVersion(std::string version);
  ~ScopedManagedPythonVersion();
  ScopedManagedPythonVersion(const ScopedManagedPythonVersion&) = delete;
  ScopedManagedPythonVersion& operator=(const ScopedManagedPythonVersion&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace ostrel::runtime
