#pragma once
// The program's command line: `ostrel [--headless] [--port N] [--version]
// [--help] [other arguments]`. An argument starting with "-" that is none of
// these nor a scheduled launch's is refused, so a mistyped option never
// reaches the running instance.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::main {

struct LaunchOptions {
  bool headless = false;
  bool version = false;
  bool help = false;
  std::uint16_t port = 0;  // 0 picks a free port
  // Everything else, in order (deep links, scheduled-run arguments).
  std::vector<std::string> other_arguments;
  // The whole command line after the program name, as given (a restart after
  // an update passes it again).
  std::vector<std::string> arguments;
};

std::expected<LaunchOptions, std::string> parse_launch_options(const std::vector<std::string>& arguments);

// What `--help` prints, and what follows the error of a refused command line.
std::string usage_text();

// The lines a headless start prints after the bridge address: the page's
// address with the main window's token when standard output is a terminal,
// else how to build that address (the token is a secret, not for a log a
// redirected output may become).
std::string headless_page_hint(std::string_view page_address_with_token, std::string_view base_url,
                               bool to_terminal);

}  // namespace ostrel::main
