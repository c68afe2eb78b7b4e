#include "main/launch_options.hpp"

#include <charconv>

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
    } else {
      options.other_arguments.push_back(arg);
    }
  }
  return options;
}

}  // namespace ostrel::main
