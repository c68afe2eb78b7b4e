/*
 * Routes one files request to the function that carries it out. Transactional requests are picked
 * out first from the raw JSON and get that JSON unchanged; everything else is parsed into `FsArgs`
 * and looked up in a second table. The small run_* adapters turn the path reference into a real
 * path before calling the fs_* operation, so those operations never see handles. Failures travel
 * back as text in `std::expected`, and each step stops the request at the first one.
 */
#include "tools/files/tool_fs.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "runtime/path_handles.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/fs_actions.hpp"
#include "tools/files/fs_args.hpp"
#include "tools/files/read/read_actions.hpp"
#include "tools/files/read/source_index_refusal.hpp"
#include "tools/files/search/fs_listing.hpp"
#include "tools/files/write/mutation_actions.hpp"
#include "tools/files/write/one_shot_writes.hpp"
#include "tools/files/write/transactional_writes.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using runtime::FsPathIntent;
namespace fs = std::filesystem;

// Used only when the request gives no max_depth; an explicit 0 is passed on as 0.
constexpr std::uint64_t default_tree_depth = 3;

// The intent tells the resolver whether the path is about to be read or written; a failure is the
// text shown to the caller.
std::expected<fs::path, std::string> resolve(const runtime::ToolSessionState& session, std::string_view reference,
                                             FsPathIntent intent) {
  return runtime::resolve_handle_ref(session, reference, intent);
}

// Resolves for reading and refuses the internal source index.
std::expected<fs::path, std::string> resolve_listable(const runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve(session, args.path_ref, FsPathIntent::read);
  if (!path) return path;
  // The check needs the resolved path, so it can only follow the resolve; a refusal takes the same
  // error channel as a failed resolve.
  if (auto refusal = maybe_reject_source_index_internal_read(*path)) return std::unexpected(std::move(*refusal));
  return path;
}

FsOutcome run_ls(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_listable(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_ls(*path);
}

FsOutcome run_tree(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_listable(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_tree(*path, args.max_depth.value_or(default_tree_depth));
}

FsOutcome run_stat(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_listable(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_stat(*path);
}

FsOutcome run_exists(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_listable(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_exists(*path);
}

FsOutcome run_write(runtime::ToolSessionState& session, const FsArgs& args) {
  // Tested before the path is resolved, so a request lacking content gets this message even when
  // its path is bad as well. Content that is present but empty passes.
  if (!args.content) return std::unexpected(std::string("content required for write"));
  auto path = resolve(session, args.path_ref, FsPathIntent::write);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_write(session, *path, *args.content, args.source_ref);
}

// Reached for an append without a "write_id" key; one with that key is taken by
// `find_transactional_fs_action` before `FsArgs` is read.
FsOutcome run_append(runtime::ToolSessionState& session, const FsArgs& args) {
  if (!args.content) return std::unexpected(std::string("content required for append"));
  auto path = resolve(session, args.path_ref, FsPathIntent::write);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_append(session, *path, *args.content, args.source_ref);
}

// One line per action; a name without a row answers "Unknown files action: {}".
constexpr std::array<std::pair<std::string_view, FsActionRow>, 17> action_rows{{
    {"cat", run_fs_cat},
    {"head", run_fs_head},
    {"tail", run_fs_tail},
    {"grep", run_fs_grep},
    {"find", run_fs_find},
    {"cp", run_fs_cp},
    {"mv", run_fs_mv},
    {"rm", run_fs_rm},
    {"mkdir", run_fs_mkdir},
    {"touch", run_fs_touch},
    {"materialize", run_fs_materialize},
    {"ls", run_ls},
    {"tree", run_tree},
    {"stat", run_stat},
    {"exists", run_exists},
    {"write", run_write},
    {"append", run_append},
}};

// These rows take the raw input instead of `FsArgs`. The transactional append is missing from the
// table because its name alone does not decide the route.
constexpr std::array<std::pair<std::string_view, FsTransactionalRow>, 3> transactional_rows{{
    {"begin_write", begin_write},
    {"finish_write", finish_write},
    {"abort_write", abort_write},
}};

// The row of an action read through `FsArgs`, or null for an unknown action.
// Action names are compared exactly.
FsActionRow find_fs_action(std::string_view action) {
  // The declared array size must equal the number of rows: a larger one would leave empty rows at
  // the end, whose null function would match an empty action name.
  for (const auto& [name, row] : action_rows)
    if (name == action) return row;
  return nullptr;
}

// The row of a transactional request ("begin_write", "finish_write",
// "abort_write", and "append" when the input has a "write_id" key, whatever
// its value), or null when the raw action is none of them.
FsTransactionalRow find_transactional_fs_action(std::string_view raw_action, const Json& input) {
  // An append without the key returns null here, which sends it on to the plain "append" row of
  // `action_rows`.
  if (raw_action == "append") return input.is_object() && input.contains("write_id") ? transactional_append : nullptr;
  for (const auto& [name, row] : transactional_rows)
    if (name == raw_action) return row;
  return nullptr;
}

// Limits only the copy of the message that goes to the log; the caller gets the full text.
constexpr std::size_t logged_error_max_chars = 120;

// Works on input that has not been validated yet, so the start event can be logged for every call.
// Input that is no object, or whose action is missing or not a string, gives "unknown", which
// matches no transactional row and so goes on to `read_fs_args`.
std::string raw_action_of(const Json& input) {
  if (input.is_object())
    if (auto found = input.find("action"); found != input.end() && found->is_string()) return found->get<std::string>();
  return "unknown";
}

// Called for arguments that cannot be read. An unknown action and a failure inside a row are
// returned by `tool_fs` without this event.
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
  // Expiry comes before the dispatch, so a write that has gone stale is dealt with before this
  // request can append to it or finish it.
  expire_stale_file_writes(session);
  // Has to stand before the dispatch and live until the return: the operations open files beneath
  // the roots it sets for this call, and the search workers borrow them from the calling thread.
  const ToolPathScope roots(session);

  // Returns directly, so lineage arguments are neither read nor merged for a transactional
  // request.
  if (auto transactional = find_transactional_fs_action(raw_action, input)) return transactional(session, input);

  auto args = read_fs_args(input);
  if (!args) {
    log_argument_failure(raw_action, args.error());
    return std::unexpected(fmt::format("Invalid files tool arguments: {}", args.error()));
  }
  // Read before the row runs, so a bad lineage argument fails the call while no file has been
  // changed.
  auto lineage = read_tool_lineage_args(input);
  if (!lineage) {
    log_argument_failure(raw_action, lineage.error());
    return std::unexpected(fmt::format("Invalid files tool arguments: {}", lineage.error()));
  }
  auto row = find_fs_action(args->action);
  if (!row) return std::unexpected(fmt::format("Unknown files action: {}", args->action));
  auto result = row(session, *args);
  // Lineage is merged into a successful result only; a failure text goes back as the row gave it.
  if (result) attach_tool_lineage_fields(*result, *lineage);
  return result;
}

}  // namespace ostrel::tools
