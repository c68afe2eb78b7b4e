#pragma once
// The search path user commands are found and started with: the process's
// own PATH, the usual folders of tool installers and package managers, the
// login shell's folders (`path_helper`, which this platform lacks: then none)
// and the system folders, merged without repeats. Captured once per process.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime {

struct HostCommandEnv {
  std::vector<std::filesystem::path> path_entries;  // in search order, no repeats
  std::map<std::string, std::string> env_vars;      // exactly "PATH"

  // Builds the value from the captured environment and `path_helper`.
  static HostCommandEnv capture();
  // `resolve_command_for_env` with this PATH and no working folder.
  std::optional<std::filesystem::path> resolve_command(std::string_view command) const;
};

// The process's value: captured by the start-up hook, or by its first user
// (concurrent first users wait for the one capture).
const HostCommandEnv& HOST_COMMAND_ENV();
// Captures it unless that already happened; answers the value.
const HostCommandEnv& initialize_host_command_env();

// The environment every user command starts from: the user's variables
// without the application's own secrets, with the host PATH; built once.
const std::map<std::string, std::string>& host_command_environment();

// The system's own command folders: /usr/bin, /bin, /usr/sbin, /sbin.
std::span<const std::string_view> system_command_folders();

// Entries split at ":", empty entries and repeats dropped (first kept);
// entries compare byte for byte.
std::vector<std::filesystem::path> normalize_path_entries(const std::optional<std::string>& path);
std::vector<std::filesystem::path> merge_path_entries(const std::vector<std::filesystem::path>& first,
                                                      const std::vector<std::filesystem::path>& second);
void push_unique_path_entry(std::vector<std::filesystem::path>& entries, std::set<std::string>& seen,
                            const std::filesystem::path& entry);
// Each entry of the variable (from the captured environment) with `suffix` joined.
void push_env_path_with_suffix(std::vector<std::filesystem::path>& entries, std::string_view variable,
                               std::string_view suffix);

// "~/x" (longer than "~") in the home folder; absolute paths and relative
// ones with a folder part as they are; a bare name searched in `path` only
// (none without one) for an executable regular file, relative search folders
// joined to the working folder or the current folder.
std::optional<std::filesystem::path> resolve_command_for_env(std::string_view command,
                                                             const std::optional<std::string>& path,
                                                             const std::optional<std::filesystem::path>& working_dir);

// Test hook: the login-path helper run by the capture (normally
// "/usr/libexec/path_helper").
void set_path_helper_program_for_tests(std::optional<std::filesystem::path> program);

}  // namespace ostrel::runtime
