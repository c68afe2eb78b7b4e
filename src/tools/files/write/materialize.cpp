/*
 * Turns a stored tool result into bytes and puts them into one session file. fs_materialize runs
 * straight through: trim the texts, choose which stored form to read, read it, convert it, write
 * it, build the report and, for a Python script, record its origin. A refusal before the write
 * leaves the destination untouched, while a failure to record the origin only adds a warning to
 * the result.
 */
#include "tools/files/write/materialize.hpp"

#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "infra/records/record_form.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "tools/files/write/atomic_write_bytes.hpp"
#include "tools/files/write/change_warnings.hpp"
#include "tools/tool_result_read/tool_result_read.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// Mapping blank text to an absent value leaves callers one case to test: a source of two spaces is
// chosen by default just like a missing one.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A given source must match exactly, case included, and is returned without loading the manifest.
// With none given, the primary payload wins if it is preferred or merely present, so a manifest
// that prefers wire_result but has a primary payload still yields primary_payload.
std::expected<ToolResultRawSource, std::string> choose_source(const runtime::ToolSessionState& session,
                                                              const std::string& artifact_ref,
                                                              const std::optional<std::string>& given) {
  if (given) {
    if (*given == "wire_result") return ToolResultRawSource::wire_result;
    if (*given == "primary_payload") return ToolResultRawSource::primary_payload;
    return std::unexpected(
        fmt::format("files materialize source must be 'wire_result' or 'primary_payload', got '{}'", *given));
  }
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return std::unexpected(fmt::format("files materialize failed to load artifact: {}", manifest.error()));
  const bool primary = manifest->preferred_read_source == ToolResultRawSource::primary_payload ||
                       manifest->primary_payload_present;
  return primary ? ToolResultRawSource::primary_payload : ToolResultRawSource::wire_result;
}

// A string is written as its text; any other value pretty-printed, ending in a line feed.
std::string payload_bytes(const Json& payload) {
  // The string hi gives two bytes: no quotes and no added line feed.
  if (payload.is_string()) return payload.get<std::string>();
  std::string text = infra::json_dump(payload, 2);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

}  // namespace

std::expected<Json, std::string> fs_materialize(runtime::ToolSessionState& session, const fs::path& destination,
                                                const MaterializeArgs& args) {
  auto artifact_ref = trimmed_text(args.artifact_ref);
  if (!artifact_ref) return std::unexpected("artifact_ref required for materialize");
  auto source = choose_source(session, *artifact_ref, trimmed_text(args.source));
  if (!source) return std::unexpected(source.error());
  auto pointer = trimmed_text(args.json_pointer);

  ToolResultReadRequest request{.artifact_ref = *artifact_ref, .source = *source, .json_pointer = pointer};
  ToolResultReadOutput read = resolve_tool_result_read(session, request);
  if (read.error) return std::unexpected(fmt::format("files materialize failed: {}", *read.error));
  // A summary is refused rather than written to a file that the caller would take for the exact
  // content.
  if (read.summary_only) {
    return std::unexpected("files materialize requires an exact artifact source, but only a derived summary is available");
  }
  if (!read.payload) return std::unexpected("files materialize found no exact payload to write");

  const std::string bytes = payload_bytes(*read.payload);
  auto written = atomic_write_bytes(destination, bytes);
  if (!written) return std::unexpected(written.error());

  // A Linux file name may hold bytes that are not valid UTF-8, which JSON text cannot carry, so
  // the report shows a sanitized path while the write used the raw one.
  const std::string path_text = infra::utf8_sanitize(destination.native());
  Json result{{"success", true},
              {"path", path_text},
              {"bytes_written", bytes.size()},
              {"atomic", true},
              {"chunked", written->chunked},
              {"chunks_written", written->chunks_written},
              {"chunk_size_bytes", kAtomicWriteChunkBytes},
              {"content_kind", read.payload->is_string() ? "text" : "json"},
              {"artifact_ref", *artifact_ref},
              {"source", std::string(infra::enum_name(*source))},
              {"json_pointer_applied", pointer ? Json(*pointer) : Json(nullptr)},
              {"output_paths", Json::array({path_text})}};

  // The final true marks the origin as untrusted. A later fs_write to this path finds the record
  // and keeps its kind and flag instead of working out a new origin.
  if (runtime::is_python_script_path(destination)) {
    auto recorded = runtime::upsert_script_provenance_with_origin(
        session, destination, runtime::SessionScriptProvenanceKind::tool_materialized,
        fmt::format("artifact:{}", *artifact_ref), runtime::PathHandleKind::tool_output, true);
    if (!recorded) add_change_warning(result, recorded.error());
  }
  return result;
}

}  // namespace ostrel::tools
