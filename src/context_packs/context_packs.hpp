#pragma once
// The session's turn context files as the chat turn writes them: the index
// "turn_context_index.json" (the newest 24 tool continuity records, 12 key
// references, the latest diagnostic of each of the 16 newest requests) and
// the append-only log "turn_diagnostics.jsonl", one full diagnostic per
// finished turn. The records here are written with their keys in declared
// order. A file that cannot be read is started afresh on the next write.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "context_packs/tool_continuity_record.hpp"
#include "context_packs/turn_analysis/turn_analysis.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

inline constexpr std::string_view turn_context_index_file_name = "turn_context_index.json";
inline constexpr std::string_view turn_diagnostics_log_file_name = "turn_diagnostics.jsonl";

struct TurnDiagKeyCounts {
  std::uint64_t patent = 0;
  std::uint64_t paper = 0;
  std::uint64_t url = 0;

  static constexpr infra::RecordForm form{.name = "TurnDiagKeyCounts"};
  static void describe(auto& f, auto& r) {
    f.required("patent", r.patent);
    f.required("paper", r.paper);
    f.required("url", r.url);
  }
};

struct TurnDiagIntents {
  bool patent_paper = false;
  bool public_web = false;
  bool explicit_web_search = false;
  bool follow_up_reference = false;

  static constexpr infra::RecordForm form{.name = "TurnDiagIntents"};
  static void describe(auto& f, auto& r) {
    f.required("patent_paper", r.patent_paper);
    f.required("public_web", r.public_web);
    f.required("explicit_web_search", r.explicit_web_search);
    f.required("follow_up_reference", r.follow_up_reference);
  }
};

struct TurnDiagSetup {
  std::string task_kind;
  TurnDiagKeyCounts key_counts;
  TurnDiagIntents intents;
  std::string active_problem_tag;

  static constexpr infra::RecordForm form{.name = "TurnDiagSetup"};
  static void describe(auto& f, auto& r) {
    f.required("task_kind", r.task_kind);
    f.required("key_counts", r.key_counts);
    f.required("intents", r.intents);
    f.required("active_problem_tag", r.active_problem_tag);
  }
};

struct TurnDiagContinuity {
  std::uint64_t user_turn_count = 0;
  bool has_skill_context = false;
  bool has_problem_focus = false;
  bool has_tool_history = false;
  bool has_key_paths = false;

  static constexpr infra::RecordForm form{.name = "TurnDiagContinuity"};
  static void describe(auto& f, auto& r) {
    f.required("user_turn_count", r.user_turn_count);
    f.required("has_skill_context", r.has_skill_context);
    f.required("has_problem_focus", r.has_problem_focus);
    f.required("has_tool_history", r.has_tool_history);
    f.required("has_key_paths", r.has_key_paths);
  }
};

struct TurnDiagMemory {
  bool queried = false;
  std::string decision_reason;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;

  static constexpr infra::RecordForm form{.name = "TurnDiagMemory"};
  static void describe(auto& f, auto& r) {
    f.required("queried", r.queried);
    f.required("decision_reason", r.decision_reason);
    f.required("selected_sessions", r.selected_sessions);
    f.required("selected_fragments", r.selected_fragments);
  }
};

struct TurnDiagPrompt {
  std::string mode;
  std::string context_pressure;
  bool first_turn = false;
  bool early_session = false;
  bool complex_planning = false;
  bool memory_heavy = false;
  bool working_context_rich = false;

  static constexpr infra::RecordForm form{.name = "TurnDiagPrompt"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("context_pressure", r.context_pressure);
    f.required("first_turn", r.first_turn);
    f.required("early_session", r.early_session);
    f.required("complex_planning", r.complex_planning);
    f.required("memory_heavy", r.memory_heavy);
    f.required("working_context_rich", r.working_context_rich);
  }
};

struct TurnDiagBinding {
  std::string capability;
  std::string tool_name;

