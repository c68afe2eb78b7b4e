/*
 * Formats one error text from a process id and an optional note.
 */
#include "tools/exec/policy/exec_unmanaged_process_error.hpp"

#include <fmt/format.h>

#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::string build_unmanaged_process_error(std::string_view process_id, const std::optional<std::string>& note) {
  auto message = fmt::format(
      "EXEC_PROCESS_UNMANAGED_AFTER_RESTART: process '{}' is only available as a recovered record and can no "
      "longer accept interactive control",
      process_id);
  // The trimmed text serves just for the blank test; a missing note and one of spaces both leave
  // the message ending at "control".
  if (note && !infra::trim_whitespace(*note).empty()) message += ": " + *note;
  return message;
}

}  // namespace ostrel::tools
