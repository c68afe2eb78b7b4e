#pragma once
// The in-memory state of one chat session. A state is a plain value: it is
// copied out of the session map and written back whole.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

enum class CapabilityTraceStatus { rewrote, executed, failed, skipped };

struct InternalCapabilityTrace {
  std::string name;
  std::string action;
  std::string request_id;
  std::optional<std::uint32_t> step;
  CapabilityTraceStatus status = CapabilityTraceStatus::executed;
  std::optional<std::string> detail;

  bool operator==(const InternalCapabilityTrace&) const = default;
};

struct SessionState {
  std::string id;
  std::string folder_name;
  std::filesystem::path session_dir;  // also the session's workspace
  std::optional<std::string> title;
  std::optional<SessionMission> mission;
  SessionSkillState skills;
  std::map<std::string, CachedSkillDoc> skill_doc_cache;
  std::map<std::string, CachedSkillResourceContent> skill_resource_content_cache;
  std::map<std::string, SkillResourceState> skill_resource_states;  // key "skill::resource"
  std::optional<SkillAuthoringAssist> skill_authoring_assist;
  std::map<std::string, std::map<std::string, std::uint32_t>> skill_operation_attempt_seqs;
  std::vector<InternalCapabilityTrace> capability_traces;
  std::map<std::string, SessionScriptProvenanceRecord> script_provenance;
  std::map<std::string, PendingFileWrite> pending_file_writes;
  ContextPolicy context_policy;
  std::map<std::string, PathHandleEntry> path_handles;
  std::map<std::string, PathHandleMetadata> path_handle_metadata;
  std::vector<std::string> turn_upload_handles;
  std::vector<std::string> turn_source_refs;
  std::vector<SessionFolderMount> folder_mounts;
  std::map<std::string, SessionImageAsset> image_assets;
  std::map<std::string, ImageAnalysisContinuationState> image_analysis_continuations;
  std::optional<std::string> context_epoch_id;
  std::map<std::string, std::string> mcp_capability_issues;
  std::map<std::string, McpBrokerToolContract> mcp_broker_contracts;
  std::optional<std::string> resolved_mcp_tool_calls_request_id;
  std::map<std::string, ResolvedMcpToolCall> resolved_mcp_tool_calls;
  HistorySummaryState history_summary;

  bool operator==(const SessionState&) const = default;
};

}  // namespace ostrel::runtime
