#include "tools/files/read/read_actions.hpp"

#include <algorithm>
#include <filesystem>

#include "runtime/path_handles.hpp"
#include "tools/files/office/excel_read_target.hpp"
#include "tools/files/office/excel_window.hpp"
#include "tools/files/read/file_cat.hpp"
#include "tools/files/search/find_search.hpp"
#include "tools/files/search/grep_search.hpp"
#include "tools/files/handle_lookups.hpp"
#include "tools/files/read/line_window_reads.hpp"
#include "tools/files/read/read_contract.hpp"
#include "tools/files/read/read_preflight.hpp"
#include "tools/files/write/script_provenance_updates.hpp"

namespace ostrel::tools {
namespace {

std::expected<std::filesystem::path, std::string> resolve_for_reading(const runtime::ToolSessionState& session,
                                                                      const FsArgs& args) {
  return runtime::resolve_handle_ref(session, args.path_ref, runtime::FsPathIntent::read);
}

// A read of a Python script is remembered for the provenance of scripts
// written later in the turn.
std::expected<std::filesystem::path, std::string> resolve_recorded_read(runtime::ToolSessionState& session,
                                                                        const FsArgs& args) {
  auto path = resolve_for_reading(session, args);
  if (path) record_current_turn_python_source_ref(session, args.path_ref, *path);
  return path;
}

// The root of the handle the reference starts with; the path itself when that
// cannot be told, which confines at least as much.
std::filesystem::path handle_root_of(const runtime::ToolSessionState& session, const FsArgs& args,
                                     const std::filesystem::path& path) {
  auto parsed = runtime::parse_handle_ref(args.path_ref);
  if (!parsed) return path;
  auto root = runtime::resolve_handle_ref(session, parsed->token, runtime::FsPathIntent::read);
  return root ? *root : path;
}

// `lines` or the default, 0 taken as 1, capped at `max`.
std::uint64_t window(const FsArgs& args, std::uint64_t fallback, std::uint64_t max) {
  return std::clamp<std::uint64_t>(args.lines.value_or(fallback), 1, max);
}

FsOutcome with_read_contract(FsOutcome outcome, const FsArgs& args) {
  if (outcome) insert_files_read_contract(*outcome, args);
  return outcome;
}

// The preflight's failure or finished document read; none when the plain read goes on.
std::optional<FsOutcome> preflight(const runtime::ToolSessionState& session, const FsArgs& args,
                                   const std::filesystem::path& path) {
  auto outcome = precheck_files_read_path(session, args, path);
  if (!outcome) return FsOutcome(std::unexpected(std::move(outcome.error())));
  if (*outcome) return FsOutcome(std::move(**outcome));
  return std::nullopt;
}

}  // namespace

FsOutcome run_fs_cat(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_recorded_read(session, args);
  if (!path) return std::unexpected(path.error());
  // The one Excel decision of a cat: a spreadsheet is read as a row window,
  // never as document text.
  if (is_excel_read_target(*path, path_handle_metadata_for_ref(session, args.path_ref))) {
    return with_read_contract(
        read_excel_window(*path, args.offset.value_or(0), window(args, kFilesRowWindow, kFilesRowWindow)), args);
  }
  if (auto done = preflight(session, args, *path)) return std::move(*done);
  return with_read_contract(fs_cat(*path), args);
}

FsOutcome run_fs_head(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_recorded_read(session, args);
  if (!path) return std::unexpected(path.error());
  if (auto done = preflight(session, args, *path)) return std::move(*done);
  std::uint64_t offset = args.offset.value_or(0);
  std::uint64_t count = window(args, kFilesLineWindow, kFilesMaxLineWindow);
  if (args.end_offset) count = std::min(count, *args.end_offset > offset ? *args.end_offset - offset : 0);
  return with_read_contract(fs_head(*path, count, offset), args);
}

FsOutcome run_fs_tail(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_recorded_read(session, args);
  if (!path) return std::unexpected(path.error());
  if (auto done = preflight(session, args, *path)) return std::move(*done);
  return with_read_contract(fs_tail(*path, window(args, kFilesLineWindow, kFilesMaxLineWindow)), args);
}

FsOutcome run_fs_grep(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_recorded_read(session, args);
  if (!path) return std::unexpected(path.error());
  if (auto done = preflight(session, args, *path)) return std::move(*done);
  if (!args.pattern) return std::unexpected(std::string("pattern required for grep"));
  return with_read_contract(
      fs_grep_with_offset(*path, *args.pattern, args.recursive.value_or(false),
                          args.context_before.value_or(kFilesGrepContext), args.context_after.value_or(kFilesGrepContext),
                          args.max_matches.value_or(kFilesGrepMaxMatches), args.offset.value_or(0),
                          handle_root_of(session, args, *path)),
      args);
}

FsOutcome run_fs_find(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_for_reading(session, args);
  if (!path) return std::unexpected(path.error());
  if (auto done = preflight(session, args, *path)) return std::move(*done);
  if (!args.pattern) return std::unexpected(std::string("pattern required for find"));
  return fs_find(*path, *args.pattern, args.recursive.value_or(false), args.max_depth.value_or(kFilesFindMaxDepth));
}

}  // namespace ostrel::tools
