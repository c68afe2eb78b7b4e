/*
 * Decides which major.minor of Python the managed runtime uses and checks requests against it. The
 * choice prefers 3.12 in the system folders, then whatever python3 there turns out to be, then a
 * fixed default. It is made once per process and kept; a scoped override, guarded by a mutex,
 * takes precedence over it while it lives.
 */
#include "runtime/runtime_manager/managed_python_version.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string_view>

#include <fmt/core.h>

#include "infra/config/slow_constants.hpp"
#include "infra/files/path_status.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Serves as the last resort and as the version reported for a python3.12 executable, whose name is
// spelled out in the search; the two must agree.
constexpr std::string_view default_version = "3.12";
constexpr std::chrono::milliseconds version_probe_limit{2000};

// An executable regular file, or a link to one.
bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "3.11" from "3.11", "3.11.2" or "3.11.2+": the major.minor of a version text.
std::optional<std::string> major_minor(std::string_view text) {
  // On "3.11.2+" the index stops at 4, after "11"; the dot there is an allowed follower, so "3.11"
  // is returned. A lower-case letter may follow too, so "3.13rc1" gives "3.13", while "3.11-x"
  // gives nothing.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!digits()) return std::nullopt;
  if (i < text.size() && text[i] != '.' && text[i] != ' ' && text[i] != '+' && text[i] != '\n' && text[i] != '\r' &&
      !(text[i] >= 'a' && text[i] <= 'z'))
    return std::nullopt;
  return std::string(text.substr(0, i));
}

// "python3.11" names 3.11; "python3" says nothing.
std::optional<std::string> version_from_name(std::string_view name) {
  if (!name.starts_with("python")) return std::nullopt;
  const std::string_view rest = name.substr(6);
  auto version = major_minor(rest);
  // The version must fill the rest of the name, which rejects "python3.11-config".
  if (!version || version->size() != rest.size()) return std::nullopt;
  return version;
}

// "Python 3.11.2" loses its first seven characters and gives "3.11". A run that fails, times out
// or prints something else gives nothing.
std::optional<std::string> version_from_output(const fs::path& python) {
  infra::ProcessSpec probe{.program = python.string(),
                           .arguments = {"--version"},
                           .environment = infra::python_child_environment(),
                           .timeout = infra::slow_constant(version_probe_limit),
                           .max_output_bytes = 4096};
  auto ran = infra::run_process(probe);
  if (!ran || ran->timed_out || ran->status.exit_code != 0) return std::nullopt;
  // Older interpreters print the version on standard error.
  const std::string& out = ran->stdout_text.empty() ? ran->stderr_text : ran->stdout_text;
  const std::string_view first_line = std::string_view(out).substr(0, out.find('\n'));
  const std::string_view trimmed = infra::trim_whitespace(first_line);
  if (!trimmed.starts_with("Python ")) return std::nullopt;
  return major_minor(trimmed.substr(7));
}

std::mutex& choice_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& test_version() {
  static std::optional<std::string> version;
  return version;
}

}  // namespace

// A python3.12 in either folder wins before any python3 is considered.
ManagedPythonVersionChoice choose_managed_python_version(const fs::path& system_root) {
  for (const char* folder : {"usr/bin", "usr/local/bin"})
    if (is_executable_file(system_root / folder / "python3.12")) return {std::string(default_version), "python3.12"};
  for (const char* folder : {"usr/bin", "usr/local/bin"}) {
    const fs::path python = system_root / folder / "python3";
    if (!is_executable_file(python)) continue;
    std::error_code ec;
    // A link such as python3 to python3.11 reveals the version by its target's name, which saves
    // starting the interpreter.
    const fs::path resolved = infra::canonical_path(python, ec);
    if (!ec)
      if (auto version = version_from_name(resolved.filename().native())) return {*version, "python3"};
    if (auto version = version_from_output(python)) return {*version, "python3"};
    // Only the first executable python3 is consulted; if it yields no version, the default applies
    // without a look at the second folder.
    break;
  }
  return {std::string(default_version), "default"};
}

const ManagedPythonVersionChoice& select_managed_python_version() {
  // Initialized once, even with several threads calling; a Python installed later is not noticed
  // by this process.
  static const ManagedPythonVersionChoice choice = choose_managed_python_version("/");
  return choice;
}

std::string managed_python_version() {
  {
    // The lock covers only the copy of the override and is released before the selection, which
    // may have to start a process.
    std::lock_guard lock(choice_mutex());
    if (test_version()) return *test_version();
  }
  return select_managed_python_version().python_version;
}

bool managed_python_serves_version(std::string_view requested) {
  requested = infra::trim_whitespace(requested);
  if (requested.empty()) return true;
  const std::string have = managed_python_version();
  // Matches whole components: "3" is served by "3.12", but "3.1" is not, as the next character is
  // "2". A patch request such as "3.12.4" is refused because only major.minor is known.
  return have == requested || (have.size() > requested.size() && have.starts_with(requested) &&
                               have[requested.size()] == '.');
}

std::expected<void, std::string> require_managed_python_version(std::string_view requested) {
  if (managed_python_serves_version(requested)) return {};
  const std::string have = managed_python_version();
  return std::unexpected(fmt::format(
      "RUNTIME_PYTHON_VERSION_UNAVAILABLE: Python {} was asked for, but this machine has Python {} (the managed "
      "runtime runs Python {} only); declare python_version \"{}\" or leave it out",
      infra::trim_whitespace(requested), have, have, have));
}

// The override applies to all threads, not just this one. Nested values must end in reverse order,
// since each puts back what it found.
ScopedManagedPythonVersion::ScopedManagedPythonVersion(std::string version) {
  std::lock_guard lock(choice_mutex());
  previous_ = std::exchange(test_version(), std::move(version));
}

ScopedManagedPythonVersion::~ScopedManagedPythonVersion() {
  std::lock_guard lock(choice_mutex());
  test_version() = std::move(previous_);
}

}  // namespace ostrel::runtime
