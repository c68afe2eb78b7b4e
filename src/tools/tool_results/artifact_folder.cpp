/*
 * Names, writes and reads back the folders that hold stored tool results. On the way in, ids
 * become a path-safe reference, the data files are written, and the manifest follows them, which
 * is what makes a new folder readable. On the way out, the reference is checked, the manifest is
 * read and its file names are checked, and only then is a source file opened and parsed, with
 * limits on both its text and its value. Nothing is cached between calls, so the folder on disk is
 * the only shared state.
 */
#include "tools/tool_results/artifact_folder.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::tools {

// Checked at compile time, so changing the folder name to one the record list does not know stops
// the build.
static_assert(infra::is_session_record_name(tool_results_folder_name), "a session record missing from the read-only list");
namespace {

// Part of the stored format: with another length, a reference computed for an id that needs a
// suffix would no longer match its existing folder.
constexpr std::size_t hash_suffix_digits = 8;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "_" and eight lower-case hex digits at the end, as a hashed segment ends.
bool ends_like_hash_suffix(std::string_view text) {
  // Must come first, because the subtractions below would wrap on a shorter text. "x_0123abcd"
  // passes the whole test; "0123abcd" is too short.
  if (text.size() < hash_suffix_digits + 1) return false;
  std::string_view tail = text.substr(text.size() - hash_suffix_digits);
  return text[text.size() - hash_suffix_digits - 1] == '_' && std::ranges::all_of(tail, is_lower_hex);
}

std::expected<void, std::string> check_manifest_file_name(std::string_view name) {
  if (is_plain_folder_entry_name(name)) return {};
  return std::unexpected(fmt::format("manifest file name `{}` is not a plain name inside the artifact folder", name));
}

// The first bad name is the one reported. An empty name is not a plain one, so the wire result,
// citation and metric names must all be filled in, while the primary payload may be absent.
std::expected<void, std::string> check_manifest_file_names(const ToolResultArtifactManifest& manifest) {
  for (const std::string* name : {&manifest.wire_result_path, &manifest.citation_units_path, &manifest.metric_units_path}) {
    if (auto checked = check_manifest_file_name(*name); !checked) return checked;
  }
  if (manifest.primary_payload_path) return check_manifest_file_name(*manifest.primary_payload_path);
  return {};
}

}  // namespace

std::string artifact_ref_segment(std::string_view raw) {
  std::string clean = infra::sanitize_path_segment(raw);
  // An id like "a_0123abcd" gets a suffix even if cleaning leaves it alone, since it could
  // otherwise equal the hashed form of another id.
  if (clean == raw && !ends_like_hash_suffix(clean)) return clean;
  // The hash is taken of the raw text, because ids that clean to the same text differ only there.
  return clean + "_" + infra::sha256_hex(raw).substr(0, hash_suffix_digits);
}

std::string artifact_ref_request_prefix(std::string_view request_id) {
  return "tr_" + artifact_ref_segment(request_id) + "_";
}

// Request "r1", step 3 and call "c1" give "tr_r1_3_c1" when cleaning leaves both ids unchanged.
std::string artifact_ref_for(std::string_view request_id, std::uint32_t step, std::string_view tool_call_id) {
  return fmt::format("{}{}_{}", artifact_ref_request_prefix(request_id), step, artifact_ref_segment(tool_call_id));
}

bool is_plain_folder_entry_name(std::string_view name) {
  // The length 3 is needed to make the NUL part of the set; a view built from the bare literal
  // would end before it. Dots are refused only as the whole name, so "a..b" passes.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path tool_results_folder(const runtime::ToolSessionState& session) {
  return session.session_dir / tool_results_folder_name;
}

std::filesystem::path artifact_folder(const runtime::ToolSessionState& session, std::string_view artifact_ref) {
  // Joining an absolute path would replace the left side, and ".." would step out of it, so a
  // reference from outside has to pass the plain-name check before it gets here.
  return tool_results_folder(session) / artifact_ref;
}

std::string artifact_json_text(const infra::Json& value) { return infra::json_dump(value, 2); }
std::string artifact_json_text(const infra::OrderedJson& value) { return infra::json_dump(value, 2); }

infra::FilePieces artifact_json_pieces(const infra::Json& value) {
  // Holds a reference to `value` and serialises only when the writer calls it, each time anew.
  return [&value](const infra::PutPiece& put) { infra::dump_json_in_pieces(value, 2, put); };
}

// Unlike the JSON form, this one owns its text, so the result may outlive the caller's string.
infra::FilePieces artifact_text_pieces(std::string text) {
  return [text = std::move(text)](const infra::PutPiece& put) { put(text); };
}

std::expected<void, std::string> write_artifact_file(const std::filesystem::path& folder, std::string_view name,
                                                     std::string_view text) {
  return infra::write_file_atomic(folder / name, text);
}

std::expected<std::filesystem::path, std::string> artifact_file_path(const std::filesystem::path& folder,
                                                                     std::string_view name) {
  if (auto checked = check_manifest_file_name(name); !checked) return std::unexpected(checked.error());
  return folder / name;
}

