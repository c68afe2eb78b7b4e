/*
 * Connects the arguments of each tree-changing action to the function that does the work. Every
 * runner first turns handle references into paths, passes a resolver error back unchanged, and
 * only then calls its operation. cp and mv share one helper because they need two paths and the
 * same refusals.
 */
#include "tools/files/write/mutation_actions.hpp"

#include <filesystem>
#include <utility>

#include <fmt/core.h>

#include "runtime/path_handles.hpp"
#include "tools/files/write/file_mutations.hpp"
#include "tools/files/handle_lookups.hpp"
#include "tools/files/write/materialize.hpp"
#include "tools/files/read/source_index_refusal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using runtime::FsPathIntent;

struct CopyPaths {
  fs::path source;
  fs::path destination;
};

// Source (read for cp, write for mv, whose source disappears), the
// source-index refusal, `dest_ref` present, destination (write).
std::expected<CopyPaths, std::string> resolve_copy_paths(const runtime::ToolSessionState& session, const FsArgs& args,
                                                         FsPathIntent source_intent) {
  auto source = runtime::resolve_handle_ref(session, args.path_ref, source_intent);
  if (!source) return std::unexpected(std::move(source.error()));
  if (auto refusal = maybe_reject_source_index_internal_read(*source)) return std::unexpected(std::move(*refusal));
  // Checked after the source, so a call with a bad path_ref and no dest_ref reports the path_ref
  // error. The text takes its verb from args.action because cp and mv share this line.
  if (!args.dest_ref) return std::unexpected(fmt::format("dest_ref required for {}", args.action));
  auto destination = runtime::resolve_handle_ref(session, *args.dest_ref, FsPathIntent::write);
  if (!destination) return std::unexpected(std::move(destination.error()));
  return CopyPaths{std::move(*source), std::move(*destination)};
}

std::expected<fs::path, std::string> resolve_for_writing(const runtime::ToolSessionState& session, const FsArgs& args) {
  return runtime::resolve_handle_ref(session, args.path_ref, FsPathIntent::write);
}

}  // namespace

// An absent recursive counts as false. The handle's kind and reference text travel with the path
// because the resolved path alone does not tell which handle it came from.
FsOutcome run_fs_cp(runtime::ToolSessionState& session, const FsArgs& args) {
  auto paths = resolve_copy_paths(session, args, FsPathIntent::read);
  if (!paths) return std::unexpected(std::move(paths.error()));
  return fs_cp(session, paths->source, paths->destination, args.recursive.value_or(false),
               path_handle_kind_for_ref(session, args.path_ref), args.path_ref);
}

// No recursive flag is passed on, so args.recursive has no effect on a move. The handle kind is
// looked up before fs_mv starts, while the source is still in place.
FsOutcome run_fs_mv(runtime::ToolSessionState& session, const FsArgs& args) {
  auto paths = resolve_copy_paths(session, args, FsPathIntent::write);
  if (!paths) return std::unexpected(std::move(paths.error()));
  return fs_mv(session, paths->source, paths->destination, path_handle_kind_for_ref(session, args.path_ref),
               args.path_ref);
}

// An absent recursive counts as false, so removing recursively has to be asked for.
FsOutcome run_fs_rm(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_for_writing(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_rm(session, *path, args.recursive.value_or(false));
}

FsOutcome run_fs_mkdir(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_for_writing(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_mkdir(*path);
}

FsOutcome run_fs_touch(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_for_writing(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_touch(*path);
}

// The destination is resolved before the artifact texts are looked at, so a bad path is reported
// ahead of a missing artifact_ref. The three texts go on untrimmed; fs_materialize trims them and
// decides which one is required.
FsOutcome run_fs_materialize(runtime::ToolSessionState& session, const FsArgs& args) {
  auto path = resolve_for_writing(session, args);
  if (!path) return std::unexpected(std::move(path.error()));
  return fs_materialize(session, *path, MaterializeArgs{args.artifact_ref, args.source, args.json_pointer});
}

}  // namespace ostrel::tools
