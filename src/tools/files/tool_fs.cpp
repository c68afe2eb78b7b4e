#include "tools/files/tool_fs.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/fs_actions.hpp"
#include "tools/files/fs_args.hpp"
#include "tools/files/write/transactional_writes.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::size_t logged_error_max_chars = 120;

std::string raw_action_of(const Json& input) {
  if (input.is_object())
    if (auto found = input.find("action"); found != input.end() && found->is_string()) return found->get<std::string>();
  return "unknown";
}

void log_argument_failure(const std::string& raw_action, const std::string& message) {
  infra::log_event("WARN", "tool.call.failed",
                   Json{{"tool_name", "files"},
                        {"action", raw_action},
                        {"status", "failed"},
                        {"retry_count", 0},
                        {"error_code", infra::truncate_value(message, logged_error_max_chars)}});
}

}  // namespace

std::expected<Json, std::string> tool_fs(runtime::ToolSessionState& session, const Json& input) {
  const std::string raw_action = raw_action_of(input);
  infra::log_event("INFO", "tool.call.start",
                   Json{{"tool_name", "files"}, {"action", raw_action}, {"status", "started"}, {"retry_count", 0}});
  expire_stale_file_writes(session);
  const ToolPathScope roots(session);

  if (auto transactional = find_transactional_fs_action(raw_action, input)) return transactional(session, input);

  auto args = read_fs_args(input);
  if (!args) {
    log_argument_failure(raw_action, args.error());
    return std::unexpected(fmt::format("Invalid files tool arguments: {}", args.error()));
  }
  auto row = find_fs_action(args->action);
  if (!row) return std::unexpected(fmt::format("Unknown files action: {}", args->action));
  return row(session, *args);
}

}  // namespace ostrel::tools
