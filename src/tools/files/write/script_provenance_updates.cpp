/*
 * Keeps session records of where Python scripts came from as the files tool writes, copies and
 * moves them. After a write, a record the path already has is kept; otherwise the origin is sought
 * in identical content, then a given source_ref, then the script read this turn. Copies and moves
 * carry the source's record to the destination. The functions share the session's
 * script_provenance, path_handles and current_turn_python_source_refs, and the update functions
 * must run once the file is on disk because they inspect and hash it.
 */
#include "tools/files/write/script_provenance_updates.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/core.h>

#include "infra/files/path_status.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "tools/files/handle_lookups.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using runtime::PathHandleKind;
using runtime::SessionScriptProvenanceKind;
using runtime::SessionScriptProvenanceRecord;
using runtime::SessionState;
using runtime::ToolSessionState;

namespace {

// A lower rank wins in keep_better. If the same bytes match both an upload (0) and an
// agent_authored record (5), the upload is kept, so a copy of user content is not credited to the
// agent.
std::uint8_t origin_rank(SessionScriptProvenanceKind kind) {
  switch (kind) {
    case SessionScriptProvenanceKind::user_uploaded: return 0;
    case SessionScriptProvenanceKind::user_selected_existing:
    case SessionScriptProvenanceKind::user_managed_skill_source: return 1;
    case SessionScriptProvenanceKind::tool_materialized: return 2;
    case SessionScriptProvenanceKind::unknown: return 3;
    case SessionScriptProvenanceKind::official_skill_source: return 4;
    case SessionScriptProvenanceKind::agent_authored: return 5;
  }
  // Reached only by a value outside the enumerators, which then ranks like unknown.
  return 3;
}

// Every other kind, unknown included, makes candidate_from_record set has_untrusted_origin.
bool trusted_kind(SessionScriptProvenanceKind kind) {
  return kind == SessionScriptProvenanceKind::official_skill_source ||
         kind == SessionScriptProvenanceKind::agent_authored;
}

// The flag can be raised here but not lowered: an agent_authored record that already carries it
// keeps it, and a user_uploaded record gets it even if stored without. The fallback handle kind
// counts only when the record names none.
ScriptProvenanceCandidate candidate_from_record(const SessionScriptProvenanceRecord& record,
                                                std::string derived_from,
                                                std::optional<PathHandleKind> fallback_handle_kind) {
  return {.derived_from = std::move(derived_from),
          .has_untrusted_origin = record.has_untrusted_origin || !trusted_kind(record.kind),
          .kind = record.kind,
          .source_handle_kind = record.source_handle_kind ? record.source_handle_kind : fallback_handle_kind,
          .origin_rank = origin_rank(record.kind)};
}

// An absent handle kind compares unequal to both tests and so ends as user_selected_existing, as
// does any kind other than upload and tool_output.
SessionScriptProvenanceKind kind_for_handle(std::optional<PathHandleKind> handle_kind) {
  if (handle_kind == PathHandleKind::upload) return SessionScriptProvenanceKind::user_uploaded;
  if (handle_kind == PathHandleKind::tool_output) return SessionScriptProvenanceKind::tool_materialized;
  return SessionScriptProvenanceKind::user_selected_existing;
}

// A source without a record, reached through a handle of the given kind.
ScriptProvenanceCandidate candidate_from_handle_kind(std::optional<PathHandleKind> handle_kind,
                                                     std::optional<std::string_view> reference,
                                                     const fs::path& source) {
  // A blank or absent reference falls back to the source path, so derived_from names something
  // either way; a reference with spaces around it is stored without them.
  const std::string_view trimmed = infra::trim_whitespace(reference.value_or(""));
  const auto kind = kind_for_handle(handle_kind);
  return {.derived_from = trimmed.empty() ? source.string() : std::string(trimmed),
          .has_untrusted_origin = true,
          .kind = kind,
          .source_handle_kind = handle_kind,
          .origin_rank = origin_rank(kind)};
}

// The comparison is strict, so on equal ranks the candidate seen first stays and the order in
// which callers offer them matters.
void keep_better(std::optional<ScriptProvenanceCandidate>& best, ScriptProvenanceCandidate candidate) {
  if (!best || candidate.origin_rank < best->origin_rank) best = std::move(candidate);
}

// Stricter than kind_for_handle: a handle of any other kind gives no candidate here instead of
// counting as user_selected_existing, since matching bytes are the only link to the script.
std::optional<ScriptProvenanceCandidate> handle_content_candidate(const std::string& name,
                                                                  const runtime::PathHandleEntry& entry) {
  SessionScriptProvenanceKind kind;
  switch (entry.kind) {
    case PathHandleKind::upload: kind = SessionScriptProvenanceKind::user_uploaded; break;
    case PathHandleKind::persistent_file: kind = SessionScriptProvenanceKind::user_selected_existing; break;
    case PathHandleKind::tool_output: kind = SessionScriptProvenanceKind::tool_materialized; break;
    default: return std::nullopt;
  }
  return ScriptProvenanceCandidate{.derived_from = name,
                                   .has_untrusted_origin = true,
                                   .kind = kind,
                                   .source_handle_kind = entry.kind,
                                   .origin_rank = origin_rank(kind)};
}

// The best origin among the records and registered files whose content is
// byte for byte the written script's (`size` bytes): a file of another size is
// not read, so no huge file a handle names is hashed for the comparison.
std::expected<std::optional<ScriptProvenanceCandidate>, std::string> best_content_match(
    const ToolSessionState& session, const std::string& digest, std::uint64_t size) {
  std::optional<ScriptProvenanceCandidate> best;
  // Compares stored digests only and reads no file. Running before the handles, it also lets a
  // record win over a handle of the same rank.
  for (const auto& [key, record] : session.script_provenance)
    if (record.content_sha256 == digest)
      keep_better(best, candidate_from_record(record, record.derived_from.value_or(record.path), std::nullopt));
  for (const auto& [name, entry] : session.path_handles) {
    if (!infra::is_existing_file(entry.resolved_path)) continue;
    std::error_code ec;
    // file_size returns the largest value and sets ec on failure, so an unreadable size skips the
    // handle rather than failing the search.
    if (fs::file_size(entry.resolved_path, ec) != size || ec) continue;
    auto handle_digest = runtime::compute_file_sha256_hex(entry.resolved_path);
    // A file of the right size that cannot be hashed ends the whole search with an error, since
    // leaving it out could hide a better origin.
    if (!handle_digest) return std::unexpected(handle_digest.error());
    if (*handle_digest != digest) continue;
    auto record = runtime::get_script_provenance(session, entry.resolved_path);
    // The record is used only if its stored digest still matches. A file changed since it was
    // recorded has a stale record, and then the handle's own kind decides.
    if (record && record->content_sha256 == digest) {
      keep_better(best, candidate_from_record(*record, record->derived_from.value_or(record->path), std::nullopt));
    } else if (auto candidate = handle_content_candidate(name, entry)) {
      keep_better(best, std::move(*candidate));
    }
  }
  return best;
}

// The script read this turn, when exactly one script was read.
std::optional<ScriptProvenanceCandidate> current_turn_candidate(const ToolSessionState& session) {
  // Keyed by normalized path, so two handles that lead to the same script count as one script
  // read, not two.
  std::map<std::string, ScriptProvenanceCandidate> by_key;
  for (const std::string& raw : session.current_turn_python_source_refs) {
    const std::string_view reference = infra::trim_whitespace(raw);
    if (reference.empty()) continue;
    auto resolved = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::read);
    // References that no longer resolve, or that do not lead to an existing Python script, are
    // passed over and do not count towards the total.
    if (!resolved) continue;
    auto candidate =
        provenance_candidate_from_source_path(session, *resolved, path_handle_kind_for_ref(session, reference), reference);
    if (!candidate) continue;
    auto key = runtime::normalize_script_provenance_key(*resolved);
    if (!key) continue;
    // try_emplace gets the candidate as an lvalue and copies it, which leaves it intact for the
    // move below when the key was already there and the new rank is lower.
    auto [slot, inserted] = by_key.try_emplace(*key, *candidate);
    if (!inserted && candidate->origin_rank < slot->second.origin_rank) slot->second = std::move(*candidate);
  }
  // With two different scripts read there is no telling which one the new script came from, so
  // neither is named; with none read the answer is the same.
  if (by_key.size() != 1) return std::nullopt;
  return by_key.begin()->second;
}

