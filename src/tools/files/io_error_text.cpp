#include "tools/files/io_error_text.hpp"

#include <fmt/core.h>

namespace ostrel::tools {

std::string io_error_text(int errnum) {
  return io_error_text(std::error_code(errnum, std::system_category()));
}

std::string io_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace ostrel::tools
