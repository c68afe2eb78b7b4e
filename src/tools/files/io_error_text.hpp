#pragma once
// The text the files tool gives for a failed system call: the system's
// description of the error, then "(os error N)", e.g.
// "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace ostrel::tools {

std::string io_error_text(int error_number);
std::string io_error_text(const std::error_code& error);

}  // namespace ostrel::tools
