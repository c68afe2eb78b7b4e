#pragma once
// The commands the packages of a Python environment install into its `bin`
// folder, as their RECORD files list them ("../../../bin/<name>"): which ones
// would take the place of a system command on a search path that puts the
// environment first, taking those out, and whether every one still starts.
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::runtime {

// The names, sorted, without repeats.
std::vector<std::string> package_command_names(const std::filesystem::path& env_dir);

// An executable of that name in the system's own command folders.
bool is_system_command(const std::string& name);

// Removes each package command named like a system command from the
// environment's `bin` folder (the package itself stays importable and runs
// with `python -m`); answers the names removed.
std::vector<std::string> unlink_shadowing_commands(const std::filesystem::path& env_dir);

// No package command shadows a system command, and none names an interpreter
// that is not there (a script made for another folder than its own).
bool package_commands_are_sound(const std::filesystem::path& env_dir);

}  // namespace ostrel::runtime
