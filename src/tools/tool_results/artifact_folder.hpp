#pragma once
// The folder in which one finished tool call is stored whole:
// `<session folder>/tool_results/<artifact reference>/`, holding the wire
// result, the primary payload of an MCP-style result, the citation and metric
// units (of the kinds the call has units of; the manifest says which) and
// `manifest.json`, written last. Every file is indented JSON; the manifest is
// written through the atomic write, and so are the other files once a
// manifest names them, so a crash leaves the old or the new file; the files a
// manifest keeps are synced in one batch with it, before its rename.
//
// The reference is computed, never looked up: "tr_<request>_<step>_<call>",
// where a text part that had to be made path-safe also gets a short hash of
// its raw form, so two ids that clean to the same text ("call.1", "call:1")
// never share a folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

inline constexpr std::uint32_t tool_result_manifest_schema_version = 6;
inline constexpr std::string_view tool_results_folder_name = "tool_results";
inline constexpr std::string_view manifest_file_name = "manifest.json";
// The most a stored manifest is read of: names and counts, never near it.
inline constexpr std::uint64_t manifest_max_bytes = 16ull << 20;
inline constexpr std::string_view wire_result_file_name = "wire_result.json";
inline constexpr std::string_view primary_payload_file_name = "primary_payload.json";
inline constexpr std::string_view citation_units_file_name = "citation_units.json";
inline constexpr std::string_view metric_units_file_name = "metric_units.json";
inline constexpr std::string_view primary_payload_not_available = "PRIMARY_PAYLOAD_NOT_AVAILABLE";

// One text part of a reference: the path-safe form, followed by "_" and eight
// hex digits of the raw text's SHA-256 when cleaning changed the text (or the
// clean text itself ends like such a suffix, so the mapping stays one-to-one).
std::string artifact_ref_segment(std::string_view raw);

// "tr_<request id segment>_": what every reference of that request starts with.
std::string artifact_ref_request_prefix(std::string_view request_id);

std::string artifact_ref_for(std::string_view request_id, std::uint32_t step, std::string_view tool_call_id);

// Whether `name` is one plain entry of a folder: not empty, ".", "..", nor
// holding a separator or a NUL.
bool is_plain_folder_entry_name(std::string_view name);

std::filesystem::path tool_results_folder(const runtime::ToolSessionState& session);
// The folder of a reference; the reference is not checked here.
std::filesystem::path artifact_folder(const runtime::ToolSessionState& session, std::string_view artifact_ref);

// The form of every file of the folder: two-space indent, no final newline.
std::string artifact_json_text(const infra::Json& value);
std::string artifact_json_text(const infra::OrderedJson& value);
// The same text written out in pieces, for a value that outlives the write:
// a large result is never held as text.
infra::FilePieces artifact_json_pieces(const infra::Json& value);

// Writes one file of the folder whole through the atomic write.
std::expected<void, std::string> write_artifact_file(const std::filesystem::path& folder, std::string_view name,
                                                     std::string_view text);

// `folder`/`name` for a file name a manifest gives; anything but a plain name
// inside the folder is refused, so a forged manifest cannot lead a read out.
std::expected<std::filesystem::path, std::string> artifact_file_path(const std::filesystem::path& folder,
                                                                     std::string_view name);

// Reads a whole file of the folder; the error is the system's message.
// A stored file, at most `max_bytes` of it; the error names the limit of one past it.
std::expected<std::string, std::string> read_artifact_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes = infra::kDefaultReadMaxBytes);

// One file of the folder and what is written into it.
struct ArtifactFile {
  std::string name;
  infra::FilePieces contents;
};
// A text as the contents of a file.
infra::FilePieces artifact_text_pieces(std::string text);

// Writes `files` into an existing artifact folder unsynced: in place while
// the folder has no manifest, else each through the atomic replace; their
// names, for the manifest written after them. Stops at the first failure.
std::expected<std::vector<std::string>, std::string> write_artifact_files(const std::filesystem::path& folder,
                                                                         const std::vector<ArtifactFile>& files);

// Writes `manifest.json` synced in one batch with the files `names` written
// by write_artifact_files, so a crash leaves the folder without its new
// manifest, never a manifest naming torn files.
std::expected<void, std::string> write_manifest_after_files(const std::filesystem::path& folder,
                                                            const std::vector<std::string>& names,
                                                            const ToolResultArtifactManifest& manifest);

// write_artifact_files, then write_manifest_after_files.
std::expected<void, std::string> write_artifact_files_and_manifest(const std::filesystem::path& folder,
                                                                   const std::vector<ArtifactFile>& files,
                                                                   const ToolResultArtifactManifest& manifest);

// Writes `manifest.json` into an existing artifact folder.
std::expected<void, std::string> write_manifest(const std::filesystem::path& folder,
                                                const ToolResultArtifactManifest& manifest);

// Reads the manifest of a reference: a reference that is not a plain folder
// name, and a manifest whose file names are not plain names, are refused.
std::expected<ToolResultArtifactManifest, std::string> load_tool_result_manifest(
    const runtime::ToolSessionState& session, std::string_view artifact_ref);

// The most of a stored wire result or primary payload that is read back, and
// what its value may take: reading a value back costs a few times its text,
// so whatever was stored is read within the core's memory bound, and one past
// these is refused ("larger than the 32 MiB limit", "JSON too large to hold").
inline constexpr std::uint64_t stored_source_max_bytes = 32ull << 20;
inline constexpr std::size_t stored_source_tree_max_bytes = 64u << 20;

// The stored wire result or primary payload as JSON ("PRIMARY_PAYLOAD_NOT_AVAILABLE"
// when the manifest names no primary payload).
std::expected<infra::Json, std::string> load_tool_result_source(const runtime::ToolSessionState& session,
                                                                std::string_view artifact_ref,
                                                                ToolResultRawSource source);

}  // namespace ostrel::tools
