#pragma once
// The records of a session's path-handle registry and the record under which
// a durable handle is saved in `session.runtime.json` (absent values as null).
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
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

}  // namespace ostrel::runtime

template <>
struct ostrel::infra::EnumSpelling<ostrel::runtime::PathHandleKind> {
  static constexpr std::string_view type_name = "PathHandleKind";
  static constexpr std::array<std::string_view, 8> names{"session",        "skill_workspace", "skill",
                                                         "script_dir",     "upload",          "mounted_folder",
                                                         "persistent_file", "tool_output"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::runtime::FsPathIntent> {
  static constexpr std::string_view type_name = "FsPathIntent";
  static constexpr std::array<std::string_view, 2> names{"read", "write"};
};

namespace ostrel::runtime {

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

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a path handle entry",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("resolved_path", r.resolved_path);
    f.required("kind", r.kind);
    f.defaulted("readable", r.readable);
    f.defaulted("writable", r.writable);
    f.defaulted("expires_with_turn", r.expires_with_turn);
  }
};

struct PathHandleMetadata {
  std::optional<std::string> mime_type;
  std::optional<std::string> content_kind;
  std::optional<std::string> original_type;
  std::optional<std::filesystem::path> normalized_read_target;
  std::optional<std::uint64_t> registered_at_ms;

  bool empty() const;
  bool operator==(const PathHandleMetadata&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected path handle metadata",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.nullable("mime_type", r.mime_type);
    f.nullable("content_kind", r.content_kind);
    f.nullable("original_type", r.original_type);
    f.nullable("normalized_read_target", r.normalized_read_target);
    f.nullable("registered_at_ms", r.registered_at_ms);
  }
};

// Equal to the letter, paths compared as texts: true only when `==` is too
// (paths spelled differently may still compare equal component by
// component, which is slower). For walks over every handle looking for the
// few that changed.
bool identical(const PathHandleEntry& a, const PathHandleEntry& b);
bool identical(const PathHandleMetadata& a, const PathHandleMetadata& b);

struct PersistedPathHandleRecord {
  std::string handle;
  PathHandleEntry entry;
  std::optional<PathHandleMetadata> metadata;

  bool operator==(const PersistedPathHandleRecord&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a persisted path handle",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("handle", r.handle);
    f.required("entry", r.entry);
    f.nullable("metadata", r.metadata);
  }
};

// Keeps a saved record only when its trimmed token starts with "@", it lives
// for the session, its kind is durable and its absolute path exists; the
// token is trimmed and empty metadata becomes none.
std::optional<PersistedPathHandleRecord> sanitize_persistable_path_handle_record(
    PersistedPathHandleRecord record);

}  // namespace ostrel::runtime
