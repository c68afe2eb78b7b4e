#pragma once
// The interpreter a python run uses: the program to start, its version label
// and, when known, the interpreter file itself; the labels of the managed
// interpreters, and the probe of the session runtime and the host's python.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/host_command_env/host_command_env.hpp"

namespace ostrel::tools {

struct PythonProbe {
  std::string command;  // spawned as given: an absolute path or a name looked up in PATH
  std::string version;
  std::optional<std::filesystem::path> path;

  bool operator==(const PythonProbe&) const = default;
};

// "Managed Python {version}" / "Managed Skill Python {version}", the
// interpreter as command and path.
PythonProbe workspace_probe(const std::filesystem::path& python, std::string_view python_version);
PythonProbe skill_probe(const std::filesystem::path& python, std::string_view python_version);

// The whole output as lossy UTF-8, trimmed; none when nothing is left.
std::optional<std::string> read_python_version_line(std::string_view output);

// The first of "python3" and "python" found on the host's search path (the
// bare name when not found) that answers "--version" with exit 0 within 5 s:
// its stdout, else its stderr, else "Python (version unknown)".
std::optional<PythonProbe> probe_host_python(const runtime::HostCommandEnv& host);

// {"managed_runtime": the workspace's runtime status, "host_python":
// {"command","version","path"} of the first of "python3" and "python" on the
// host command PATH that answers "--version" with exit 0, or null}. Each
// version command may take 5 s; one that hangs is passed over.
std::expected<infra::Json, std::string> probe_workspace_runtime(const std::filesystem::path& workspace);

}  // namespace ostrel::tools
