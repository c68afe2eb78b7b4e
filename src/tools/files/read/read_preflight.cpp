/*
 * Decides whether a read is refused, left to the plain reader, or answered here from a document's
 * normalised text. precheck_files_read_path goes through these cases in order; for a document it
 * obtains the shadow text, runs the requested action on that, then adds picture links, document
 * details and the read contract to the result. A failure in normalising or reading ends the call
 * with its error text.
 */
#include "tools/files/read/read_preflight.hpp"

#include <algorithm>
#include <utility>

#include "infra/text/ascii.hpp"
#include "documents/attachment_types.hpp"
#include "documents/document_text.hpp"
#include "tools/files/read/file_cat.hpp"
#include "tools/files/search/grep_search.hpp"
#include "tools/files/handle_lookups.hpp"
#include "tools/files/read/line_window_reads.hpp"
#include "tools/files/read/normalized_document_result.hpp"
#include "tools/files/office/pptx_images.hpp"
#include "tools/files/read/read_contract.hpp"
#include "tools/files/read/source_index_refusal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

std::uint64_t line_window(const FsArgs& args) {
  return std::clamp<std::uint64_t>(args.lines.value_or(kFilesLineWindow), 1, kFilesMaxLineWindow);
}

// Either sign is enough: the handle's recorded kind, or the file extension when there is no
// metadata or it says something else.
bool is_document(const fs::path& path, const runtime::PathHandleMetadata* metadata) {
  if (metadata && metadata->content_kind && infra::equals_ignore_ascii_case(*metadata->content_kind, "document")) {
    return true;
  }
  return documents::document_text::is_structured_document_extension(documents::document_text::supported_attachment_extension(path));
}

// The action asked for, run on the shadow text.
std::expected<Json, std::string> read_shadow_text(const FsArgs& args, const fs::path& shadow) {
  // cat takes the whole shadow text; offset and lines are not applied to it.
  if (args.action == "cat") return fs_cat(shadow);
  if (args.action == "head") {
    const std::uint64_t start = args.offset.value_or(0);
    std::uint64_t count = line_window(args);
    // With offset 100, end_offset 150 and a window of 200, count becomes 50. An end_offset at or
    // before the start gives 0 instead of wrapping the unsigned subtraction.
    if (args.end_offset) count = std::min(count, *args.end_offset > start ? *args.end_offset - start : 0);
    return fs_head(shadow, count, start);
  }
  if (args.action == "tail") return fs_tail(shadow, line_window(args));
  // Reached for grep alone, since the caller lets only cat, head, tail and grep through.
  if (!args.pattern) return std::unexpected(std::string("pattern required for grep"));
  return fs_grep_with_offset(shadow, *args.pattern, args.recursive.value_or(false), args.context_before.value_or(10),
                             args.context_after.value_or(10), args.max_matches.value_or(500), args.offset.value_or(0), shadow);
}

}  // namespace

ReadPreflightOutcome precheck_files_read_path(const runtime::ToolSessionState& session, const FsArgs& args,
                                              const fs::path& path) {
  // Comes before the action filter, so the refusal covers actions other than the four reads too.
  if (auto refusal = maybe_reject_source_index_internal_read(path)) return std::unexpected(std::move(*refusal));
  if (args.action != "cat" && args.action != "head" && args.action != "tail" && args.action != "grep") {
    return std::nullopt;
  }
  // May be null, hence the checks before each use below.
  const runtime::PathHandleMetadata* metadata = path_handle_metadata_for_ref(session, args.path_ref);
  if (!is_document(path, metadata)) return std::nullopt;

  auto artifact = documents::document_text::ensure_normalized_document(path, metadata ? metadata->original_type : std::nullopt,
                                             metadata ? metadata->mime_type : std::nullopt);
  if (!artifact) return std::unexpected(std::move(artifact.error()));
  auto result = read_shadow_text(args, artifact->normalized_read_target);
  if (!result) return std::unexpected(std::move(result.error()));

  if (artifact->original_type == "pptx") {
    // Pictures are a help, never a reason to fail the read.
    auto images = extract_pptx_images_to_session(path, session.session_dir);
    // Two layers are tested: the extraction succeeded, and it produced a picture folder.
    if (images && *images && result->is_object()) {
      rewrite_result_pptx_image_refs(*result, **images);
      (*result)["image_dir_handle"] = **images;
    }
  }
  annotate_normalized_document_result(*result, path, *artifact);
  // Takes the original args, so the follow-up call carries the document's path_ref and not the
  // shadow file's path.
  insert_files_read_contract(*result, args);
  return std::optional<Json>(std::move(*result));
}

}  // namespace ostrel::tools
