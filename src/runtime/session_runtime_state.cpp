/*
 * Cleans the durable session state and converts it to and from JSON. Cleaning trims text, drops
 * entries that lack their key and merges repeated script paths and handles through maps, so those
 * two lists come out sorted by key. Conversion does no cleaning: parsing returns the records as
 * read, and writing checks only that handle paths are valid UTF-8, so callers run the cleaning as
 * a separate step.
 */
#include "runtime/session_runtime_state.hpp"

#include <algorithm>
#include <map>

#include "infra/text/utf8.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::runtime {

static_assert(infra::is_session_record_name(kSessionRuntimeFileName),
              "a session record missing from the read-only list");

using infra::OrderedJson;

namespace {

template <typename T>
using Result = std::expected<T, std::string>;

std::string trimmed_copy(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

bool trusted_provenance_kind(SessionScriptProvenanceKind kind) {
  return kind == SessionScriptProvenanceKind::official_skill_source ||
         kind == SessionScriptProvenanceKind::agent_authored;
}

std::vector<SessionScriptProvenanceRecord> sanitize_script_provenance(
    std::vector<SessionScriptProvenanceRecord> records) {
  std::map<std::string, SessionScriptProvenanceRecord> by_path;
  for (auto& record : records) {
    record.path = trimmed_copy(record.path);
    record.content_sha256 = trimmed_copy(record.content_sha256);
    // Skipped before the merge, so an incomplete record cannot displace a complete one for the
    // same path, however new it is.
    if (record.path.empty() || record.content_sha256.empty()) continue;
    if (record.derived_from) {
      record.derived_from = trimmed_copy(*record.derived_from);
      if (record.derived_from->empty()) record.derived_from.reset();
    }
    // The flag is raised here but not lowered: a user_uploaded record gets it whatever was stored,
    // and an agent_authored record that already carries it keeps it.
    if (!trusted_provenance_kind(record.kind)) record.has_untrusted_origin = true;
    auto kept = by_path.find(record.path);
    if (kept == by_path.end()) {
      by_path.emplace(record.path, std::move(record));
    } else if (record.updated_at >= kept->second.updated_at) {
      kept->second = std::move(record);
    }
  }
  std::vector<SessionScriptProvenanceRecord> result;
  for (auto& [path, record] : by_path) result.push_back(std::move(record));
  return result;
}

std::vector<PersistedPathHandleRecord> sanitize_persisted_handles(
    std::vector<PersistedPathHandleRecord> records) {
  std::map<std::string, PersistedPathHandleRecord> by_handle;
  for (auto& record : records) {
    auto kept = sanitize_persistable_path_handle_record(std::move(record));
    if (!kept) continue;
    std::string handle = kept->handle;
    // The last record wins by position, with no time compared. Journal replay appends its records
    // after the file's, so this is where they replace the older ones.
    by_handle.insert_or_assign(std::move(handle), std::move(*kept));
  }
  std::vector<PersistedPathHandleRecord> result;
  for (auto& [handle, record] : by_handle) result.push_back(std::move(record));
  return result;
}

// A path is written as text; one that is not valid UTF-8 cannot be.
std::expected<void, std::string> check_utf8_path(const std::filesystem::path& path) {
  if (infra::utf8_sanitize(path.native()) != path.native()) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  return {};
}

// Stops at the first bad path. The normalized read target is checked too, because it can differ
// from the resolved path and is optional.
std::expected<void, std::string> check_utf8_paths(const SessionRuntimeState& state) {
  for (const auto& record : state.persisted_path_handles) {
    if (auto ok = check_utf8_path(record.entry.resolved_path); !ok) return ok;
    if (record.metadata && record.metadata->normalized_read_target) {
      if (auto ok = check_utf8_path(*record.metadata->normalized_read_target); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

SessionRuntimeState sanitize_session_runtime_state(SessionRuntimeState state) {
  // Zero becomes the current version; another number, such as 2, stays as read until the state is
  // written.
  if (state.schema_version == 0) state.schema_version = kSessionRuntimeSchemaVersion;

  std::vector<std::string> skills;
  for (const auto& name : state.loaded_skills) {
    std::string clean = trimmed_copy(name);
    if (!clean.empty()) skills.push_back(std::move(clean));
  }
  // Sorting must come first: unique removes only neighbouring repeats, and the search for the
  // active skill below needs sorted names. " b", "a", "b " end as "a", "b".
  std::sort(skills.begin(), skills.end());
  skills.erase(std::unique(skills.begin(), skills.end()), skills.end());
  state.loaded_skills = std::move(skills);

  if (state.active_skill) {
    std::string active = trimmed_copy(*state.active_skill);
    // With "a" and "b" loaded, an active " b " becomes "b" and "c" is cleared. A blank name is
    // cleared as well, since blank names were dropped from the list.
    if (std::binary_search(state.loaded_skills.begin(), state.loaded_skills.end(), active)) {
      state.active_skill = std::move(active);
    } else {
      state.active_skill.reset();
    }
  }

  state.script_provenance = sanitize_script_provenance(std::move(state.script_provenance));
  state.skill_resource_states = sanitize_skill_resource_states(std::move(state.skill_resource_states));
  state.persisted_path_handles = sanitize_persisted_handles(std::move(state.persisted_path_handles));
  state.folder_mounts = sanitize_session_folder_mounts(std::move(state.folder_mounts));
  // Assets and continuations are only filtered here: a kept id is not trimmed, and repeats stay in
  // the list in their order.
  std::erase_if(state.image_assets,
                [](const auto& asset) { return infra::trim_whitespace(asset.image_ref).empty(); });
  std::erase_if(state.image_analysis_continuations, [](const auto& continuation) {
    return infra::trim_whitespace(continuation.continuation_state_id).empty();
  });
  if (state.context_checkpoint) {
    state.context_checkpoint = trimmed_copy(*state.context_checkpoint);
    if (state.context_checkpoint->empty()) state.context_checkpoint.reset();
  }
  return state;
}

// The epoch is assigned after the whole object has been read, so a fault leaves the caller's value
// as it was.
std::optional<infra::Fault> ContextCheckpointCodec::read(const OrderedJson& json,
                                                          std::optional<std::string>& epoch) const {
  ContextCheckpoint checkpoint;
  if (auto fault = infra::read_value(json, checkpoint)) return fault;
  epoch = std::move(checkpoint.current_epoch_id);
  return std::nullopt;
}

// Wraps the bare epoch id in the object form that read expects.
OrderedJson ContextCheckpointCodec::write(const std::optional<std::string>& epoch) const {
  return infra::write_json(ContextCheckpoint{epoch});
}

Result<OrderedJson> session_runtime_state_to_json(const SessionRuntimeState& state) {
  // Checked before any JSON is built, so a bad path yields an error and no partial object.
  if (auto ok = check_utf8_paths(state); !ok) return std::unexpected(ok.error());
  OrderedJson json = infra::write_json(state);
  // Only the JSON changes: a state holding version 2 is written as 3 and keeps its own 2.
  json["schema_version"] = kSessionRuntimeSchemaVersion;  // always the version this writer writes
  return json;
}

Result<SessionRuntimeState> parse_session_runtime_state(std::string_view text) {
  return infra::read_json_text<SessionRuntimeState>(text);
}

}  // namespace ostrel::runtime