  static constexpr infra::RecordForm form{.name = "TurnDiagBinding"};
  static void describe(auto& f, auto& r) {
    f.required("capability", r.capability);
    f.required("tool_name", r.tool_name);
  }
};

struct TurnDiagExecution {
  std::vector<std::string> tool_sequence;
  std::vector<std::string> semantic_sequence;
  std::vector<std::string> guard_hits;
  bool completed = false;
  std::string outcome;

  static constexpr infra::RecordForm form{.name = "TurnDiagExecution"};
  static void describe(auto& f, auto& r) {
    f.required("tool_sequence", r.tool_sequence);
    f.required("semantic_sequence", r.semantic_sequence);
    f.required("guard_hits", r.guard_hits);
    f.required("completed", r.completed);
    f.required("outcome", r.outcome);
  }
};

struct TurnDiagnosticRecord {
  std::string request_id;
  std::string decision_source;
  double decision_confidence = 0.0;
  std::vector<std::string> structural_signals;
  std::string policy_source;
  std::vector<std::string> phase_graph;
  std::string evidence_mode;
  std::uint32_t last_step = 0;
  std::string updated_at;
  std::optional<TurnDiagSetup> setup;
  std::optional<TurnDiagContinuity> continuity;
  std::optional<TurnDiagMemory> memory;
  std::optional<TurnDiagPrompt> prompt;
  std::vector<TurnDiagBinding> bindings;  // left out when empty
  std::optional<TurnDiagExecution> execution;
  std::optional<TurnRuntimeSignals> runtime_signals;

  static constexpr infra::RecordForm form{.name = "TurnDiagnosticRecord"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("decision_source", r.decision_source);
    f.required("decision_confidence", r.decision_confidence);
    f.required("structural_signals", r.structural_signals);
    f.required("policy_source", r.policy_source);
    f.required("phase_graph", r.phase_graph);
    f.required("evidence_mode", r.evidence_mode);
    f.required("last_step", r.last_step);
    f.required("updated_at", r.updated_at);
    f.optional("setup", r.setup);
    f.optional("continuity", r.continuity);
    f.optional("memory", r.memory);
    f.optional("prompt", r.prompt);
    f.optional("bindings", r.bindings);
    f.optional("execution", r.execution);
    f.optional("runtime_signals", r.runtime_signals);
  }
};

// Normalises the record for storage, replaces the earlier record of the same
// (non-blank) call id, adds the key
// references (unique, newest last), keeps the newest 24 records and 12 keys.
std::expected<void, std::string> append_turn_context_record(const runtime::SessionState& session,
                                                            ToolContinuityRecord record);

// Replaces the request's earlier diagnostic; keeps the newest 16.
std::expected<void, std::string> upsert_turn_context_diagnostic(const runtime::SessionState& session,
                                                                TurnDiagnosticRecord record);

// A finished tool call: its continuity record (none for a call that leaves
// none) then the step's diagnostic, in one rewrite of the index.
std::expected<void, std::string> record_tool_call_in_turn_context(const runtime::SessionState& session,
                                                                  const std::optional<ToolContinuityRecord>& record,
                                                                  TurnDiagnosticRecord diagnostic);

// The index as the turn setup reads it back: the tool continuity records and
// the key-reference summary lines, oldest first, and the diagnostics.
struct TurnContextIndexCompat {
  std::vector<infra::OrderedJson> records;
  std::vector<std::string> summary_lines;
  std::vector<infra::OrderedJson> turn_diagnostics;
};

// None when the file is missing, unreadable or not an index object.
std::optional<TurnContextIndexCompat> load_turn_context_index(const runtime::SessionState& session);

// One JSON line per call in the session's diagnostics log.
std::expected<void, std::string> append_turn_diagnostics_jsonl(const runtime::SessionState& session,
                                                               const TurnDiagnosticRecord& record);

}  // namespace ostrel::context_packs
