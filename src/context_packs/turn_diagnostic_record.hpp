#pragma once
// The diagnostic of one chat request's turn: how its context policy was
// decided, what the setup found, what the session offered to continue from,
// memory, the prompt mode, how the turn ran and its runtime signals. The
// turn loop builds it; the session's turn context index keeps the latest one
// per request and "turn_diagnostics.jsonl" one line per completed turn.
//
// Written with keys in declaration order: the nine leading fields always,
// a unit only when present, `bindings` only when not empty, and every field
// of a present unit. Read leniently: a missing field takes its empty value
// (a unit is then absent) and unknown keys are skipped; a repeated key or a
// value of another type (a fraction or a negative count, null for a text)
// makes the record unreadable.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/turn_runtime_signals.hpp"
#include "infra/records/record.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

inline constexpr std::string_view turn_diagnostics_log_file_name = "turn_diagnostics.jsonl";

// The sections of a step's "context_budget" debug value beside the record, in
// the order they are filled. "runtime" is the step's own payload fit (its
// runtime layers), not a tool.
namespace context_budget_section {
inline constexpr std::string_view prompt = "prompt";
inline constexpr std::string_view step_context = "step_context";
inline constexpr std::string_view turn_context = "turn_context";
inline constexpr std::string_view memory = "memory";
inline constexpr std::string_view mission = "mission";
inline constexpr std::string_view payload_fit = "runtime";
}  // namespace context_budget_section

struct TurnDiagKeyCounts {
  std::uint64_t patent = 0;
  std::uint64_t paper = 0;
  std::uint64_t url = 0;

  static constexpr infra::RecordForm form{.name = "TurnDiagKeyCounts", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("patent", r.patent);
    f.defaulted("paper", r.paper);
    f.defaulted("url", r.url);
  }
};

struct TurnDiagIntents {
  bool patent_paper = false;
  bool public_web = false;
  bool explicit_web_search = false;
  bool follow_up_reference = false;

  static constexpr infra::RecordForm form{.name = "TurnDiagIntents", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("patent_paper", r.patent_paper);
    f.defaulted("public_web", r.public_web);
    f.defaulted("explicit_web_search", r.explicit_web_search);
    f.defaulted("follow_up_reference", r.follow_up_reference);
  }
};

struct TurnDiagSetup {
  std::string task_kind;
  TurnDiagKeyCounts key_counts;
  TurnDiagIntents intents;
  std::string active_problem_tag;

  static constexpr infra::RecordForm form{.name = "TurnDiagSetup", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("task_kind", r.task_kind);
    f.defaulted("key_counts", r.key_counts);
    f.defaulted("intents", r.intents);
    f.defaulted("active_problem_tag", r.active_problem_tag);
  }
};

struct TurnDiagContinuity {
  std::uint64_t user_turn_count = 0;
  bool has_skill_context = false;
  bool has_problem_focus = false;
  bool has_tool_history = false;
  bool has_key_paths = false;

  static constexpr infra::RecordForm form{.name = "TurnDiagContinuity", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("user_turn_count", r.user_turn_count);
    f.defaulted("has_skill_context", r.has_skill_context);
    f.defaulted("has_problem_focus", r.has_problem_focus);
    f.defaulted("has_tool_history", r.has_tool_history);
    f.defaulted("has_key_paths", r.has_key_paths);
  }
};

struct TurnDiagMemory {
  bool queried = false;
  std::string decision_reason;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;

  static constexpr infra::RecordForm form{.name = "TurnDiagMemory", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("queried", r.queried);
    f.defaulted("decision_reason", r.decision_reason);
    f.defaulted("selected_sessions", r.selected_sessions);
    f.defaulted("selected_fragments", r.selected_fragments);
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

  static constexpr infra::RecordForm form{.name = "TurnDiagPrompt", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("mode", r.mode);
    f.defaulted("context_pressure", r.context_pressure);
    f.defaulted("first_turn", r.first_turn);
    f.defaulted("early_session", r.early_session);
    f.defaulted("complex_planning", r.complex_planning);
    f.defaulted("memory_heavy", r.memory_heavy);
    f.defaulted("working_context_rich", r.working_context_rich);
  }
};

struct TurnDiagBinding {
  std::string capability;
  std::string tool_name;

  static constexpr infra::RecordForm form{.name = "TurnDiagBinding", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("capability", r.capability);
    f.defaulted("tool_name", r.tool_name);
  }
};

struct TurnDiagExecution {
  std::vector<std::string> tool_sequence;
  std::vector<std::string> semantic_sequence;
  std::vector<std::string> guard_hits;
  bool completed = false;
  std::string outcome;

  static constexpr infra::RecordForm form{.name = "TurnDiagExecution", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("tool_sequence", r.tool_sequence);
    f.defaulted("semantic_sequence", r.semantic_sequence);
    f.defaulted("guard_hits", r.guard_hits);
    f.defaulted("completed", r.completed);
    f.defaulted("outcome", r.outcome);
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

  static constexpr infra::RecordForm form{.name = "TurnDiagnosticRecord", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("request_id", r.request_id);
    f.defaulted("decision_source", r.decision_source);
    f.defaulted("decision_confidence", r.decision_confidence);
    f.defaulted("structural_signals", r.structural_signals);
    f.defaulted("policy_source", r.policy_source);
    f.defaulted("phase_graph", r.phase_graph);
    f.defaulted("evidence_mode", r.evidence_mode);
    f.defaulted("last_step", r.last_step);
    f.defaulted("updated_at", r.updated_at);
    f.optional("setup", r.setup);
    f.optional("continuity", r.continuity);
    f.optional("memory", r.memory);
    f.optional("prompt", r.prompt);
    f.optional("bindings", r.bindings);
    f.optional("execution", r.execution);
    f.optional("runtime_signals", r.runtime_signals);
  }
};

// The log form: the record's compact JSON, one line without its line feed.
std::string turn_diagnostic_log_line(const TurnDiagnosticRecord& record);

// Appends the log form and a line feed to the session's diagnostics log,
// creating the session folder and the file when missing. The error is the
// file system's own text.
std::expected<void, std::string> append_turn_diagnostics_jsonl(const runtime::SessionState& session,
                                                               const TurnDiagnosticRecord& record);

}  // namespace ostrel::context_packs
