#include <cstdio>
#include <string_view>

#include "infra/environment.hpp"

int main(int argc, char** argv) {
  ostrel::infra::capture_process_environment();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::puts("ostrel 0.1.0");
      return 0;
    }
  }
  std::puts("ostrel 0.1.0: the application core is not assembled yet");
  return 0;
}
