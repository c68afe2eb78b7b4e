#pragma once
// `session.runtime.json`: the durable part of a session's state, its JSON
// form and the cleaning every record passes on reading and before writing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kSessionRuntimeFileName = "session.runtime.json";
inline constexpr std::uint32_t kSessionRuntimeSchemaVersion = 3;

// `context_checkpoint` in the file: the epoch id inside an object.
struct ContextCheckpoint {
  std::optional<std::string> current_epoch_id;

  static constexpr infra::RecordForm form{
      .wording = infra::field_wording,
      .not_a_record = "invalid type for field `context_checkpoint`: expected an object",
      .refuses_duplicates = true};
  static void describe(auto& f, auto& r) { f.optional("current_epoch_id", r.current_epoch_id); }
};

struct ContextCheckpointCodec {
  using record = ContextCheckpoint;
  std::optional<infra::Fault> read(const infra::OrderedJson& json, std::optional<std::string>& epoch) const;
  infra::OrderedJson write(const std::optional<std::string>& epoch) const;
};

struct SessionRuntimeState {
  std::uint32_t schema_version = kSessionRuntimeSchemaVersion;
  std::vector<std::string> loaded_skills;
  std::optional<std::string> active_skill;
  std::optional<SessionMission> mission;
  ContextPolicy active_context_policy;
  std::vector<SessionScriptProvenanceRecord> script_provenance;
  std::vector<SkillResourceState> skill_resource_states;
  std::vector<PersistedPathHandleRecord> persisted_path_handles;
  std::vector<SessionFolderMount> folder_mounts;
  std::vector<SessionImageAsset> image_assets;
  std::vector<ImageAnalysisContinuationState> image_analysis_continuations;
  std::optional<std::string> context_checkpoint;  // the current epoch id
  HistorySummaryState history_summary;

  bool operator==(const SessionRuntimeState&) const = default;

  // Keys in this order; `skill_resource_states` is also read under its older
  // name `skill_reference_states`.
  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected an object",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("schema_version", r.schema_version);
    // Not a list: "expected a list" (an element that is no string: "a list of strings").
    f.defaulted("loaded_skills", r.loaded_skills, infra::Worded{infra::Fault::Kind::wrong_type, "a list"});
    f.optional("active_skill", r.active_skill);
    f.optional("mission", r.mission);
    f.defaulted("active_context_policy", r.active_context_policy);
    f.defaulted("script_provenance", r.script_provenance);
    f.defaulted({"skill_resource_states", "skill_reference_states"}, r.skill_resource_states);
    f.defaulted("persisted_path_handles", r.persisted_path_handles);
    f.defaulted("folder_mounts", r.folder_mounts);
    f.defaulted("image_assets", r.image_assets);
    f.defaulted("image_analysis_continuations", r.image_analysis_continuations);
    f.defaulted("context_checkpoint", r.context_checkpoint, ContextCheckpointCodec{});
    f.defaulted("history_summary", r.history_summary);
  }
};

// Cleans a record read from a file or about to be written; never fails and
// leaves a clean record unchanged.
SessionRuntimeState sanitize_session_runtime_state(SessionRuntimeState state);

// The file's JSON object, keys in their declared order (`schema_version` 3).
// Fails only when a path is not valid UTF-8 ("path contains invalid UTF-8 characters").
std::expected<infra::OrderedJson, std::string> session_runtime_state_to_json(
    const SessionRuntimeState& state);

// Parses the file's text: missing keys take their defaults, unknown keys are
// ignored; a declared key given twice in a record or a value of the wrong
// type fails. Not cleaned.
std::expected<SessionRuntimeState, std::string> parse_session_runtime_state(std::string_view text);

}  // namespace ostrel::runtime
