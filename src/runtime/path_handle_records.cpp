/*
 * Decides which path handles may be saved with a session, and gives cheap exact comparisons of
 * handle entries and their metadata. A saved record passes through one filter that returns it
 * tidied or drops it without an error.
 */
#include "runtime/path_handle_records.hpp"

namespace ostrel::runtime {

std::string_view path_handle_kind_text(PathHandleKind kind) { return infra::enum_name(kind); }

std::string_view fs_path_intent_text(FsPathIntent intent) { return infra::enum_name(intent); }

// A kind added to the enum counts as not durable until it is named here, and is then neither saved
// nor given a registration time.
bool is_durable_path_handle_kind(PathHandleKind kind) {
  return kind == PathHandleKind::upload || kind == PathHandleKind::persistent_file ||
         kind == PathHandleKind::tool_output;
}

// Presence is what counts, not content: a `mime_type` of "" makes the metadata non-empty.
bool PathHandleMetadata::empty() const {
  return !mime_type && !content_kind && !original_type && !normalized_read_target &&
         !registered_at_ms;
}

}  // namespace ostrel::runtime

#include <system_error>

#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

std::optional<PersistedPathHandleRecord> sanitize_persistable_path_handle_record(
    PersistedPathHandleRecord record) {
  std::string token(infra::trim_whitespace(record.handle));
  // The emptiness test comes first because front() on an empty string is undefined.
  if (token.empty() || token.front() != '@') return std::nullopt;
  const PathHandleEntry& entry = record.entry;
  if (entry.expires_with_turn || !is_durable_path_handle_kind(entry.kind)) return std::nullopt;
  const std::string& path_text = entry.resolved_path.native();
  // A path holding NUL would be checked (and later opened) as a shorter one.
  if (!entry.resolved_path.is_absolute() || path_text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // With an error code, a path that cannot be examined counts as missing instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(entry.resolved_path, ec)) return std::nullopt;
  record.handle = std::move(token);
  if (record.metadata && record.metadata->empty()) record.metadata.reset();
  return record;
}

// Native text is compared, so "/a//b" and "/a/b" differ here although `==` on paths finds them
// equal.
bool identical(const PathHandleEntry& a, const PathHandleEntry& b) {
  return a.kind == b.kind && a.readable == b.readable && a.writable == b.writable &&
         a.expires_with_turn == b.expires_with_turn && a.resolved_path.native() == b.resolved_path.native();
}

bool identical(const PathHandleMetadata& a, const PathHandleMetadata& b) {
  // Presence is compared first, so the targets are dereferenced when both exist; two absent
  // targets count as the same.
  const bool same_target = a.normalized_read_target.has_value() == b.normalized_read_target.has_value() &&
                           (!a.normalized_read_target ||
                            a.normalized_read_target->native() == b.normalized_read_target->native());
  return same_target && a.mime_type == b.mime_type && a.content_kind == b.content_kind &&
         a.original_type == b.original_type && a.registered_at_ms == b.registered_at_ms;
}

}  // namespace ostrel::runtime