std::expected<void, std::string> upsert(ToolSessionState& session, const fs::path& path,
                                        const ScriptProvenanceCandidate& candidate) {
  // An empty derived_from is passed on as absent. The view points into candidate, which lives
  // until the call returns.
  std::optional<std::string_view> derived_from;
  if (!candidate.derived_from.empty()) derived_from = candidate.derived_from;
  auto stored = runtime::upsert_script_provenance_with_origin(session, path, candidate.kind, derived_from,
                                                              candidate.source_handle_kind,
                                                              candidate.has_untrusted_origin);
  if (!stored) return std::unexpected(stored.error());
  return {};
}

std::expected<void, std::string> upsert_script_provenance(ToolSessionState& session, const fs::path& path,
                                                    const ScriptProvenanceCandidate& candidate) {
  return upsert(session, path, candidate);
}

// Picks the origin of a newly created script, strongest evidence first: identical content, then
// source_ref, then the single script read this turn. Identical content outranks even an explicit
// source_ref, so naming another handle does not change the origin of copied bytes.
std::expected<ScriptProvenanceCandidate, std::string> choose_written_origin(ToolSessionState& session,
                                                                            const fs::path& path,
                                                                            const std::optional<std::string>& source_ref) {
  std::optional<ScriptProvenanceCandidate> explicit_candidate;
  // Held in a local string because reference is a view into it; a view of the value_or temporary
  // would dangle.
  const std::string source_text = source_ref.value_or("");
  const std::string_view reference = infra::trim_whitespace(source_text);
  if (!reference.empty()) {
    // A malformed or unresolvable source_ref is an error before the content is compared. fs_write
    // and fs_append have stored the bytes by then and report it as a warning.
    if (!reference.starts_with("@"))
      return std::unexpected(
          fmt::format("PATH_HANDLE_REQUIRED: source_ref '{}' must use a handle reference", reference));
    auto resolved = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::read);
    if (!resolved) return std::unexpected(resolved.error());
    // Stays empty when the handle leads to something other than an existing Python script; the
    // later steps then decide as if no source_ref had been given.
    explicit_candidate =
        provenance_candidate_from_source_path(session, *resolved, path_handle_kind_for_ref(session, reference), reference);
  }
  auto digest = runtime::compute_file_sha256_hex(path);
  if (!digest) return std::unexpected(digest.error());
  std::error_code size_error;
  const std::uint64_t size = fs::file_size(path, size_error);
  if (size_error) return std::unexpected(size_error.message());
  auto content_match = best_content_match(session, *digest, size);
  if (!content_match) return std::unexpected(content_match.error());
  if (*content_match) return **content_match;
  if (explicit_candidate) return *explicit_candidate;
  if (auto read_this_turn = current_turn_candidate(session)) return *read_this_turn;
  // Nothing ties the script to a source, so it counts as the agent's own, with no untrusted flag
  // and no derived_from.
  return ScriptProvenanceCandidate{.derived_from = {},
                                   .has_untrusted_origin = false,
                                   .kind = SessionScriptProvenanceKind::agent_authored,
                                   .source_handle_kind = std::nullopt,
                                   .origin_rank = origin_rank(SessionScriptProvenanceKind::agent_authored)};
}

}  // namespace

