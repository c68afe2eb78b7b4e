#pragma once
// The program's command line: `ostrel [--headless] [--port N] [other arguments]`.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace ostrel::main {

struct LaunchOptions {
  bool headless = false;
  bool version = false;
  std::uint16_t port = 0;  // 0 picks a free port
  // Everything else, in order (deep links, scheduled-run arguments).
  std::vector<std::string> other_arguments;
  // The whole command line after the program name, as given (a restart after
  // an update passes it again).
  std::vector<std::string> arguments;
};

std::expected<LaunchOptions, std::string> parse_launch_options(const std::vector<std::string>& arguments);

}  // namespace ostrel::main
