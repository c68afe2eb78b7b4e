#pragma once
// The records a session's state holds besides its path-handle registry:
// folder mounts, skill state and caches, skill resource states, script
// provenance, image assets and batched image analysis. Those stored in
// `session.runtime.json` declare their JSON form beside their fields.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/path_handle_records.hpp"

namespace ostrel::runtime {

__extension__ using Uint128 = unsigned __int128;

// ---- Folder mounts ----

struct SessionFolderMount {
  std::string mount_id;
  std::string label;
  std::string root_path;
  bool writable = true;
  std::uint64_t selected_at = 0;

  bool operator==(const SessionFolderMount&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a folder mount",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("mount_id", r.mount_id);
    f.required("label", r.label);
    f.required("root_path", r.root_path);
    f.defaulted("writable", r.writable);
    f.defaulted("selected_at", r.selected_at);
  }
};

// Lower-cased ASCII letters and digits; every run of other characters becomes
// one "_", trimmed from both ends (may be empty).
std::string sanitize_folder_mount_slug(std::string_view text);

// The slug of `base` ("folder" when empty), or base_2, base_3, ... when taken;
// the id returned is added to `used`.
std::string build_unique_folder_mount_id(std::set<std::string>& used, std::string_view base);

// The path's last component when it is valid UTF-8 and not blank (trimmed),
// else the whole path as text.
std::string folder_mount_label_from_path(const std::filesystem::path& path);

// Drops mounts without an absolute root (after "~" expansion) or repeating a
// root; gives every mount a unique slug id, a label and a selection time.
std::vector<SessionFolderMount> sanitize_session_folder_mounts(std::vector<SessionFolderMount> mounts);

// ---- Skill state ----

struct SessionSkillState {
  std::optional<std::string> active_skill;
  std::set<std::string> loaded_skills;  // ordered by bytes, compared exactly

  // True (and now active) when the exact name is loaded; otherwise no change.
  bool set_active(std::string_view name);
  void clear_active();
  std::vector<std::string> to_vec() const;
  bool is_loaded(std::string_view name) const;

  bool operator==(const SessionSkillState&) const = default;
};

struct CachedSkillDoc {
  std::optional<Uint128> modified_ms;
  std::string content;

  bool operator==(const CachedSkillDoc&) const = default;
};

struct CachedSkillResourceContent {
  std::string content;
  std::string content_sha256;
  std::uint64_t content_chars = 0;

  bool operator==(const CachedSkillResourceContent&) const = default;
};

enum class SkillResourceStateStatus { read, materialized };

}  // namespace ostrel::runtime

template <>
struct ostrel::infra::EnumSpelling<ostrel::runtime::SkillResourceStateStatus> {
  static constexpr std::string_view type_name = "SkillResourceStateStatus";
  static constexpr std::array<std::string_view, 2> names{"read", "materialized"};
};

namespace ostrel::runtime {

struct SkillResourceState {
  std::string skill_name;
  std::string resource_id;
  SkillResourceStateStatus status = SkillResourceStateStatus::read;
  std::optional<std::string> content_sha256;
  std::uint64_t updated_at = 0;

  bool operator==(const SkillResourceState&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a skill resource state",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("skill_name", r.skill_name);
    f.required("resource_id", r.resource_id);
    f.required("status", r.status);
    f.optional("content_sha256", r.content_sha256);
    f.defaulted("updated_at", r.updated_at);
  }
};

// The key of a resource state: trimmed skill name, "::", trimmed resource id.
std::string skill_resource_state_key(std::string_view skill_name, std::string_view resource_id);

// Trims names, ids and hashes, drops incomplete states, keeps the newest state
// per key (the later one on a tie), sorted by skill name then resource id.
std::vector<SkillResourceState> sanitize_skill_resource_states(std::vector<SkillResourceState> states);

// ---- Script provenance ----

enum class SessionScriptProvenanceKind {
  official_skill_source,
  agent_authored,
  user_managed_skill_source,
  user_uploaded,
  user_selected_existing,
  tool_materialized,
  unknown,
};

}  // namespace ostrel::runtime

template <>
struct ostrel::infra::EnumSpelling<ostrel::runtime::SessionScriptProvenanceKind> {
  static constexpr std::string_view type_name = "SessionScriptProvenanceKind";
  static constexpr std::array<std::string_view, 7> names{
      "official_skill_source",  "agent_authored",    "user_managed_skill_source", "user_uploaded",
      "user_selected_existing", "tool_materialized", "unknown"};
};

