#pragma once
// `session.runtime.json`: the durable part of a session's state, its JSON
// form and the cleaning every record passes on reading and before writing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kSessionRuntimeFileName = "session.runtime.json";
inline constexpr std::uint32_t kSessionRuntimeSchemaVersion = 3;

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
};

// Cleans a record read from a file or about to be written; never fails and
// leaves a clean record unchanged.
SessionRuntimeState sanitize_session_runtime_state(SessionRuntimeState state);

// The file's JSON object, keys in their declared order (`schema_version` 3).
// Fails only when a path is not valid UTF-8.
std::expected<infra::OrderedJson, std::string> session_runtime_state_to_json(
    const SessionRuntimeState& state);

// Parses the file's text: missing keys take their defaults, unknown keys are
// ignored, `skill_reference_states` is read as `skill_resource_states`; a key
// given twice in a record or a value of the wrong type fails. Not cleaned.
std::expected<SessionRuntimeState, std::string> parse_session_runtime_state(std::string_view text);

}  // namespace ostrel::runtime
