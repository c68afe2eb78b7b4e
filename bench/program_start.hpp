#pragma once
// Starting the real program for the start-up benchmarks: `ostrel --port 0`
// (headless unless a window is asked for) in a given home, returning as soon
// as it prints its bridge address; and the resident memory of a process.
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "infra/concurrency/one_shot.hpp"
#include "infra/process/process.hpp"
#include "support/test_paths.hpp"

namespace ostrel::bench {

// OSTREL_EXECUTABLE=<path> measures another build of ostrel.
inline std::filesystem::path ostrel_program() {
  if (const char* path = std::getenv("OSTREL_EXECUTABLE")) return path;
  return test::build_dir() / "ostrel";
}

// VmRSS of `pid` in MiB, 0 when it cannot be read.
inline double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

struct StartedProgram {
  std::unique_ptr<infra::ChildProcess> child;
  std::uint16_t port = 0;
};

// Starts ostrel in `home` and returns once it printed its bridge address.
inline std::optional<StartedProgram> start_program(const std::filesystem::path& home, const std::string& token,
                                                   bool window = false, const std::string& display = "") {
  namespace fs = std::filesystem;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  infra::ProcessSpec spec;
  spec.program = ostrel_program().string();
  spec.arguments = {"--port", "0"};
  if (!window) spec.arguments.insert(spec.arguments.begin(), "--headless");
  spec.environment = {{"HOME", home.string()},
                      {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                      {"XDG_RUNTIME_DIR", (home / "run").string()},
                      {"PATH", "/usr/bin:/bin"},
                      {"OSTREL_BRIDGE_TOKEN", token}};
  if (window) spec.environment["DISPLAY"] = display;
  auto port = std::make_shared<infra::OneShot<std::uint16_t>>();
  auto seen = std::make_shared<std::string>();
  infra::ChildOutputHandlers handlers;
  handlers.on_stdout = [port, seen](std::string_view chunk) {
    seen->append(chunk);
    const std::string marker = "listening on http://127.0.0.1:";
    auto at = seen->find(marker);
    auto end = at == std::string::npos ? at : seen->find('/', at + marker.size());
    if (end == std::string::npos) return;
    unsigned value = 0;
    std::from_chars(seen->data() + at + marker.size(), seen->data() + end, value);
    port->send(static_cast<std::uint16_t>(value));
  };
  auto child = infra::ChildProcess::spawn(spec, std::move(handlers));
  if (!child) return std::nullopt;
  StartedProgram started{std::make_unique<infra::ChildProcess>(std::move(*child))};
  auto value = port->receive(std::chrono::seconds(30));
  if (!value) return std::nullopt;
  started.port = *value;
  return started;
}

}  // namespace ostrel::bench
