#include "runtime/session_runtime_state.hpp"

#include <algorithm>
#include <map>

#include "infra/text/utf8.hpp"
#include "runtime/json_record.hpp"
#include "runtime/session_record_json.hpp"

namespace ostrel::runtime {
namespace {

template <typename T>
using Result = std::expected<T, std::string>;

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

bool trusted_provenance_kind(SessionScriptProvenanceKind kind) {
  return kind == SessionScriptProvenanceKind::official_skill_source ||
         kind == SessionScriptProvenanceKind::agent_authored;
}

std::vector<SessionScriptProvenanceRecord> sanitize_script_provenance(
    std::vector<SessionScriptProvenanceRecord> records) {
  std::map<std::string, SessionScriptProvenanceRecord> by_path;
  for (auto& record : records) {
    record.path = trimmed(record.path);
    record.content_sha256 = trimmed(record.content_sha256);
    if (record.path.empty() || record.content_sha256.empty()) continue;
    if (record.derived_from) {
      record.derived_from = trimmed(*record.derived_from);
      if (record.derived_from->empty()) record.derived_from.reset();
    }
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
    by_handle.insert_or_assign(std::move(handle), std::move(*kept));
  }
  std::vector<PersistedPathHandleRecord> result;
  for (auto& [handle, record] : by_handle) result.push_back(std::move(record));
  return result;
}

template <typename T, typename Reader>
Result<std::vector<T>> read_list(const OrderedJson& object, std::string_view key, Reader reader) {
  std::vector<T> list;
  auto found = object.find(std::string(key));
  if (found == object.end()) return list;
  if (!found->is_array()) return std::unexpected(invalid_type_error(key, "a list"));
  for (const auto& item : *found) {
    auto value = reader(item);
    if (!value) return std::unexpected(value.error());
    list.push_back(std::move(*value));
  }
  return list;
}

// Every object the runtime record owns; repeated keys elsewhere (the free
// provenance of an image, unknown keys) are not its business.
const std::vector<JsonKeyPath>& runtime_record_key_paths() {
  static const std::vector<JsonKeyPath> paths = {
      {},
      {"mission"},
      {"mission", "progress"},
      {"active_context_policy"},
      {"active_context_policy", "lane_budget_tokens"},
      {"script_provenance", "[]"},
      {"skill_resource_states", "[]"},
      {"skill_reference_states", "[]"},
      {"persisted_path_handles", "[]"},
      {"persisted_path_handles", "[]", "entry"},
      {"persisted_path_handles", "[]", "metadata"},
      {"folder_mounts", "[]"},
      {"image_assets", "[]"},
      {"image_assets", "[]", "preview_source"},
      {"image_analysis_continuations", "[]"},
      {"context_checkpoint"},
      {"history_summary"},
  };
  return paths;
}

}  // namespace

SessionRuntimeState sanitize_session_runtime_state(SessionRuntimeState state) {
  if (state.schema_version == 0) state.schema_version = kSessionRuntimeSchemaVersion;

  std::vector<std::string> skills;
  for (const auto& name : state.loaded_skills) {
    std::string clean = trimmed(name);
    if (!clean.empty()) skills.push_back(std::move(clean));
  }
  std::sort(skills.begin(), skills.end());
  skills.erase(std::unique(skills.begin(), skills.end()), skills.end());
  state.loaded_skills = std::move(skills);

  if (state.active_skill) {
    std::string active = trimmed(*state.active_skill);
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
  std::erase_if(state.image_assets,
                [](const auto& asset) { return infra::trim_whitespace(asset.image_ref).empty(); });
  std::erase_if(state.image_analysis_continuations, [](const auto& continuation) {
    return infra::trim_whitespace(continuation.continuation_state_id).empty();
  });
  if (state.context_checkpoint) {
    state.context_checkpoint = trimmed(*state.context_checkpoint);
    if (state.context_checkpoint->empty()) state.context_checkpoint.reset();
  }
  return state;
}

Result<OrderedJson> session_runtime_state_to_json(const SessionRuntimeState& state) {
  OrderedJson json = OrderedJson::object();
  json["schema_version"] = kSessionRuntimeSchemaVersion;
  json["loaded_skills"] = state.loaded_skills;
  if (state.active_skill) json["active_skill"] = *state.active_skill;
  if (state.mission) json["mission"] = session_mission_to_json(*state.mission);
  json["active_context_policy"] = context_policy_to_json(state.active_context_policy);

  OrderedJson provenance = OrderedJson::array();
  for (const auto& record : state.script_provenance) {
    provenance.push_back(script_provenance_record_to_json(record));
  }
  json["script_provenance"] = std::move(provenance);

  OrderedJson resources = OrderedJson::array();
  for (const auto& resource : state.skill_resource_states) {
    resources.push_back(skill_resource_state_to_json(resource));
  }
  json["skill_resource_states"] = std::move(resources);

  OrderedJson handles = OrderedJson::array();
  for (const auto& record : state.persisted_path_handles) {
    auto value = persisted_path_handle_record_to_json(record);
    if (!value) return std::unexpected(value.error());
    handles.push_back(std::move(*value));
  }
  json["persisted_path_handles"] = std::move(handles);

  OrderedJson mounts = OrderedJson::array();
  for (const auto& mount : state.folder_mounts) mounts.push_back(folder_mount_to_json(mount));
  json["folder_mounts"] = std::move(mounts);

  OrderedJson assets = OrderedJson::array();
  for (const auto& asset : state.image_assets) assets.push_back(image_asset_to_json(asset));
  json["image_assets"] = std::move(assets);

  OrderedJson continuations = OrderedJson::array();
  for (const auto& continuation : state.image_analysis_continuations) {
    continuations.push_back(image_analysis_continuation_to_json(continuation));
  }
  json["image_analysis_continuations"] = std::move(continuations);

  json["context_checkpoint"] = context_checkpoint_to_json(state.context_checkpoint);
  json["history_summary"] = history_summary_to_json(state.history_summary);
  return json;
}

Result<SessionRuntimeState> parse_session_runtime_state(std::string_view text) {
  auto parsed = parse_json_record(text, runtime_record_key_paths());
  if (!parsed) return std::unexpected(parsed.error());
  const OrderedJson& json = *parsed;
  if (!json.is_object()) return std::unexpected(std::string("invalid type: expected an object"));

  SessionRuntimeState state;
  auto has = [&](const char* key) { return json.contains(key); };
  auto present = [&](const char* key) { return has(key) && !json.at(key).is_null(); };

  if (has("schema_version")) {
    auto version = required_u64(json, "schema_version");
    if (!version) return std::unexpected(version.error());
    if (*version > 0xFFFFFFFFull) {
      return std::unexpected(invalid_type_error("schema_version", "an unsigned 32-bit integer"));
    }
    state.schema_version = static_cast<std::uint32_t>(*version);
  }
  if (has("loaded_skills")) {
    auto skills = read_list<std::string>(json, "loaded_skills", [](const OrderedJson& item) -> Result<std::string> {
      if (!item.is_string()) return std::unexpected(invalid_type_error("loaded_skills", "a list of strings"));
      return item.get<std::string>();
    });
    if (!skills) return std::unexpected(skills.error());
    state.loaded_skills = std::move(*skills);
  }
  if (auto active = optional_string(json, "active_skill"); !active) {
    return std::unexpected(active.error());
  } else {
    state.active_skill = std::move(*active);
  }
  if (present("mission")) {
    auto mission = read_session_mission(json.at("mission"));
    if (!mission) return std::unexpected(mission.error());
    state.mission = std::move(*mission);
  }
  if (has("active_context_policy")) {
    auto policy = read_context_policy(json.at("active_context_policy"));
    if (!policy) return std::unexpected(policy.error());
    state.active_context_policy = std::move(*policy);
  }
  auto provenance = read_list<SessionScriptProvenanceRecord>(json, "script_provenance",
                                                             read_script_provenance_record);
  if (!provenance) return std::unexpected(provenance.error());
  state.script_provenance = std::move(*provenance);

  if (has("skill_resource_states") && has("skill_reference_states")) {
    return std::unexpected(std::string("duplicate field `skill_resource_states`"));
  }
  auto resources = read_list<SkillResourceState>(
      json, has("skill_reference_states") ? "skill_reference_states" : "skill_resource_states",
      read_skill_resource_state);
  if (!resources) return std::unexpected(resources.error());
  state.skill_resource_states = std::move(*resources);

  auto handles = read_list<PersistedPathHandleRecord>(json, "persisted_path_handles",
                                                      read_persisted_path_handle_record);
  if (!handles) return std::unexpected(handles.error());
  state.persisted_path_handles = std::move(*handles);

  auto mounts = read_list<SessionFolderMount>(json, "folder_mounts", read_folder_mount);
  if (!mounts) return std::unexpected(mounts.error());
  state.folder_mounts = std::move(*mounts);

  auto assets = read_list<SessionImageAsset>(json, "image_assets", read_image_asset);
  if (!assets) return std::unexpected(assets.error());
  state.image_assets = std::move(*assets);

  auto continuations = read_list<ImageAnalysisContinuationState>(json, "image_analysis_continuations",
                                                                 read_image_analysis_continuation);
  if (!continuations) return std::unexpected(continuations.error());
  state.image_analysis_continuations = std::move(*continuations);

  if (has("context_checkpoint")) {
    const OrderedJson& checkpoint = json.at("context_checkpoint");
    if (!checkpoint.is_object()) {
      return std::unexpected(invalid_type_error("context_checkpoint", "an object"));
    }
    auto epoch = optional_string(checkpoint, "current_epoch_id");
    if (!epoch) return std::unexpected(epoch.error());
    state.context_checkpoint = std::move(*epoch);
  }
  if (has("history_summary")) {
    auto summary = read_history_summary(json.at("history_summary"));
    if (!summary) return std::unexpected(summary.error());
    state.history_summary = std::move(*summary);
  }
  return state;
}

}  // namespace ostrel::runtime
