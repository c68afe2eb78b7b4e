#include "main/launch_options.hpp"

#include <charconv>

#include <fmt/core.h>

namespace ostrel::main {
namespace {

std::expected<std::uint16_t, std::string> parse_port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::unexpected("Invalid port: " + text);
  }
  return static_cast<std::uint16_t>(value);
}

// The arguments of a scheduled launch, handed on with the other arguments
// (a valued one joined by "=" or followed by its value).
bool is_scheduled_run_argument(std::string_view arg) {
  if (arg == "--scheduled-scan") return true;
  for (std::string_view name : {"--scheduled-trigger-source", "--scheduled-trigger-ts", "--scheduled-task-id"}) {
    if (arg == name || (arg.starts_with(name) && arg.substr(name.size()).starts_with('='))) return true;
  }
  return false;
}

}  // namespace

std::expected<LaunchOptions, std::string> parse_launch_options(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  options.arguments = arguments;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string value;
      if (arg == "--port") {
        if (i + 1 >= arguments.size()) return std::unexpected(std::string("--port needs a value"));
        value = arguments[++i];
      } else {
        value = arg.substr(7);
      }
      auto port = parse_port(value);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    } else if (arg.starts_with("-") && !is_scheduled_run_argument(arg)) {
      return std::unexpected("Unknown option: " + arg);
    } else {
      options.other_arguments.push_back(arg);
    }
  }
  return options;
}

std::string usage_text() {
  return "usage: ostrel [--headless] [--port N] [--version] [--help] [deep links...]\n"
         "\n"
         "  --headless   run the core and the bridge without a window; prints the page's address\n"
         "  --port N     the bridge's port on 127.0.0.1 (default 0: a free one)\n"
         "  --version    print the version and exit\n"
         "  --help       print this text and exit\n"
         "\n"
         "Chatting needs a model endpoint: Settings > LLM Endpoint in the window. Its key is kept in\n"
         "the system keyring (Secret Service); without one, set LLM_API_KEY before starting.\n";
}

std::string headless_page_hint(std::string_view page_address_with_token, std::string_view base_url,
                               bool to_terminal) {
  if (to_terminal) return fmt::format("Open the interface at {}\n", page_address_with_token);
  return fmt::format(
      "Open the interface at {}#token=<token>: the token is printed only to a terminal; "
      "start with OSTREL_BRIDGE_TOKEN set to choose it\n",
      base_url);
}

}  // namespace ostrel::main
