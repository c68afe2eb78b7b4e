#pragma once
// Starts the real `ostrel --headless --port 0` in its own temporary home and
// waits for its bridge address; stops it (SIGTERM, then kill) on destruction.
// With `window` set it starts without --headless, so a desktop build opens its
// window on the DISPLAY given in `extra_env`. Later launches use the same program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infra/process/process.hpp"

namespace ostrel::test {

class BridgeClient;

class HeadlessApp {
 public:
  struct Options {
    std::filesystem::path home;  // empty: a fresh temporary folder, removed afterwards
    std::map<std::string, std::string> extra_env;
    std::vector<std::string> extra_args;
    bool window = false;
    std::filesystem::path program;  // empty: the built executable
    // The user it runs as, its home handed to that user: a test run by root
    // starts it through setpriv, one run by that user as it is.
    std::optional<uid_t> user;
  };

  explicit HeadlessApp(Options options);
  HeadlessApp() : HeadlessApp(Options{}) {}
  ~HeadlessApp();

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& home() const { return home_; }
  pid_t pid() const { return child_->pid(); }

  // Sends SIGTERM and waits for the exit; answers the exit code (nullopt on a signal or time-out).
  std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for an exit the program makes on its own; answers as terminate() does.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string stdout_text() const;
  // After the process re-executed itself: waits until the new program prints
  // its bridge address (the next one on the same output) and answers its port,
  // which port() answers from then on; nullopt when none came in time.
  std::optional<std::uint16_t> wait_for_restart(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::string stderr_text() const;

  // Runs the executable once more with this instance's environment and the
  // given arguments, and waits for it to end (killed after `timeout`).
  infra::ProcessResult launch_again(const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path program_;
  std::map<std::string, std::string> environment_;
  std::filesystem::path home_;
  bool owns_home_ = false;
  std::string token_;
  std::uint16_t port_ = 0;
  mutable std::mutex output_mutex_;
  std::string stdout_;
  std::string stderr_;
  std::unique_ptr<infra::ChildProcess> child_;
  std::size_t addresses_seen_ = 0;

  // The port of the `index`-th bridge address printed (0 is the first).
  std::optional<std::uint16_t> wait_for_address(std::size_t index, std::chrono::milliseconds timeout);
};

// The path of the built executable.
std::filesystem::path ostrel_executable();

// An ordinary user to run programs as: this process's own user, or "nobody"
// (65534) when it is root.
uid_t ordinary_user();

// The spec run as `user` (its group the same number, no other group) through
// setpriv, dying with this process, when this process is root; else unchanged.
infra::ProcessSpec run_as(uid_t user, infra::ProcessSpec spec);

// Hands the folder and everything in it to `user` (when this process is root).
void hand_over(const std::filesystem::path& folder, uid_t user);

// A bridge client of the app, its window token already sent.
std::unique_ptr<BridgeClient> connect(const HeadlessApp& app);

}  // namespace ostrel::test
