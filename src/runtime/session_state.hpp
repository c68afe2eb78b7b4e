#pragma once
// The in-memory state of one chat session. A state is a plain value: it is
// copied out of the session map and written back whole.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "runtime/handle_map.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/path_handle_records.hpp"
#include "runtime/session_records.hpp"

namespace ostrel::runtime {

struct LaneBudgetTokens {
  std::uint64_t mission_recap = 6000;
  std::uint64_t task_state = 1500;
  std::uint64_t phase_state = 1800;
  std::uint64_t evidence_cards = 3000;
  std::uint64_t recent_dialogue = 2200;
  std::uint64_t tool_envelopes = 1200;

  bool operator==(const LaneBudgetTokens&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected lane budget tokens",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("mission_recap", r.mission_recap);
    f.defaulted("task_state", r.task_state);
    f.defaulted("phase_state", r.phase_state);
    f.defaulted("evidence_cards", r.evidence_cards);
    f.defaulted("recent_dialogue", r.recent_dialogue);
    f.defaulted("tool_envelopes", r.tool_envelopes);
  }
};

std::vector<std::string> default_phase_graph();
std::string default_search_metrics_visibility();

struct ContextPolicy {
  std::vector<std::string> phase_graph = default_phase_graph();
  std::string evidence_mode = "balanced";
  std::string search_metrics_visibility = default_search_metrics_visibility();
  std::uint64_t retrieval_topk = 8;
  std::uint64_t dialogue_horizon_turns = 8;
  LaneBudgetTokens lane_budget_tokens;

  bool operator==(const ContextPolicy&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a context policy",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("phase_graph", r.phase_graph);
    f.defaulted("evidence_mode", r.evidence_mode);
    f.defaulted("search_metrics_visibility", r.search_metrics_visibility);
    f.defaulted("retrieval_topk", r.retrieval_topk);
    f.defaulted("dialogue_horizon_turns", r.dialogue_horizon_turns);
    f.defaulted("lane_budget_tokens", r.lane_budget_tokens);
  }
};

enum class CapabilityTraceStatus { rewrote, executed, failed, skipped };

}  // namespace ostrel::runtime

template <>
struct ostrel::infra::EnumSpelling<ostrel::runtime::CapabilityTraceStatus> {
  static constexpr std::string_view type_name = "CapabilityTraceStatus";
  static constexpr std::array<std::string_view, 4> names{"rewrote", "executed", "failed", "skipped"};
};

namespace ostrel::runtime {

struct InternalCapabilityTrace {
  std::string name;
  std::string action;
  std::string request_id;
  std::optional<std::uint32_t> step;
  CapabilityTraceStatus status = CapabilityTraceStatus::executed;
  std::optional<std::string> detail;

  bool operator==(const InternalCapabilityTrace&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a capability trace",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("action", r.action);
    f.required("request_id", r.request_id);
    f.nullable("step", r.step);
    f.required("status", r.status);
    f.nullable("detail", r.detail);
  }
};

// The part of a session's state a tool call may read and change. A call
// works on a copy of this part alone, which the turn takes back when the call
// returns; the rest (skills and their caches, the mission, traces) stays with
// the turn.
struct ToolSessionState {
  std::string id;
  std::string folder_name;
  std::filesystem::path session_dir;  // also the session's workspace
  std::vector<SessionFolderMount> folder_mounts;
  HandleMap<PathHandleEntry> path_handles;
  HandleMap<PathHandleMetadata> path_handle_metadata;
  std::vector<std::string> turn_upload_handles;
  std::vector<std::string> turn_source_refs;
  // Python scripts the files tool read this turn, as the model referred to them.
  std::vector<std::string> current_turn_python_source_refs;
  std::map<std::string, SessionScriptProvenanceRecord> script_provenance;
  std::map<std::string, PendingFileWrite> pending_file_writes;
  std::map<std::string, SessionImageAsset> image_assets;
  std::map<std::string, ImageAnalysisContinuationState> image_analysis_continuations;
  std::map<std::string, std::string> mcp_capability_issues;
  std::map<std::string, McpBrokerToolContract> mcp_broker_contracts;
  std::optional<std::string> resolved_mcp_tool_calls_request_id;
  ResolvedMcpToolCalls resolved_mcp_tool_calls;

  bool operator==(const ToolSessionState&) const = default;
};

struct SessionState : ToolSessionState {
  std::optional<std::string> title;
  std::optional<SessionMission> mission;
  SessionSkillState skills;
  std::map<std::string, CachedSkillDoc> skill_doc_cache;
  std::map<std::string, CachedSkillResourceContent> skill_resource_content_cache;
  std::map<std::string, SkillResourceState> skill_resource_states;  // key "skill::resource"
  std::optional<SkillAuthoringAssist> skill_authoring_assist;
  std::map<std::string, std::map<std::string, std::uint32_t>> skill_operation_attempt_seqs;
  std::vector<InternalCapabilityTrace> capability_traces;
  ContextPolicy context_policy;
  std::optional<std::string> context_epoch_id;
  HistorySummaryState history_summary;

  bool operator==(const SessionState&) const = default;
};

// `to = from`, except that the path handle maps (one entry per file the
// session's tools touched, so they grow through a long turn) take over only
// the entries changed since `to`'s handles were last taken from the same
// line of copies (see HandleMap), or else those that differ: after a tool
// call that registered one handle, one entry is copied. `from`'s handle maps are
// set aside while the rest is copied and are back when it returns.
void assign_state_reusing_handles(ToolSessionState& to, ToolSessionState& from);
void assign_state_reusing_handles(SessionState& to, SessionState& from);

}  // namespace ostrel::runtime
