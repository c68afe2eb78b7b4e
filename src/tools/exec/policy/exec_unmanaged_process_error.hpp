#pragma once
// The message for a background process that is known only from the registry
// after a restart and can no longer be written to or stopped. Pure.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tools {

// "EXEC_PROCESS_UNMANAGED_AFTER_RESTART: ..." with the process id; a note that
// is not blank is appended after ": " as given.
std::string build_unmanaged_process_error(std::string_view process_id, const std::optional<std::string>& note);

}  // namespace ostrel::tools
