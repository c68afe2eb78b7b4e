#include <cstdio>
#include <string>
#include <vector>

#include "infra/environment.hpp"
#include "main/application.hpp"
#include "main/launch_options.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = ostrel::main::parse_launch_options(arguments);
  if (!options) {
    std::fprintf(stderr, "ostrel: %s\nusage: ostrel [--headless] [--port N]\n", options.error().c_str());
    return 2;
  }
  if (options->version) {
    std::puts("ostrel 0.1.0");
    return 0;
  }
  ostrel::infra::capture_process_environment();
  if (!options->headless) {
    std::fputs("ostrel: this build has no desktop window yet; starting headless\n", stderr);
  }
  ostrel::main::run_headless(*options);
}
