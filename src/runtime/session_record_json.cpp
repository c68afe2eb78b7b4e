/*
 * Converts the runtime's session records to and from JSON, one writer and one reader for most
 * record types. Writers assign keys one by one, and they return an error just where a filesystem
 * path is not valid UTF-8. Record readers first confirm that the value is an object, then fill a
 * default-constructed record field by field and return the text of the first failure, so a caller
 * gets a complete record or none. Enums travel as names held in tables whose positions equal the
 * enumerator values. Keys that a reader does not look up are ignored, except inside the few
 * members kept as raw JSON.
 */
#include "runtime/session_record_json.hpp"

#include <array>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "runtime/json_record.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {
namespace {

// Failures are plain text throughout, so a nested reader's error can be passed up unchanged by its
// caller.
template <typename T>
using Result = std::expected<T, std::string>;

// Evaluates the expression once, then either returns its error from the enclosing function or
// moves its value into the target. The enclosing function must therefore itself return a
// std::expected with a string error. The target is evaluated just on success, so a target such as
// json["entry"] creates no key when the expression fails. Commas are fine inside the call's
// parentheses, but a bare comma, as in a template argument list with two arguments, would split
// the macro arguments.
#define OSTREL_TRY_ASSIGN(target, expression)                 \
  do {                                                         \
    auto try_result_ = (expression);                           \
    if (!try_result_) return std::unexpected(try_result_.error()); \
    target = std::move(*try_result_);                          \
  } while (false)

// Readers call this before any key lookup, so a list or a string in place of a record is reported
// as a type error naming the expected record, not as a missing field.
Result<void> expect_object(const OrderedJson& value, std::string_view what) {
  if (value.is_object()) return {};
  return std::unexpected(fmt::format("invalid type: expected {}", what));
}

bool has(const OrderedJson& object, std::string_view key) {
  return object.contains(std::string(key));
}

// The key must exist, because at() treats a missing key as an error of its own. Callers test has()
// first and choose between a fallback and a "missing field" message.
const OrderedJson& member(const OrderedJson& object, std::string_view key) {
  return object.at(std::string(key));
}

// A present key must hold the type (null included is refused); a missing key gives `fallback`.
Result<std::string> string_or(const OrderedJson& object, std::string_view key, std::string fallback) {
  if (!has(object, key)) return fallback;
  return required_string(object, key);
}

Result<std::uint64_t> u64_or(const OrderedJson& object, std::string_view key, std::uint64_t fallback) {
  if (!has(object, key)) return fallback;
  return required_u64(object, key);
}

Result<bool> bool_or(const OrderedJson& object, std::string_view key, bool fallback) {
  if (!has(object, key)) return fallback;
  return required_bool(object, key);
}

Result<std::uint32_t> u32_or(const OrderedJson& object, std::string_view key, std::uint32_t fallback) {
  if (!has(object, key)) return fallback;
  auto value = required_u64(object, key);
  if (!value) return std::unexpected(value.error());
  // The check must come before the cast, which would silently wrap: 4294967295 is accepted, while
  // 4294967296 would become 0 and is refused instead.
  if (*value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(invalid_type_error(key, "an unsigned 32-bit integer"));
  }
  return static_cast<std::uint32_t>(*value);
}

Result<std::vector<std::string>> string_list_or_empty(const OrderedJson& object, std::string_view key) {
  std::vector<std::string> list;
  // A missing key gives an empty list, but a key present with null is not an array and fails
  // below. Callers that have a non-empty default must test for the key themselves.
  if (!has(object, key)) return list;
  const OrderedJson& value = member(object, key);
  if (!value.is_array()) return std::unexpected(invalid_type_error(key, "a list of strings"));
  for (const auto& item : value) {
    // One wrong item fails the whole list. Skipping it would shift the positions of the items
    // after it.
    if (!item.is_string()) return std::unexpected(invalid_type_error(key, "a list of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<std::vector<std::uint64_t>> u64_list_or_empty(const OrderedJson& object, std::string_view key) {
  std::vector<std::uint64_t> list;
  if (!has(object, key)) return list;
  const OrderedJson& value = member(object, key);
  if (!value.is_array()) return std::unexpected(invalid_type_error(key, "a list of unsigned integers"));
  for (const auto& item : value) {
    // Negative numbers and fractions are refused, not converted, so -1 cannot turn into a huge
    // unsigned value.
    if (!item.is_number_unsigned()) {
      return std::unexpected(invalid_type_error(key, "a list of unsigned integers"));
    }
    list.push_back(item.get<std::uint64_t>());
  }
  return list;
}

// Turns a variant name into the enum value equal to its position in the table. Two spellings are
// accepted: the bare string "skill" and the one-key object {"skill": null}. With the path handle
// table both give index 2, and so the enumerator with value 2. An object with a second key, or
// with a value other than null, is a type error.
template <typename Enum, std::size_t N>
Result<Enum> read_variant(const OrderedJson& value, const std::array<std::string_view, N>& names) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    text = value.begin().key();
  } else {
    return std::unexpected(std::string("invalid type: expected a variant name"));
  }
  // Matching is exact, with no trimming or case folding, so "Read" does not match "read".
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  // The accepted names are joined just for the error text. For the intent table the message ends
  // with: expected one of `read`, `write`.
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

// The key must be present; its variant is read as above.
template <typename Enum, std::size_t N>
Result<Enum> required_variant(const OrderedJson& object, std::string_view key,
                              const std::array<std::string_view, N>& names) {
  // Only an absent key is reported as missing. A key holding null goes on to read_variant and
  // comes back as a type error.
  if (!has(object, key)) return std::unexpected(fmt::format("missing field `{}`", key));
  return read_variant<Enum>(member(object, key), names);
}

// The order is part of the contract: read_variant casts the index, so each name must sit at its
// enumerator's value, and a new enumerator needs its name at the same place. Keep the array size
// equal to the number of names, since a larger size would leave blank entries that can be matched.
// Writing a kind goes through path_handle_kind_text and not this table, so both must agree for a
// record to survive a round trip.
constexpr std::array<std::string_view, 8> kPathHandleKindNames = {
    "session", "skill_workspace", "skill", "script_dir",
    "upload", "mounted_folder", "persistent_file", "tool_output"};
constexpr std::array<std::string_view, 2> kIntentNames = {"read", "write"};
// Used in both directions: the writer indexes by the enum value and the reader casts the index
// back, so reordering changes the meaning of stored records as well as new ones.
constexpr std::array<std::string_view, 2> kResourceStatusNames = {"read", "materialized"};
// The last name is an ordinary variant that must be spelled out in the JSON. It is not a fallback:
// unrecognised text still fails the read.
constexpr std::array<std::string_view, 7> kProvenanceKindNames = {
    "official_skill_source", "agent_authored", "user_managed_skill_source", "user_uploaded",
    "user_selected_existing", "tool_materialized", "unknown"};
constexpr std::array<std::string_view, 4> kTraceStatusNames = {"rewrote", "executed", "failed", "skipped"};

}  // namespace

// Compares the path with its sanitized copy, and any difference means the bytes were not valid
// UTF-8. Such a path is refused, because storing the altered text would make the record point to a
// different file when read back. Binding native() to a std::string relies on a platform where
// paths are made of char, as on POSIX.
Result<std::string> path_to_utf8_text(const fs::path& path) {
  const std::string& text = path.native();
  if (infra::utf8_sanitize(text) != text) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  return text;
}

// ---- Writers ----

OrderedJson path_handle_kind_to_json(PathHandleKind kind) {
  return std::string(path_handle_kind_text(kind));
}

Result<OrderedJson> path_handle_entry_to_json(const PathHandleEntry& entry) {
  // The path is the one field that can fail, so it is converted before any JSON is built.
  auto path = path_to_utf8_text(entry.resolved_path);
  if (!path) return std::unexpected(path.error());
  OrderedJson json = OrderedJson::object();
  json["resolved_path"] = *path;
  json["kind"] = path_handle_kind_to_json(entry.kind);
  json["readable"] = entry.readable;
  json["writable"] = entry.writable;
  json["expires_with_turn"] = entry.expires_with_turn;
  return json;
}

Result<OrderedJson> path_handle_metadata_to_json(const PathHandleMetadata& metadata) {
  OrderedJson json = OrderedJson::object();
  json["mime_type"] = infra::json_or_null(metadata.mime_type);
  json["content_kind"] = infra::json_or_null(metadata.content_kind);
  json["original_type"] = infra::json_or_null(metadata.original_type);
  // The key is written even when there is no target. Null is the starting value and is replaced
  // once the path has passed the UTF-8 check.
  json["normalized_read_target"] = nullptr;
  if (metadata.normalized_read_target) {
    auto target = path_to_utf8_text(*metadata.normalized_read_target);
    if (!target) return std::unexpected(target.error());
    json["normalized_read_target"] = *target;
  }
  json["registered_at_ms"] = infra::json_or_null(metadata.registered_at_ms);
  return json;
}

Result<OrderedJson> persisted_path_handle_record_to_json(const PersistedPathHandleRecord& record) {
  OrderedJson json = OrderedJson::object();
  json["handle"] = record.handle;
  OSTREL_TRY_ASSIGN(json["entry"], path_handle_entry_to_json(record.entry));
  json["metadata"] = nullptr;
  // Metadata that reports itself empty is stored as null, the same as no metadata. The reader
  // leaves the member unset for null, so the difference between the two does not survive a round
  // trip.
  if (record.metadata && !record.metadata->empty()) {
    OSTREL_TRY_ASSIGN(json["metadata"], path_handle_metadata_to_json(*record.metadata));
  }
  return json;
}

OrderedJson folder_mount_to_json(const SessionFolderMount& mount) {
  OrderedJson json = OrderedJson::object();
  json["mount_id"] = mount.mount_id;
  json["label"] = mount.label;
  json["root_path"] = mount.root_path;
  json["writable"] = mount.writable;
  json["selected_at"] = mount.selected_at;
  return json;
}

OrderedJson skill_resource_state_to_json(const SkillResourceState& state) {
  OrderedJson json = OrderedJson::object();
  json["skill_name"] = state.skill_name;
  json["resource_id"] = state.resource_id;
  // The enum value is used as an index without a bounds check, so each enumerator needs an entry
  // in the table.
  json["status"] = std::string(kResourceStatusNames[static_cast<std::size_t>(state.status)]);
  // An absent hash leaves the key out altogether instead of storing null. A record without a hash
  // can be written and read here, but sanitize_skill_resource_states drops it.
  if (state.content_sha256) json["content_sha256"] = *state.content_sha256;
  json["updated_at"] = state.updated_at;
  return json;
}

OrderedJson script_provenance_record_to_json(const SessionScriptProvenanceRecord& record) {
  OrderedJson json = OrderedJson::object();
  json["path"] = record.path;
  json["kind"] = std::string(kProvenanceKindNames[static_cast<std::size_t>(record.kind)]);
  json["content_sha256"] = record.content_sha256;
  json["updated_at"] = record.updated_at;
  json["derived_from"] = infra::json_or_null(record.derived_from);
  // The converter passed here gives the kind the same spelling as in a path handle entry, which is
  // what read_path_handle_kind expects when the record is read.
  json["source_handle_kind"] = infra::json_or_null(record.source_handle_kind, path_handle_kind_to_json);
  json["has_untrusted_origin"] = record.has_untrusted_origin;
  return json;
}

OrderedJson image_preview_source_to_json(const ImagePreviewSourceRecord& record) {
  OrderedJson json = OrderedJson::object();
  json["source_type"] = record.source_type;
  json["path_or_url"] = record.path_or_url;
  json["mime"] = infra::json_or_null(record.mime);
  return json;
}

OrderedJson image_asset_to_json(const SessionImageAsset& asset) {
  OrderedJson json = OrderedJson::object();
  json["image_ref"] = asset.image_ref;
  json["source_type"] = asset.source_type;
  json["original_source"] = asset.original_source;
  json["origin_kind"] = asset.origin_kind;
  json["source_provider"] = infra::json_or_null(asset.source_provider);
  json["preferred_transport"] = asset.preferred_transport;
  json["manifest_item_id"] = infra::json_or_null(asset.manifest_item_id);
  json["image_ordinal"] = infra::json_or_null(asset.image_ordinal);
  json["mime"] = infra::json_or_null(asset.mime);
  // Always written as a nested object, because read_image_asset refuses an asset without this key.
  json["preview_source"] = image_preview_source_to_json(asset.preview_source);
  json["latest_signed_url"] = infra::json_or_null(asset.latest_signed_url);
  json["expires_at"] = infra::json_or_null(asset.expires_at);
  json["relay_object_key"] = infra::json_or_null(asset.relay_object_key);
  // Raw JSON is copied as it stands, and the key is left out when there is none.
  if (asset.provenance) json["provenance"] = *asset.provenance;
  return json;
}

OrderedJson image_analysis_continuation_to_json(const ImageAnalysisContinuationState& state) {
  OrderedJson json = OrderedJson::object();
  json["continuation_state_id"] = state.continuation_state_id;
  json["source_identity"] = state.source_identity;
  json["manifest_item_id"] = state.manifest_item_id;
  json["manifest_path"] = infra::json_or_null(state.manifest_path);
  json["session_file_path"] = infra::json_or_null(state.session_file_path);
  json["scope_kind"] = state.scope_kind;
  json["last_instruction"] = state.last_instruction;
  json["selection_reason"] = infra::json_or_null(state.selection_reason);
  json["image_urls"] = state.image_urls;
  json["image_refs"] = state.image_refs;
  json["image_ordinals"] = state.image_ordinals;
  json["next_index"] = state.next_index;
  json["opening_batch_size"] = state.opening_batch_size;
  json["batches_completed"] = state.batches_completed;
  json["total_available"] = state.total_available;
  json["updated_at"] = infra::json_or_null(state.updated_at);
  return json;
}

OrderedJson lane_budget_tokens_to_json(const LaneBudgetTokens& lanes) {
  OrderedJson json = OrderedJson::object();
  json["mission_recap"] = lanes.mission_recap;
  json["task_state"] = lanes.task_state;
  json["phase_state"] = lanes.phase_state;
  json["evidence_cards"] = lanes.evidence_cards;
  json["recent_dialogue"] = lanes.recent_dialogue;
  json["tool_envelopes"] = lanes.tool_envelopes;
  return json;
}

OrderedJson context_policy_to_json(const ContextPolicy& policy) {
  OrderedJson json = OrderedJson::object();
  json["phase_graph"] = policy.phase_graph;
  json["evidence_mode"] = policy.evidence_mode;
  json["search_metrics_visibility"] = policy.search_metrics_visibility;
  json["retrieval_topk"] = policy.retrieval_topk;
  json["dialogue_horizon_turns"] = policy.dialogue_horizon_turns;
  json["lane_budget_tokens"] = lane_budget_tokens_to_json(policy.lane_budget_tokens);
  return json;
}

OrderedJson session_mission_to_json(const SessionMission& mission) {
  // Starts from the raw progress object so that keys this code has no member for are kept. A value
  // that is not an object, as when no progress was ever read, is replaced by an empty one so that
  // a key can be set on it.
  OrderedJson progress =
      mission.progress.fields.is_object() ? mission.progress.fields : OrderedJson::object();
  // Must follow the copy, since the raw fields usually hold a mission_revision too and the typed
  // member has to win. If 3 was read along with a "note" key and the member was then raised to 4,
  // the output has 4 and still has the note.
  progress["mission_revision"] = mission.progress.mission_revision;
  OrderedJson json = OrderedJson::object();
  json["objective_raw"] = mission.objective_raw;
  json["constraints"] = mission.constraints;
  json["progress"] = std::move(progress);
  json["progress_revision"] = mission.progress_revision;
  json["progress_update_seq"] = mission.progress_update_seq;
  json["source"] = mission.source;
  json["revision"] = mission.revision;
  json["created_at_ms"] = mission.created_at_ms;
  json["updated_at_ms"] = mission.updated_at_ms;
  return json;
}

OrderedJson history_summary_to_json(const HistorySummaryState& summary) {
  OrderedJson json = OrderedJson::object();
  json["evicted_span_summaries"] = summary.evicted_span_summaries;
  json["summarized_message_count"] = summary.summarized_message_count;
  return json;
}

OrderedJson context_checkpoint_to_json(const std::optional<std::string>& current_epoch_id) {
  OrderedJson json = OrderedJson::object();
  // With no current epoch the result is an empty object, not null and not an object with a null
  // key.
  if (current_epoch_id) json["current_epoch_id"] = *current_epoch_id;
  return json;
}

OrderedJson internal_capability_trace_to_json(const InternalCapabilityTrace& trace) {
  OrderedJson json = OrderedJson::object();
  json["name"] = trace.name;
  json["action"] = trace.action;
  json["request_id"] = trace.request_id;
  json["step"] = infra::json_or_null(trace.step);
  // Indexed by the enum value, so the table order must follow the enumerators here as well.
  json["status"] = std::string(kTraceStatusNames[static_cast<std::size_t>(trace.status)]);
  json["detail"] = infra::json_or_null(trace.detail);
  return json;
}

// ---- Readers ----

Result<PathHandleKind> read_path_handle_kind(const OrderedJson& value) {
  return read_variant<PathHandleKind>(value, kPathHandleKindNames);
}

Result<FsPathIntent> read_fs_path_intent(const OrderedJson& value) {
  return read_variant<FsPathIntent>(value, kIntentNames);
}

// Just the path and the kind are required. Each flag that is absent reads as false, so an entry
// has to state read or write permission explicitly to have it.
Result<PathHandleEntry> read_path_handle_entry(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a path handle entry"); !ok) return std::unexpected(ok.error());
  PathHandleEntry entry;
  std::string path;
  OSTREL_TRY_ASSIGN(path, required_string(value, "resolved_path"));
  entry.resolved_path = path;
  OSTREL_TRY_ASSIGN(entry.kind, required_variant<PathHandleKind>(value, "kind", kPathHandleKindNames));
  OSTREL_TRY_ASSIGN(entry.readable, bool_or(value, "readable", false));
  OSTREL_TRY_ASSIGN(entry.writable, bool_or(value, "writable", false));
  OSTREL_TRY_ASSIGN(entry.expires_with_turn, bool_or(value, "expires_with_turn", false));
  return entry;
}

// No key is required, so an empty object gives default metadata. The fields that the writer may
// store as null go through the optional_ readers and not the _or helpers, which refuse a null.
Result<PathHandleMetadata> read_path_handle_metadata(const OrderedJson& value) {
  if (auto ok = expect_object(value, "path handle metadata"); !ok) return std::unexpected(ok.error());
  PathHandleMetadata metadata;
  OSTREL_TRY_ASSIGN(metadata.mime_type, optional_string(value, "mime_type"));
  OSTREL_TRY_ASSIGN(metadata.content_kind, optional_string(value, "content_kind"));
  OSTREL_TRY_ASSIGN(metadata.original_type, optional_string(value, "original_type"));
  std::optional<std::string> target;
  OSTREL_TRY_ASSIGN(target, optional_string(value, "normalized_read_target"));
  // The path is created just when text was given, so an unset target stays distinct from an empty
  // path.
  if (target) metadata.normalized_read_target = fs::path(*target);
  OSTREL_TRY_ASSIGN(metadata.registered_at_ms, optional_u64(value, "registered_at_ms"));
  return metadata;
}

Result<PersistedPathHandleRecord> read_persisted_path_handle_record(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a persisted path handle"); !ok) return std::unexpected(ok.error());
  PersistedPathHandleRecord record;
  OSTREL_TRY_ASSIGN(record.handle, required_string(value, "handle"));
  // Tested separately because member() needs the key to exist. An entry that is present but null
  // gets past this and fails in read_path_handle_entry as a type error.
  if (!has(value, "entry")) return std::unexpected(std::string("missing field `entry`"));
  OSTREL_TRY_ASSIGN(record.entry, read_path_handle_entry(member(value, "entry")));
  // Null and a missing key mean the same here: the member stays unset. The writer produces null
  // for that case.
  if (has(value, "metadata") && !member(value, "metadata").is_null()) {
    OSTREL_TRY_ASSIGN(record.metadata, read_path_handle_metadata(member(value, "metadata")));
  }
  return record;
}

Result<SessionFolderMount> read_folder_mount(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a folder mount"); !ok) return std::unexpected(ok.error());
  SessionFolderMount mount;
  OSTREL_TRY_ASSIGN(mount.mount_id, required_string(value, "mount_id"));
  OSTREL_TRY_ASSIGN(mount.label, required_string(value, "label"));
  OSTREL_TRY_ASSIGN(mount.root_path, required_string(value, "root_path"));
  // Unlike the flags of a path handle entry, a missing writable reads as true, so a mount must say
  // false to be read-only.
  OSTREL_TRY_ASSIGN(mount.writable, bool_or(value, "writable", true));
  // 0 stands for an unknown time, and sanitize_session_folder_mounts replaces it with the current
  // time.
  OSTREL_TRY_ASSIGN(mount.selected_at, u64_or(value, "selected_at", 0));
  return mount;
}

Result<SkillResourceState> read_skill_resource_state(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a skill resource state"); !ok) return std::unexpected(ok.error());
  SkillResourceState state;
  OSTREL_TRY_ASSIGN(state.skill_name, required_string(value, "skill_name"));
  OSTREL_TRY_ASSIGN(state.resource_id, required_string(value, "resource_id"));
  OSTREL_TRY_ASSIGN(state.status,
                    required_variant<SkillResourceStateStatus>(value, "status", kResourceStatusNames));
  OSTREL_TRY_ASSIGN(state.content_sha256, optional_string(value, "content_sha256"));
  // A missing time reads as 0, so this state loses to one with any later time when
  // sanitize_skill_resource_states merges duplicates.
  OSTREL_TRY_ASSIGN(state.updated_at, u64_or(value, "updated_at", 0));
  return state;
}

Result<SessionScriptProvenanceRecord> read_script_provenance_record(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a script provenance record"); !ok) {
    return std::unexpected(ok.error());
  }
  SessionScriptProvenanceRecord record;
  OSTREL_TRY_ASSIGN(record.path, required_string(value, "path"));
  OSTREL_TRY_ASSIGN(record.kind,
                    required_variant<SessionScriptProvenanceKind>(value, "kind", kProvenanceKindNames));
  OSTREL_TRY_ASSIGN(record.content_sha256, required_string(value, "content_sha256"));
  // Required here, while the skill resource state falls back to 0. The hash is required too, so a
  // provenance record is never read without either.
  OSTREL_TRY_ASSIGN(record.updated_at, required_u64(value, "updated_at"));
  OSTREL_TRY_ASSIGN(record.derived_from, optional_string(value, "derived_from"));
  // Null has to be caught before the call, because read_variant takes just a name or a one-key
  // object and would fail the whole record on the null that the writer stores for an unset kind.
  if (has(value, "source_handle_kind") && !member(value, "source_handle_kind").is_null()) {
    OSTREL_TRY_ASSIGN(record.source_handle_kind,
                      read_path_handle_kind(member(value, "source_handle_kind")));
  }
  OSTREL_TRY_ASSIGN(record.has_untrusted_origin, bool_or(value, "has_untrusted_origin", false));
  return record;
}

Result<ImagePreviewSourceRecord> read_image_preview_source(const OrderedJson& value) {
  if (auto ok = expect_object(value, "an image preview source"); !ok) return std::unexpected(ok.error());
  ImagePreviewSourceRecord record;
  OSTREL_TRY_ASSIGN(record.source_type, required_string(value, "source_type"));
  OSTREL_TRY_ASSIGN(record.path_or_url, required_string(value, "path_or_url"));
  OSTREL_TRY_ASSIGN(record.mime, optional_string(value, "mime"));
  return record;
}

Result<SessionImageAsset> read_image_asset(const OrderedJson& value) {
  if (auto ok = expect_object(value, "an image asset"); !ok) return std::unexpected(ok.error());
  SessionImageAsset asset;
  OSTREL_TRY_ASSIGN(asset.image_ref, required_string(value, "image_ref"));
  OSTREL_TRY_ASSIGN(asset.source_type, required_string(value, "source_type"));
  OSTREL_TRY_ASSIGN(asset.original_source, required_string(value, "original_source"));
  OSTREL_TRY_ASSIGN(asset.origin_kind, string_or(value, "origin_kind", ""));
  OSTREL_TRY_ASSIGN(asset.source_provider, optional_string(value, "source_provider"));
  // The fallback is an argument, so it is computed on each read, even when the key is present.
  OSTREL_TRY_ASSIGN(asset.preferred_transport,
                    string_or(value, "preferred_transport", default_image_asset_preferred_transport()));
  OSTREL_TRY_ASSIGN(asset.manifest_item_id, optional_string(value, "manifest_item_id"));
  OSTREL_TRY_ASSIGN(asset.image_ordinal, optional_u64(value, "image_ordinal"));
  OSTREL_TRY_ASSIGN(asset.mime, optional_string(value, "mime"));
  if (!has(value, "preview_source")) return std::unexpected(std::string("missing field `preview_source`"));
  OSTREL_TRY_ASSIGN(asset.preview_source, read_image_preview_source(member(value, "preview_source")));
  OSTREL_TRY_ASSIGN(asset.latest_signed_url, optional_string(value, "latest_signed_url"));
  OSTREL_TRY_ASSIGN(asset.expires_at, optional_string(value, "expires_at"));
  OSTREL_TRY_ASSIGN(asset.relay_object_key, optional_string(value, "relay_object_key"));
  // Any JSON type other than null is accepted and kept as it is. Null is treated as absent, so an
  // asset read with a null provenance is written back without the key.
  if (has(value, "provenance") && !member(value, "provenance").is_null()) {
    asset.provenance = member(value, "provenance");
  }
  return asset;
}

// Only the state id is required. Missing lists become empty and missing counters become 0, so a
// record holding nothing but its id still reads. A key that is present with the wrong type fails
// the record instead of falling back.
Result<ImageAnalysisContinuationState> read_image_analysis_continuation(const OrderedJson& value) {
  if (auto ok = expect_object(value, "an image analysis continuation"); !ok) {
    return std::unexpected(ok.error());
  }
  ImageAnalysisContinuationState state;
  OSTREL_TRY_ASSIGN(state.continuation_state_id, required_string(value, "continuation_state_id"));
  OSTREL_TRY_ASSIGN(state.source_identity, string_or(value, "source_identity", ""));
  OSTREL_TRY_ASSIGN(state.manifest_item_id, string_or(value, "manifest_item_id", ""));
  OSTREL_TRY_ASSIGN(state.manifest_path, optional_string(value, "manifest_path"));
  OSTREL_TRY_ASSIGN(state.session_file_path, optional_string(value, "session_file_path"));
  OSTREL_TRY_ASSIGN(state.scope_kind, string_or(value, "scope_kind", ""));
  OSTREL_TRY_ASSIGN(state.last_instruction, string_or(value, "last_instruction", ""));
  OSTREL_TRY_ASSIGN(state.selection_reason, optional_string(value, "selection_reason"));
  OSTREL_TRY_ASSIGN(state.image_urls, string_list_or_empty(value, "image_urls"));
  OSTREL_TRY_ASSIGN(state.image_refs, string_list_or_empty(value, "image_refs"));
  OSTREL_TRY_ASSIGN(state.image_ordinals, u64_list_or_empty(value, "image_ordinals"));
  OSTREL_TRY_ASSIGN(state.next_index, u64_or(value, "next_index", 0));
  OSTREL_TRY_ASSIGN(state.opening_batch_size, u64_or(value, "opening_batch_size", 0));
  OSTREL_TRY_ASSIGN(state.batches_completed, u64_or(value, "batches_completed", 0));
  OSTREL_TRY_ASSIGN(state.total_available, u64_or(value, "total_available", 0));
  OSTREL_TRY_ASSIGN(state.updated_at, optional_string(value, "updated_at"));
  return state;
}

// Each fallback is the member's own default from the freshly constructed struct, so a partial
// object changes just the lanes it names: {"task_state": 500} sets that one and leaves the other
// five at their defaults. The defaults stay in the struct and need no second copy here.
Result<LaneBudgetTokens> read_lane_budget_tokens(const OrderedJson& value) {
  if (auto ok = expect_object(value, "lane budget tokens"); !ok) return std::unexpected(ok.error());
  LaneBudgetTokens lanes;
  OSTREL_TRY_ASSIGN(lanes.mission_recap, u64_or(value, "mission_recap", lanes.mission_recap));
  OSTREL_TRY_ASSIGN(lanes.task_state, u64_or(value, "task_state", lanes.task_state));
  OSTREL_TRY_ASSIGN(lanes.phase_state, u64_or(value, "phase_state", lanes.phase_state));
  OSTREL_TRY_ASSIGN(lanes.evidence_cards, u64_or(value, "evidence_cards", lanes.evidence_cards));
  OSTREL_TRY_ASSIGN(lanes.recent_dialogue, u64_or(value, "recent_dialogue", lanes.recent_dialogue));
  OSTREL_TRY_ASSIGN(lanes.tool_envelopes, u64_or(value, "tool_envelopes", lanes.tool_envelopes));
  return lanes;
}

Result<ContextPolicy> read_context_policy(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a context policy"); !ok) return std::unexpected(ok.error());
  ContextPolicy policy;
  // The test for the key protects the default: string_list_or_empty returns an empty list for a
  // missing key, and assigning that would wipe the struct's phase graph. An explicit [] does pass
  // the test and gives an empty graph.
  if (has(value, "phase_graph")) {
    OSTREL_TRY_ASSIGN(policy.phase_graph, string_list_or_empty(value, "phase_graph"));
  }
  OSTREL_TRY_ASSIGN(policy.evidence_mode, string_or(value, "evidence_mode", policy.evidence_mode));
  OSTREL_TRY_ASSIGN(policy.search_metrics_visibility,
                    string_or(value, "search_metrics_visibility", policy.search_metrics_visibility));
  OSTREL_TRY_ASSIGN(policy.retrieval_topk, u64_or(value, "retrieval_topk", policy.retrieval_topk));
  OSTREL_TRY_ASSIGN(policy.dialogue_horizon_turns,
                    u64_or(value, "dialogue_horizon_turns", policy.dialogue_horizon_turns));
  // A missing object keeps the default budgets as a whole, but null is refused by the object check
  // in read_lane_budget_tokens.
  if (has(value, "lane_budget_tokens")) {
    OSTREL_TRY_ASSIGN(policy.lane_budget_tokens, read_lane_budget_tokens(member(value, "lane_budget_tokens")));
  }
  return policy;
}

// Works in two stages: the text is parsed, with a parse error returned unchanged, and
// read_context_policy then applies the types and defaults. The second argument lists the top level
// and lane_budget_tokens, the two objects whose keys are read by name, so a new nested object in
// the policy should be considered for this list.
Result<ContextPolicy> read_context_policy_text(std::string_view text) {
  auto parsed = parse_json_record(text, {{}, {"lane_budget_tokens"}});
  if (!parsed) return std::unexpected(parsed.error());
  return read_context_policy(*parsed);
}

Result<SessionMission> read_session_mission(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a mission"); !ok) return std::unexpected(ok.error());
  SessionMission mission;
  // Returns a copy, so the mission does not refer to the input after the read. A missing key
  // becomes JSON null, and no type is enforced on these three members.
  auto pass_through = [&](std::string_view key) {
    return has(value, key) ? member(value, key) : OrderedJson(nullptr);
  };
  mission.objective_raw = pass_through("objective_raw");
  mission.constraints = pass_through("constraints");
  mission.source = pass_through("source");
  // Missing and null progress both leave the default in place, while any other value that is not
  // an object fails the mission.
  if (has(value, "progress") && !member(value, "progress").is_null()) {
    const OrderedJson& progress = member(value, "progress");
    if (auto ok = expect_object(progress, "mission progress"); !ok) return std::unexpected(ok.error());
    OSTREL_TRY_ASSIGN(mission.progress.mission_revision, u32_or(progress, "mission_revision", 0));
    // The whole object is kept, including mission_revision, which now exists both here and as a
    // typed member. Code that changes the revision should change the member, as
    // session_mission_to_json overwrites the raw copy with it.
    mission.progress.fields = progress;
  }
  // The revisions are 32-bit and range-checked, so one above 4294967295 fails the read, whereas
  // the sequence number and the times use the full 64 bits.
  OSTREL_TRY_ASSIGN(mission.progress_revision, u32_or(value, "progress_revision", 0));
  OSTREL_TRY_ASSIGN(mission.progress_update_seq, u64_or(value, "progress_update_seq", 0));
  OSTREL_TRY_ASSIGN(mission.revision, u32_or(value, "revision", 0));
  OSTREL_TRY_ASSIGN(mission.created_at_ms, u64_or(value, "created_at_ms", 0));
  OSTREL_TRY_ASSIGN(mission.updated_at_ms, u64_or(value, "updated_at_ms", 0));
  return mission;
}

// Both keys may be absent, so an empty object reads as a summary of nothing: no spans and a count
// of 0.
Result<HistorySummaryState> read_history_summary(const OrderedJson& value) {
  if (auto ok = expect_object(value, "a history summary"); !ok) return std::unexpected(ok.error());
  HistorySummaryState summary;
  OSTREL_TRY_ASSIGN(summary.evicted_span_summaries, string_list_or_empty(value, "evicted_span_summaries"));
  OSTREL_TRY_ASSIGN(summary.summarized_message_count, u64_or(value, "summarized_message_count", 0));
  return summary;
}

}  // namespace ostrel::runtime
