/*
 * Turns a turn's diagnostic record into one line of JSON and appends it to a log in the session's
 * folder, passing file errors back as text.
 */
#include "context_packs/turn_diagnostic_record.hpp"

#include <filesystem>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::context_packs {

static_assert(infra::is_session_record_name(turn_diagnostics_log_file_name),
              "a session record missing from the read-only list");

std::string turn_diagnostic_log_line(const TurnDiagnosticRecord& record) {
  return infra::json_dump(infra::write_json(record));
}

std::expected<void, std::string> append_turn_diagnostics_jsonl(const runtime::SessionState& session,
                                                               const TurnDiagnosticRecord& record) {
  // The folder has to exist before a file in it can be appended to; a failure here returns before
  // the log is touched.
  if (auto made = infra::ensure_dir(session.session_dir); !made) return std::unexpected(made.error());
  return infra::append_json_line(session.session_dir / turn_diagnostics_log_file_name, infra::write_json(record));
}

}  // namespace ostrel::context_packs
