#pragma once
// The one place the office tool starts a child: an interpreter with its
// arguments, a working folder and the office variables, run to its end or to
// the three-minute limit. The child gets the user's environment without the
// application's secrets (the builder is model-written code) plus the office
// variables, both streams are drained while it runs (each kept within a cap,
// its start and its end), and a stop of the chat request kills its process
// group at once.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/process/process.hpp"
#include "tools/office/office_error.hpp"

namespace ostrel::tools {

struct OfficeCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;  // empty: the application's own
  std::map<std::string, std::string> office_environment;  // added to the child's environment
  // Set for model-written code run without the user's word.
  std::optional<infra::ProcessConfinement> confinement;
};

struct OfficeCommandOutput {
  infra::ExitStatus status;
  std::string stdout_text;  // decoded, invalid UTF-8 replaced
  std::string stderr_text;
  bool succeeded() const { return status.exit_code && *status.exit_code == 0; }
};

// The first `max_chars` characters followed by "..." when the text is longer.
std::string truncate_output(std::string_view text, std::size_t max_chars);
// A child's error output cut to `max_chars` with its end kept (the cause).
std::string truncate_stderr(std::string_view text, std::size_t max_chars);

// "Some(<code>)" for a normal exit, "None" for a child ended by a signal.
std::string office_exit_status_text(const infra::ExitStatus& status);

// The output whatever the exit status, or an office error with
// `checked_path`: the start ("OFFICE_OSS_DEPENDENCY_MISSING"), the time limit
// ("OFFICE_RUNTIME_TIMEOUT"), a lost status ("OFFICE_RUNTIME_FAILED"). A
// stopped request fails with "E_REQUEST_CANCELLED" once the group is killed.
std::expected<OfficeCommandOutput, std::string> run_office_command(const OfficeCommand& command,
                                                                   const OfficeErrorContext& context,
                                                                   const std::filesystem::path& checked_path,
                                                                   std::stop_token stop = {});

}  // namespace ostrel::tools
