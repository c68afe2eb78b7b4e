#pragma once
// The records a session's state holds besides its path-handle registry:
// folder mounts, skill state and caches, skill resource states, script
// provenance, image assets and batched image analysis.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

struct SkillResourceState {
  std::string skill_name;
  std::string resource_id;
  SkillResourceStateStatus status = SkillResourceStateStatus::read;
  std::optional<std::string> content_sha256;
  std::uint64_t updated_at = 0;

  bool operator==(const SkillResourceState&) const = default;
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

struct SessionScriptProvenanceRecord {
  std::string path;
  SessionScriptProvenanceKind kind = SessionScriptProvenanceKind::unknown;
  std::string content_sha256;
  std::uint64_t updated_at = 0;
  std::optional<std::string> derived_from;
  std::optional<PathHandleKind> source_handle_kind;
  bool has_untrusted_origin = false;

  bool operator==(const SessionScriptProvenanceRecord&) const = default;
};

// ---- Images ----

struct ImagePreviewSourceRecord {
  std::string source_type;  // "local" or "remote"
  std::string path_or_url;
  std::optional<std::string> mime;

  bool operator==(const ImagePreviewSourceRecord&) const = default;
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
};

std::string default_image_asset_preferred_transport();

}  // namespace ostrel::runtime
