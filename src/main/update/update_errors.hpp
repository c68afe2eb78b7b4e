#pragma once
// The user-facing message of an updater failure. `operation` is "check",
// "download" or "install"; the raw text goes only to the log.
#include <string>
#include <string_view>

namespace ostrel::main {

std::string classify_updater_error(std::string_view operation, std::string_view raw_message);

}  // namespace ostrel::main