// Paths that are not Python scripts succeed without a record. For scripts the cases are tried in
// order: a recorded path, an unrecorded file that was there before, and a new file; only the last
// one looks at source_ref.
std::expected<void, std::string> update_agent_written_script_provenance(ToolSessionState& session, const fs::path& path,
                                                                        bool existed_before,
                                                                        const std::optional<std::string>& source_ref) {
  if (!runtime::is_python_script_path(path)) return {};
  // The stored origin is written back as it was, so rewriting a user_uploaded script leaves it
  // user_uploaded with its flag, however much of the text changed.
  if (auto record = runtime::get_script_provenance(session, path)) {
    return upsert_script_provenance(session, path,
                              {.derived_from = record->derived_from.value_or(""),
                               .has_untrusted_origin = record->has_untrusted_origin,
                               .kind = record->kind,
                               .source_handle_kind = record->source_handle_kind,
                               .origin_rank = origin_rank(record->kind)});
  }
  // A file that was there without a record has an unknown history, so it is taken for the user's
  // and flagged, even when the write replaced all of its content.
  if (existed_before) {
    return upsert_script_provenance(session, path,
                              {.derived_from = {},
                               .has_untrusted_origin = true,
                               .kind = SessionScriptProvenanceKind::user_selected_existing,
                               .source_handle_kind = std::nullopt,
                               .origin_rank = origin_rank(SessionScriptProvenanceKind::user_selected_existing)});
  }
  auto origin = choose_written_origin(session, path, source_ref);
  if (!origin) return std::unexpected(origin.error());
  return upsert_script_provenance(session, path, *origin);
}

