#pragma once
// The records of a session's path-handle registry and the record under which
// a durable handle is saved in `session.runtime.json`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::runtime {

// What a handle points at; the order is the declared one.
enum class PathHandleKind {
  session,
  skill_workspace,
  skill,
  script_dir,
  upload,
  mounted_folder,
  persistent_file,
  tool_output,
};

// The access a caller asks for; a caller that reads and writes asks for write.
enum class FsPathIntent { read, write };

std::string_view path_handle_kind_text(PathHandleKind kind);
std::string_view fs_path_intent_text(FsPathIntent intent);

// upload, persistent_file and tool_output: pruned by count, timed, saved with the session.
bool is_durable_path_handle_kind(PathHandleKind kind);

struct PathHandleEntry {
  std::filesystem::path resolved_path;  // the handle's root: a folder or one file
  PathHandleKind kind = PathHandleKind::session;
  bool readable = false;
  bool writable = false;
  bool expires_with_turn = false;  // removed when the session's next turn begins

  bool operator==(const PathHandleEntry&) const = default;
};

struct PathHandleMetadata {
  std::optional<std::string> mime_type;
  std::optional<std::string> content_kind;
  std::optional<std::string> original_type;
  std::optional<std::filesystem::path> normalized_read_target;
  std::optional<std::uint64_t> registered_at_ms;

  bool empty() const;
  bool operator==(const PathHandleMetadata&) const = default;
};

struct PersistedPathHandleRecord {
  std::string handle;
  PathHandleEntry entry;
  std::optional<PathHandleMetadata> metadata;

  bool operator==(const PersistedPathHandleRecord&) const = default;
};

// Keeps a saved record only when its trimmed token starts with "@", it lives
// for the session, its kind is durable and its absolute path exists; the
// token is trimmed and empty metadata becomes none.
std::optional<PersistedPathHandleRecord> sanitize_persistable_path_handle_record(
    PersistedPathHandleRecord record);

}  // namespace ostrel::runtime
