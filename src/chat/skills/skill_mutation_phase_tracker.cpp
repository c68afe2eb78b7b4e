#include "chat/skills/skill_mutation_phase_tracker.hpp"

#include "chat/skills/skill_mutation_results.hpp"
#include "chat/skills/skill_phase_progress.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

void insert_if_absent(Json& object, const char* key, Json value) {
  if (!object.contains(key)) object[key] = std::move(value);
}

Json progress_details(const skills::SkillMutationProgressUpdate& update) {
  Json details = Json::object();
  if (!update.planned_paths.empty()) details["planned_paths"] = update.planned_paths;
  if (update.current_path) {
    const std::string_view path = infra::trim_whitespace(*update.current_path);
    if (!path.empty()) details["current_path"] = path;
  }
  if (update.index) details["index"] = *update.index;
  if (update.total) details["total"] = *update.total;
  if (update.validation) details["validation"] = skill_validation_result_value(*update.validation);
  return details;
}

}  // namespace

Json skill_phase_failed_result(std::string_view error_code, std::string_view reason,
                               const std::optional<std::string>& detail) {
  Json result{{"status", "failed"}, {"error_code", error_code}, {"reason", reason}};
  if (detail) {
    const std::string_view trimmed = infra::trim_whitespace(*detail);
    if (!trimmed.empty()) result["details"] = trimmed;
  }
  return result;
}

std::string SkillMutationPhaseTracker::label() const {
  if (action == "update") return "skill update";
  if (action == "install") return "skill package install";
  return "skill creation";
}

void SkillMutationPhaseTracker::emit(std::string_view status, std::string_view phase, std::optional<Json> details,
                                     std::optional<Json> result) {
  Json sent = details && details->is_object() ? std::move(*details) : Json::object();
  insert_if_absent(sent, "attempt_id", attempt_id);
  insert_if_absent(sent, "attempt_seq", attempt_seq);
  insert_if_absent(sent, "source_mode", source_mode);
  if (mutation_key) insert_if_absent(sent, "mutation_key", *mutation_key);
  if (draft_ref) insert_if_absent(sent, "draft_ref", *draft_ref);

  emit_skill_phase_progress(app, {.request_id = request_id,
                                  .step = step,
                                  .tool_call_id = tool_call_id,
                                  .status = status,
                                  .action = action,
                                  .skill_label = skill ? std::optional<std::string_view>(*skill) : std::nullopt,
                                  .phase = phase,
                                  .extra_args = sent,
                                  .result = std::move(result),
                                  .attempt_seq = attempt_seq});

  if (status == "executing") {
    active_phase = std::string(phase);
    active_phase_details = std::move(sent);
  } else if (status == "completed" || status == "failed") {
    if (active_phase == phase) {
      active_phase.reset();
      active_phase_details = Json::object();
    }
    if (phase == "writing") writing_details.reset();
  }
}

void SkillMutationPhaseTracker::record_mutation_progress(const skills::SkillMutationProgressUpdate& update) {
  Json details = progress_details(update);
  switch (update.stage) {
    case skills::SkillMutationStage::prepare_write:
      emit("completed", "prepare_write", std::move(details),
           Json{{"planned_paths", update.planned_paths},
                {"status", "ready"},
                {"total", update.total ? Json(*update.total) : Json(nullptr)}});
      return;
    case skills::SkillMutationStage::writing:
      writing_details = details;
      emit("executing", "writing", std::move(details));
      return;
    case skills::SkillMutationStage::validating:
      complete_writing();
      if (update.validation) {
        emit("completed", "validating", std::move(details),
             Json{{"status", "validated"}, {"validation", skill_validation_result_value(*update.validation)}});
      } else {
        emit("executing", "validating", std::move(details));
      }
      return;
  }
}

void SkillMutationPhaseTracker::complete_writing() {
  if (!writing_details) return;
  emit("completed", "writing", *writing_details, Json{{"status", "written"}});
}

void SkillMutationPhaseTracker::complete_awaiting_approval(bool approved) {
  emit("completed", "awaiting_approval", std::nullopt, Json{{"status", approved ? "approved" : "rejected"}});
}

void SkillMutationPhaseTracker::fail_active_phase(const std::optional<std::string>& detail) {
  if (writing_details) {
    emit("failed", "writing", *writing_details,
         skill_phase_failed_result("SKILL_MUTATION_WRITE_FAILED", "Failed while applying " + label(), detail));
  } else if (active_phase) {
    const std::string phase = *active_phase;
    emit("failed", phase, active_phase_details,
         skill_phase_failed_result("SKILL_MUTATION_PHASE_FAILED", label() + " failed", detail));
  } else {
    emit("failed", "prepare_write", std::nullopt,
         skill_phase_failed_result("SKILL_MUTATION_PREPARE_FAILED", "Failed before applying " + label(), detail));
  }
}

}  // namespace ostrel::chat
