#pragma once
// The text of a failed file-system call as the files tool reports it: the
// system's description, a blank and "(os error N)", e.g.
// "Permission denied (os error 13)".
#include <string>
#include <system_error>

namespace ostrel::tools {

std::string io_error_text(int error_number);
std::string io_error_text(const std::error_code& error);

}  // namespace ostrel::tools
