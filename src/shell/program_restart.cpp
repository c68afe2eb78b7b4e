#include "shell/program_restart.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "infra/process/child_environment.hpp"

namespace ostrel::shell {

std::filesystem::path running_program_path() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
  }();
  return path;
}

std::string restart_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Sockets and files of this run (the bridge's listening socket among them)
  // must not leak into the new process.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // The secrets left this process's own environment at start; the new run
  // gets the environment this one captured.
  std::vector<std::string> env_text = infra::captured_environment_entries();
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  return std::string("restart failed: ") + std::strerror(errno);
}

}  // namespace ostrel::shell
