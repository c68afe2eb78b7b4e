#pragma once
// The progress pack of an agent step ("progress_v1"): where the work stands
// (mission, next actions, blockers, settled decisions), the tool calls of the
// previous chat request with the references through which their results can
// be read again, breadcrumbs of the recent tool trajectory and key local
// files, key references, and the session's skill resource states and
// recoverable artifacts. Built afresh at every step from the turn context
// index the turn holds; keeps nothing; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "context_packs/progress_pack_snapshots.hpp"
#include "context_packs/tool_continuity_record.hpp"
#include "context_packs/turn_context_index.hpp"
#include "infra/records/record.hpp"
#include "llm/mission/mission_view.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

struct ProgressMission {
  std::string objective;
  std::optional<std::string> latest_intent;
  std::optional<std::string> status;
  std::optional<std::string> current_focus;
  std::uint32_t revision = 0;

  bool operator==(const ProgressMission&) const = default;

  static constexpr infra::RecordForm form{.name = "ProgressMission"};
  static void describe(auto& f, auto& r) {
    f.required("objective", r.objective);
    f.optional("latest_intent", r.latest_intent);
    f.optional("status", r.status);
    f.optional("current_focus", r.current_focus);
    f.required("revision", r.revision);
  }
};

struct ProgressSettled {
  std::vector<std::string> confirmed_decisions;
  std::vector<std::string> durable_constraints;

  bool operator==(const ProgressSettled&) const = default;

  static constexpr infra::RecordForm form{.name = "ProgressSettled"};
  static void describe(auto& f, auto& r) {
    f.optional("confirmed_decisions", r.confirmed_decisions);
    f.optional("durable_constraints", r.durable_constraints);
  }
};

struct RecentToolRecoverySection {
  std::optional<std::string> request_id;  // present exactly when there are entries
  std::vector<std::string> entries;       // oldest first

  bool operator==(const RecentToolRecoverySection&) const = default;

  static constexpr infra::RecordForm form{.name = "RecentToolRecoverySection"};
  static void describe(auto& f, auto& r) {
    f.optional("request_id", r.request_id);
    f.required("entries", r.entries);
  }
};

struct ProgressPayload {
  std::string mode = "progress_v1";
  std::string emphasis = "task_continuity";  // or "tool_recovery"
  std::optional<ProgressMission> mission;
  std::vector<std::string> next_actions;
  std::vector<std::string> blockers;
  RecentToolRecoverySection recent_tool_recovery;
  std::vector<std::string> task_breadcrumbs;
  std::vector<std::string> key_refs;
  std::vector<SkillResourceStateSnapshot> resources;
  std::vector<ArtifactHandleSnapshot> recovery_artifacts;
  std::optional<ProgressSettled> settled;

  bool operator==(const ProgressPayload&) const = default;

  static constexpr infra::RecordForm form{.name = "ProgressPayload"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("emphasis", r.emphasis);
    f.optional("mission", r.mission);
    f.optional("next_actions", r.next_actions);
    f.optional("blockers", r.blockers);
    f.required("recent_tool_recovery", r.recent_tool_recovery);
    f.required("task_breadcrumbs", r.task_breadcrumbs);
    f.required("key_refs", r.key_refs);
    f.optional("resources", r.resources);
    f.optional("recovery_artifacts", r.recovery_artifacts);
    f.optional("settled", r.settled);
  }
};

// Character caps of the recovery section and of the breadcrumbs, both
// measured on compact JSON.
struct ProgressPackCaps {
  std::uint64_t recovery = 0;
  std::uint64_t breadcrumbs = 0;

  bool operator==(const ProgressPackCaps&) const = default;
};

// From the token window: 4 × (window / 100 within 700..6000) and
// 4 × (window × 12 / 1000 within 700..7000), each raised to its setting when
// that is larger and kept at most 24000 and 28000.
ProgressPackCaps progress_pack_caps(std::uint64_t window, std::uint64_t recovery_setting,
                                    std::uint64_t breadcrumb_setting);

struct ProgressPayloadInput {
  const runtime::SessionState& session;
  // The turn context index the turn holds; null when there is none.
  const TurnContextIndex* turn_context_index = nullptr;
  bool include_index = false;
  bool recovery_emphasis = false;
  std::string_view request_id;  // the running request, untrimmed
  std::uint64_t window = 0;     // tokens
  const std::vector<std::string>& visible_refs;
  bool continuity_room = false;
  const std::optional<llm::MissionView>& mission_view;
  const std::vector<SkillResourceStateSnapshot>& skill_resources;
  const std::vector<ArtifactHandleSnapshot>& artifact_handles;
  const ProgressPackCaps* caps = nullptr;  // null: from the window and the process settings
};

// None when there is nothing to show: no recovery entry, breadcrumb, key
// reference, mission, resource, artifact or settled value.
std::optional<ProgressPayload> build_progress_payload(const ProgressPayloadInput& input);

// What the session has already read back with tool_result_read: the key
// references and recovery references of those records, trimmed, blanks skipped.
std::unordered_set<std::string> tool_result_read_key_refs(const std::vector<ToolContinuityRecord>& records);

}  // namespace ostrel::context_packs
