/*
 * Loads a stored result from the session's tool_results folder and describes what was loaded. The
 * manifest names the files, so load_stored_source reads it first and then parses the one file that
 * holds the asked source. stored_source_traits works from a value and its payload kind alone,
 * without touching the disk.
 */
#include "tools/tool_result_read/stored_artifact.hpp"

#include <filesystem>

#include "infra/files/atomic_file.hpp"
#include "infra/records/record.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// One plain name inside a folder: no separators, not "." or "..".
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Does not check the reference; load_stored_manifest does so before this path is built. Joining an
// absolute path would discard the session folder, and ".." would climb out of tool_results.
std::filesystem::path artifact_folder(const runtime::SessionState& session, std::string_view artifact_ref) {
  return session.session_dir / "tool_results" / std::string(artifact_ref);
}

bool is_text_preview_object(const Json& value) {
  // contains has to come before the lookup, because indexing a const object by a missing key is
  // undefined.
  return value.is_object() && value.size() == 1 && value.contains("text_preview") && value["text_preview"].is_string();
}

}  // namespace

std::expected<ToolResultArtifactManifest, std::string> load_stored_manifest(const runtime::SessionState& session,
                                                                            std::string_view artifact_ref) {
  if (!plain_name(artifact_ref))
    return std::unexpected("invalid artifact reference '" + std::string(artifact_ref) + "'");
  auto text = infra::read_file_to_string(artifact_folder(session, artifact_ref) / "manifest.json");
  if (!text) return std::unexpected(std::move(text.error()));
  return read_tool_result_manifest(*text);
}

std::expected<Json, std::string> load_stored_source(const runtime::SessionState& session, std::string_view artifact_ref,
                                                    ToolResultRawSource source) {
  // This also checks artifact_ref, which the path built below relies on.
  auto manifest = load_stored_manifest(session, artifact_ref);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  std::string file = manifest->wire_result_path;
  if (source == ToolResultRawSource::primary_payload) {
    // A missing primary payload is an error of its own; the wire result is not read in its place.
    if (!manifest->primary_payload_path) return std::unexpected(std::string("PRIMARY_PAYLOAD_NOT_AVAILABLE"));
    file = *manifest->primary_payload_path;
  }
  // The name comes from the manifest's content, so it has to meet the same rule as a reference:
  // "data/x.json" is refused.
  if (!plain_name(file)) return std::unexpected("invalid stored file name '" + file + "'");
  auto text = infra::read_file_to_string(artifact_folder(session, artifact_ref) / file);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = infra::parse_json_limited(*text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::move(*parsed);
}

McpPrimaryPayloadKind read_payload_kind(ToolResultRawSource source, McpPrimaryPayloadKind manifest_kind,
                                        const Json& value) {
  if (source == ToolResultRawSource::wire_result) return McpPrimaryPayloadKind::none;
  if (manifest_kind != McpPrimaryPayloadKind::none) return manifest_kind;
  return value.is_string() || is_text_preview_object(value) ? McpPrimaryPayloadKind::text
                                                            : McpPrimaryPayloadKind::structured;
}

StoredSourceTraits stored_source_traits(ToolResultRawSource source, const Json& value, McpPrimaryPayloadKind kind) {
  StoredSourceTraits traits;
  // The one-member test has to come first, since the second test matches such an object too:
  // {"text_preview": "a"} is text_blob, and with another member beside it mixed.
  if (value.is_string() || is_text_preview_object(value)) traits.shape = ToolResultRawShape::text_blob;
  else if (value.is_object() && value.contains("text_preview") && value["text_preview"].is_string())
    traits.shape = ToolResultRawShape::mixed;
  // Here the kind alone sets the quality, and json_pointer_supported keeps its default.
  if (source == ToolResultRawSource::primary_payload && kind != McpPrimaryPayloadKind::structured) {
    traits.quality = kind == McpPrimaryPayloadKind::text           ? ToolResultSourceQuality::exact_text
                     : kind == McpPrimaryPayloadKind::text_preview ? ToolResultSourceQuality::derived_summary
                                                                   : ToolResultSourceQuality::unknown;
    return traits;
  }
  const bool text_blob = traits.shape == ToolResultRawShape::text_blob;
  // Reached by the wire result and by a structured primary payload. A wire string gives exact_text
  // without pointers; a wire object with a preview and other members gives exact_structured with
  // them.
  traits.quality = source == ToolResultRawSource::wire_result && text_blob ? ToolResultSourceQuality::exact_text
                                                                           : ToolResultSourceQuality::exact_structured;
  traits.json_pointer_supported = !text_blob;
  return traits;
}

}  // namespace ostrel::tools
