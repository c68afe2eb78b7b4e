#include "context_packs/turn_diagnostic_record.hpp"

#include <filesystem>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_record_files.hpp"

namespace ostrel::context_packs {

static_assert(runtime::is_session_record_name(turn_diagnostics_log_file_name),
              "a session record missing from the read-only list");

std::string turn_diagnostic_log_line(const TurnDiagnosticRecord& record) {
  return infra::json_dump(infra::write_json(record));
}

std::expected<void, std::string> ensure_session_folder(const runtime::SessionState& session) {
  std::error_code error;
  std::filesystem::create_directories(session.session_dir, error);
  if (error) return std::unexpected(error.message());
  return {};
}

std::expected<void, std::string> append_turn_diagnostics_jsonl(const runtime::SessionState& session,
                                                               const TurnDiagnosticRecord& record) {
  if (auto made = ensure_session_folder(session); !made) return made;
  return infra::append_json_line(session.session_dir / turn_diagnostics_log_file_name, infra::write_json(record));
}

}  // namespace ostrel::context_packs