std::expected<std::string, std::string> read_artifact_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
  auto bytes = infra::read_file_bytes(path, max_bytes);
  // Tested first because its message needs the limit. Any other code is taken as a system error
  // number and turned into the system's text.
  if (!bytes && bytes.error() == infra::kFileTooLarge)
    return std::unexpected(infra::read_limit_error_text(bytes.error(), max_bytes));
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::vector<std::string>, std::string> write_artifact_files(const std::filesystem::path& folder,
                                                                         const std::vector<ArtifactFile>& files) {
  // Until a folder has a manifest no reader opens its files, so they are
  // written in place: a crash before the manifest leaves the folder
  // incomplete, whatever state its files are in. A folder that has one is
  // stored again, and its files are replaced whole, since the old manifest
  // still names them.
  std::error_code ec;
  // The link itself is examined, so a manifest entry that is a dangling link still counts as
  // present. A failed status query gives a type other than `not_found`, which selects the atomic
  // replace, the choice that keeps old files whole.
  const bool in_place = std::filesystem::symlink_status(folder / manifest_file_name, ec).type() ==
                        std::filesystem::file_type::not_found;
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const ArtifactFile& file : files) {
    const std::filesystem::path path = folder / file.name;
    if (in_place) {
      // Mode 0600 lets only the owner read and write the file.
      if (auto written = infra::write_file_in_place(path, file.contents, 0600); !written)
        return std::unexpected(fmt::format("failed to write {}: {}", path.string(), written.error()));
    } else if (auto written = infra::write_file_atomic_unsynced(path, file.contents); !written) {
      return std::unexpected(std::move(written.error()));
    }
    // Files written before a failure stay in the folder, but their names are not returned.
    names.push_back(file.name);
  }
  return names;
}

std::expected<void, std::string> write_manifest_after_files(const std::filesystem::path& folder,
                                                            const std::vector<std::string>& names,
                                                            const ToolResultArtifactManifest& manifest) {
  // The manifest is turned into text whole, unlike the data files, as it holds only names and
  // counts.
  return infra::write_file_atomic_after_files(folder, names, std::string(manifest_file_name),
                                              artifact_json_text(infra::write_json(manifest)));
}

std::expected<void, std::string> write_artifact_files_and_manifest(const std::filesystem::path& folder,
                                                                   const std::vector<ArtifactFile>& files,
                                                                   const ToolResultArtifactManifest& manifest) {
  auto names = write_artifact_files(folder, files);
  // Returning here leaves the manifest untouched: a new folder stays without one, and a folder
  // stored again keeps its old one.
  if (!names) return std::unexpected(std::move(names.error()));
  return write_manifest_after_files(folder, *names, manifest);
}

// Takes no list of data files to sync along with it, so it suits a change to the manifest alone.
std::expected<void, std::string> write_manifest(const std::filesystem::path& folder,
                                                const ToolResultArtifactManifest& manifest) {
  return write_artifact_file(folder, manifest_file_name, artifact_json_text(infra::write_json(manifest)));
}

std::expected<ToolResultArtifactManifest, std::string> load_tool_result_manifest(
    const runtime::ToolSessionState& session, std::string_view artifact_ref) {
  // Has to precede the path join below, which takes the reference as it is.
  if (!is_plain_folder_entry_name(artifact_ref))
    return std::unexpected(fmt::format("artifact_ref `{}` is not a plain folder name", artifact_ref));
  auto text = read_artifact_file(artifact_folder(session, artifact_ref) / manifest_file_name, manifest_max_bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  auto manifest = read_tool_result_manifest(*text);
  if (!manifest) return manifest;
  // Checked once here for whoever uses the manifest; load_tool_result_source joins these names to
  // the folder without a check of its own.
  if (auto names = check_manifest_file_names(*manifest); !names) return std::unexpected(std::move(names.error()));
  return manifest;
}

std::expected<infra::Json, std::string> load_tool_result_source(const runtime::ToolSessionState& session,
                                                                std::string_view artifact_ref,
                                                                ToolResultRawSource source) {
  // The manifest is read again on every call, even when the caller has just loaded it.
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // A view into `manifest`, which must therefore stay alive and unchanged until the file is read.
  std::string_view name = manifest->wire_result_path;
  if (source == ToolResultRawSource::primary_payload) {
    if (!manifest->primary_payload_path) return std::unexpected(std::string(primary_payload_not_available));
    name = *manifest->primary_payload_path;
  }
  auto text = read_artifact_file(artifact_folder(session, artifact_ref) / name, stored_source_max_bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  // The text limit alone does not bound memory: in a long array of zeros, each "0," is two bytes
  // of text but a whole JSON value once parsed. Hence the second limit, on the parsed tree.
  auto parsed = infra::own_record_json_parse_within(*text, stored_source_tree_max_bytes);
  if (!parsed.value) return std::unexpected(std::move(parsed.error));
  return std::move(*parsed.value);
}

}  // namespace ostrel::tools