// derived_from becomes the record's own path, naming the direct source, whereas best_content_match
// prefers the record's earlier derived_from. A missing file or one that is not a Python script
// gives no candidate.
std::optional<ScriptProvenanceCandidate> provenance_candidate_from_source_path(
    const ToolSessionState& session, const fs::path& source, std::optional<PathHandleKind> handle_kind,
    std::optional<std::string_view> reference) {
  if (!infra::is_existing_file(source) || !runtime::is_python_script_path(source)) return std::nullopt;
  if (auto record = runtime::get_script_provenance(session, source))
    return candidate_from_record(*record, record->path, handle_kind);
  return candidate_from_handle_kind(handle_kind, reference, source);
}

// The destination's name decides whether a record is made, so copying notes.txt to run.py creates
// one, based on the handle since the source has no script record. A source record passes on its
// kind and flag as stored.
std::expected<void, std::string> record_script_provenance_from_source(ToolSessionState& session, const fs::path& source,
                                                                      const fs::path& destination,
                                                                      std::optional<PathHandleKind> source_handle_kind,
                                                                      std::string_view source_ref) {
  if (!runtime::is_python_script_path(destination)) return {};
  if (auto record = runtime::get_script_provenance(session, source)) {
    return upsert(session, destination,
                  {.derived_from = record->path,
                   .has_untrusted_origin = record->has_untrusted_origin,
                   .kind = record->kind,
                   .source_handle_kind = record->source_handle_kind ? record->source_handle_kind : source_handle_kind,
                   .origin_rank = origin_rank(record->kind)});
  }
  return upsert(session, destination, candidate_from_handle_kind(source_handle_kind, source_ref, source));
}

// Must run after the copy or move, since it looks at the destination to tell a file from a folder.
// The first record that fails ends the work, and then a move leaves the source's records in place.
std::expected<void, std::string> update_script_provenance_for_copy_or_move(
    ToolSessionState& session, const fs::path& source, const fs::path& destination,
    std::optional<PathHandleKind> source_handle_kind, std::string_view source_ref, bool move) {
  const bool destination_is_folder = infra::is_existing_dir(destination);
  if (infra::is_existing_file(destination)) {
    if (auto recorded =
            record_script_provenance_from_source(session, source, destination, source_handle_kind, source_ref);
        !recorded)
      return recorded;
  } else if (destination_is_folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code status_error;
      // symlink_status does not follow links, so a link to a script gets no record. Folders are
      // skipped as entries too, but the iterator still descends into them.
      if (it->symlink_status(status_error).type() != fs::file_type::regular) continue;
      const fs::path copied = it->path();
      // Maps a copied file back to where it came from: with source /s/pkg and destination /d/pkg,
      // /d/pkg/a/x.py gives /s/pkg/a/x.py. After a move that file is gone, but its record can
      // still be looked up by path.
      const fs::path original = source / copied.lexically_relative(destination);
      if (auto recorded =
              record_script_provenance_from_source(session, original, copied, source_handle_kind, source_ref);
          !recorded)
        return recorded;
    }
  }
  // Comes last because the lookups above need the source's records; removed earlier, each moved
  // script would fall back to an origin guessed from its handle.
  if (move) {
    if (destination_is_folder) {
      runtime::remove_script_provenance_under(session, source);
    } else {
      runtime::remove_script_provenance(session, source);
    }
  }
  return {};
}

// Fills the list that current_turn_candidate reads. Text without a leading @, missing files and
// files that are not Python scripts are ignored without an error.
void record_current_turn_python_source_ref(ToolSessionState& session, std::string_view reference,
                                           const fs::path& resolved) {
  const std::string_view trimmed = infra::trim_whitespace(reference);
  if (trimmed.empty() || !trimmed.starts_with("@")) return;
  if (!infra::is_existing_file(resolved) || !runtime::is_python_script_path(resolved)) return;
  auto& refs = session.current_turn_python_source_refs;
  // Duplicates are found by trimmed text alone, so two handles for one file both stay in the list
  // and are merged later by path.
  if (std::find(refs.begin(), refs.end(), trimmed) == refs.end()) refs.emplace_back(trimmed);
}

}  // namespace ostrel::tools
