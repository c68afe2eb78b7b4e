/*
 * Words system errors for the tool's answers, with infra's own non-regular-file code handled
 * before the system lookup.
 */
#include "tools/files/io_error_text.hpp"

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"

namespace ostrel::tools {

std::string io_error_text(int error_number) {
  if (error_number == infra::kNotARegularFile) return "Not a regular file (a FIFO, socket or device)";
  return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

std::string io_error_text(const std::error_code& error) {
  // Values of other categories are not errno numbers, so their category supplies the text, without
  // a number.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return error.message();
  }
  return io_error_text(error.value());
}

}  // namespace ostrel::tools
