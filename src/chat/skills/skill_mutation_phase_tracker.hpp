#pragma once
// The phases of one skill change made through the skills tool (create,
// update or package install) as "chat:progress" items of its call: every
// phase event goes out through one tracker, which turns the registry's
// progress updates into phase events, remembers the phase that is running so
// a failure is reported against it, and builds the failed-result payload.
// Owned by the action's task; events go out in the order of the calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_app.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_mutation_file.hpp"

namespace ostrel::chat {

// {"status": "failed", "error_code", "reason"} plus "details", the trimmed
// detail when it is not blank.
infra::Json skill_phase_failed_result(std::string_view error_code, std::string_view reason,
                                      const std::optional<std::string>& detail);

struct SkillMutationPhaseTracker {
  ChatApp& app;
  std::string request_id;
  std::string tool_call_id;
  std::string action;       // "create", "update" or "install"
  std::string source_mode;  // "scratch", "official_fork", "user_skill" or "package"
  std::string attempt_id;   // the tool call id
  std::optional<std::string> skill;
  std::optional<std::string> mutation_key;  // the draft's; none for an install
  std::optional<std::string> draft_ref;     // the draft's; none for an install
  std::uint32_t step = 0;
  std::uint32_t attempt_seq = 0;

  std::optional<infra::Json> writing_details;  // the latest "writing" update's
  std::optional<std::string> active_phase;     // executing and not yet ended
  infra::Json active_phase_details = infra::Json::object();

  // One phase event; the tracker's attempt, source mode and draft keys go
  // into the details where they are absent.
  void emit(std::string_view status, std::string_view phase, std::optional<infra::Json> details = std::nullopt,
            std::optional<infra::Json> result = std::nullopt);
  // The registry's prepare_write, writing and validating updates.
  void record_mutation_progress(const skills::SkillMutationProgressUpdate& update);
  // A pending "writing" phase reported completed; nothing when none is.
  void complete_writing();
  void complete_awaiting_approval(bool approved);
  // Fails the pending writing, else the active phase, else the preparation.
  void fail_active_phase(const std::optional<std::string>& detail);

  // "skill update", "skill package install" or "skill creation".
  std::string label() const;
};

}  // namespace ostrel::chat
