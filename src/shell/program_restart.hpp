#pragma once
// Replaces the running process with a fresh start of the program.
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::shell {

// The program's path as the kernel started it; read once at start, before an
// update can rename a new file over it (afterwards /proc/self/exe names the
// replaced file).
std::filesystem::path running_program_path();

// Executes `program` with `arguments` (argv[1..]) in this process, keeping the
// process id, the environment and the standard streams; every other open
// descriptor is closed by the exec. Returns only when the exec failed, with
// the reason. The caller releases what the new process must be able to take
// (the single-instance lock and socket) first.
std::string restart_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace ostrel::shell
