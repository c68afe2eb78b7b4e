/*
 * Runs one child process for the office tool and turns a run that gives no usable outcome into an
 * error string. run_office_command fills a process spec, layers the office variables over the
 * child's environment and hands both to the process layer. It then sorts the outcome in a fixed
 * order: not started, cancelled, timed out, status lost. A child that ran and exited with any
 * code, or died by a signal, is still a returned value, so callers must look at the status
 * themselves.
 */
#include "tools/office/office_command.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/core.h>

#include "infra/config/slow_constants.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using namespace std::chrono_literals;

// The spec gets this as 180 * 1000 = 180000 milliseconds through slow_constant; the timeout
// message prints the plain 180.
constexpr int kLimitSeconds = 180;
// Kept of each stream: far more than a result or a message shows, and the
// end of a long error output, where a traceback names its cause.
constexpr std::size_t kKeptOutputBytes = 1u << 20;
constexpr std::size_t kKeptOutputTailBytes = 256u << 10;
constexpr std::string_view kStartHint =
    "Install or bundle Python for the OSS Office runtime, or set OSTREL_OFFICE_OSS_PYTHON.";
constexpr std::string_view kTimeoutHint = "Shorten or fix the deterministic builder, then rerun the Office workflow.";
constexpr std::string_view kFailedHint =
    "Retry the Office action; if it repeats, inspect the builder and runtime scripts.";

// The process layer writes `Failed to start "<program>": <reason>`; the
// message names the reason alone, in the system's words for a missing program.
std::string start_reason(const std::string& error, const std::string& program) {
  const std::string prefix = fmt::format("Failed to start \"{}\": ", program);
  // With program "python3", the error `Failed to start "python3": program not found` is cut to
  // "program not found" and then becomes the system's ENOENT text. An error without this exact
  // prefix passes through whole.
  std::string reason = error.starts_with(prefix) ? error.substr(prefix.size()) : error;
  if (reason == "program not found") reason = std::generic_category().message(ENOENT);
  return reason;
}

}  // namespace

std::string truncate_output(std::string_view text, std::size_t max_chars) {
  // A limit of 0 is raised to 1 here and in truncate_stderr, so the cutting functions get at least
  // one character to keep.
  return infra::truncate_chars(text, max_chars == 0 ? 1 : max_chars);
}

std::string truncate_stderr(std::string_view text, std::size_t max_chars) {
  return infra::truncate_chars_keeping_end(text, max_chars == 0 ? 1 : max_chars);
}

std::string office_exit_status_text(const infra::ExitStatus& status) {
  if (status.exit_code) return fmt::format("Some({})", *status.exit_code);
  return "None";
}

std::expected<OfficeCommandOutput, std::string> run_office_command(const OfficeCommand& command,
                                                                   const OfficeErrorContext& context,
                                                                   const std::filesystem::path& checked_path,
                                                                   std::stop_token stop) {
  infra::ProcessSpec spec{
      .program = command.program,
      .arguments = command.arguments,
      .working_dir = command.working_dir,
      .environment = infra::python_child_environment(),
      .timeout = infra::slow_constant(std::chrono::milliseconds(kLimitSeconds * 1000)),
      .max_output_bytes = kKeptOutputBytes,
      .output_tail_bytes = kKeptOutputTailBytes,
  };
  // A walled run is one without the user's word: only what a program needs of the user's.
  if (command.confinement) infra::keep_unasked_run_variables(spec.environment);
  // Written after the narrowing above, so the office variables survive it and replace inherited
  // ones of the same name.
  for (const auto& [name, value] : command.office_environment) spec.environment[name] = value;
  spec.confinement = command.confinement;
  // Ended with the core, with whatever it started.
  spec.die_with_parent = true;

  auto ran = infra::run_process(spec, stop);
  if (!ran) {
    return std::unexpected(office_error(context, "OFFICE_OSS_DEPENDENCY_MISSING", checked_path,
                                        "Failed to start Python Office runtime: " +
                                            start_reason(ran.error(), command.program),
                                        kStartHint));
  }
  // Tested before the timeout and the status, so a stopped request gives this bare code and not
  // the JSON of office_error.
  if (ran->cancelled) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  // Decoding comes before the timeout test because that message quotes what both streams held so
  // far.
  OfficeCommandOutput output{.status = ran->status,
                             .stdout_text = infra::utf8_decode_lossy(ran->stdout_text),
                             .stderr_text = infra::utf8_decode_lossy(ran->stderr_text)};
  if (ran->timed_out) {
    return std::unexpected(office_error(
        context, "OFFICE_RUNTIME_TIMEOUT", checked_path,
        fmt::format("Office runtime exceeded {} seconds. stdout: {} stderr: {}", kLimitSeconds,
                    truncate_output(output.stdout_text, 800), truncate_stderr(output.stderr_text, 800)),
        kTimeoutHint));
  }
  // A signal alone is enough to pass: that output is returned, and succeeded() is false for it
  // because there is no exit code.
  if (!output.status.exit_code && !output.status.signal) {
    return std::unexpected(office_error(context, "OFFICE_RUNTIME_FAILED", checked_path,
                                        "Failed to collect Office runtime output: the exit status was lost",
                                        kFailedHint));
  }
  return output;
}

}  // namespace ostrel::tools