namespace ostrel::runtime {

struct SessionScriptProvenanceRecord {
  std::string path;
  SessionScriptProvenanceKind kind = SessionScriptProvenanceKind::unknown;
  std::string content_sha256;
  std::uint64_t updated_at = 0;
  std::optional<std::string> derived_from;
  std::optional<PathHandleKind> source_handle_kind;
  bool has_untrusted_origin = false;

  bool operator==(const SessionScriptProvenanceRecord&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a script provenance record",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("path", r.path);
    f.required("kind", r.kind);
    f.required("content_sha256", r.content_sha256);
    f.required("updated_at", r.updated_at);
    f.nullable("derived_from", r.derived_from);
    f.nullable("source_handle_kind", r.source_handle_kind);
    f.defaulted("has_untrusted_origin", r.has_untrusted_origin);
  }
};

// ---- Images ----

struct ImagePreviewSourceRecord {
  std::string source_type;  // "local" or "remote"
  std::string path_or_url;
  std::optional<std::string> mime;

  bool operator==(const ImagePreviewSourceRecord&) const = default;

  static constexpr infra::RecordForm form{.name = "ImagePreviewSource",
                                          .wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected an image preview source",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("source_type", r.source_type);
    f.required("path_or_url", r.path_or_url);
    f.nullable("mime", r.mime);
  }
};

struct SessionImageAsset {
  std::string image_ref;
  std::string source_type;
  std::string original_source;
  std::string origin_kind;
  std::optional<std::string> source_provider;
  std::string preferred_transport = "direct";
  std::optional<std::string> manifest_item_id;
  std::optional<std::uint64_t> image_ordinal;
  std::optional<std::string> mime;
  ImagePreviewSourceRecord preview_source;
  std::optional<std::string> latest_signed_url;
  std::optional<std::string> expires_at;
  std::optional<std::string> relay_object_key;
  std::optional<infra::OrderedJson> provenance;

  bool operator==(const SessionImageAsset&) const = default;

  static constexpr infra::RecordForm form{.name = "SessionImageAsset",
                                          .wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected an image asset",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("image_ref", r.image_ref);
    f.required("source_type", r.source_type);
    f.required("original_source", r.original_source);
    f.defaulted("origin_kind", r.origin_kind);
    f.nullable("source_provider", r.source_provider);
    f.defaulted("preferred_transport", r.preferred_transport);
    f.nullable("manifest_item_id", r.manifest_item_id);
    f.nullable("image_ordinal", r.image_ordinal);
    f.nullable("mime", r.mime);
    f.required("preview_source", r.preview_source);
    f.nullable("latest_signed_url", r.latest_signed_url);
    f.nullable("expires_at", r.expires_at);
    f.nullable("relay_object_key", r.relay_object_key);
    f.optional("provenance", r.provenance);
  }
};

struct ImageAnalysisContinuationState {
  std::string continuation_state_id;
  std::string source_identity;
  std::string manifest_item_id;
  std::optional<std::string> manifest_path;
  std::optional<std::string> session_file_path;
  std::string scope_kind;
  std::string last_instruction;
  std::optional<std::string> selection_reason;
  std::vector<std::string> image_urls;
  std::vector<std::string> image_refs;
  std::vector<std::uint64_t> image_ordinals;
  std::uint64_t next_index = 0;
  std::uint64_t opening_batch_size = 0;
  std::uint64_t batches_completed = 0;
  std::uint64_t total_available = 0;
  std::optional<std::string> updated_at;

  bool operator==(const ImageAnalysisContinuationState&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected an image analysis continuation",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("continuation_state_id", r.continuation_state_id);
    f.defaulted("source_identity", r.source_identity);
    f.defaulted("manifest_item_id", r.manifest_item_id);
    f.nullable("manifest_path", r.manifest_path);
    f.nullable("session_file_path", r.session_file_path);
    f.defaulted("scope_kind", r.scope_kind);
    f.defaulted("last_instruction", r.last_instruction);
    f.nullable("selection_reason", r.selection_reason);
    f.defaulted("image_urls", r.image_urls);
    f.defaulted("image_refs", r.image_refs);
    f.defaulted("image_ordinals", r.image_ordinals);
    f.defaulted("next_index", r.next_index);
    f.defaulted("opening_batch_size", r.opening_batch_size);
    f.defaulted("batches_completed", r.batches_completed);
    f.defaulted("total_available", r.total_available);
    f.nullable("updated_at", r.updated_at);
  }
};

}  // namespace ostrel::runtime
