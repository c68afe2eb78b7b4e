#pragma once
// What the exec tool tells the model about a live background process: the
// summary (a list entry and the base of the status), the status (summary plus
// the captured output cut to the inline limit), the write and stop results
// built on the status, and the result of a background start. Keys come out
// sorted; a later key replaces an earlier one.
//
// Building a summary refreshes the process's exit first, so a process that has
// ended reports "exited" from the first summary after its end. Each step takes
// one of the process's locks at a time; a payload may therefore mix moments.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/exec/managed_process.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {

inline constexpr std::size_t kExecPreviewMaxChars = 2000;

// Fails only with the exit refresh's error.
std::expected<infra::Json, std::string> build_process_summary_payload(ManagedExecProcess& process);

// The summary plus "stdout" and "stderr" from snapshots taken after it.
std::expected<infra::Json, std::string> build_process_status_payload(ManagedExecProcess& process);

// The status after a stdin write, with "action" "write", "bytes_written",
// "stdin_open" (false once the write closed stdin) and the write's message.
std::expected<infra::Json, std::string> build_process_write_payload(ManagedExecProcess& process,
                                                                    const ExecStdinWrite& write);

// The status after a stop, with "action" "stop" and the stop's message.
std::expected<infra::Json, std::string> build_process_stop_payload(ManagedExecProcess& process,
                                                                   std::string_view message);

// The result of a run started in the background; the stream files' sizes are
// those they were created with.
infra::Json build_background_process_payload(const ManagedExecProcess& process, std::optional<std::uint32_t> pid,
                                             std::string_view status, bool stdin_open,
                                             const ToolLineageArgs& lineage);

}  // namespace ostrel::tools
