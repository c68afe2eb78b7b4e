#include "chat/evidence/final_response.hpp"

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/diagnostics/empty_response.hpp"

namespace ostrel::chat {

namespace {

// "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ..." in the reply language: the step's
// diagnostic when the model layer kept one, else the plain "no content" text.
std::string empty_answer_message(const FinalResponseInput& input) {
  if (input.answer.empty_response_diagnostic)
    return llm::user_message(*input.answer.empty_response_diagnostic, input.reply_language);
  llm::EmptyResponseDiagnostic nothing{.request_id = std::string(input.request_id),
                                       .status = "final_answer_empty",
                                       .step = input.step,
                                       .saw_stream_payload = true};
  return llm::user_message(nothing, input.reply_language);
}

}  // namespace

std::expected<FinalResponse, std::string> prepare_final_response_text_with_provenance_and_diagnostics(
    const FinalResponseInput& input) {
  std::string content = enforce_cited_count_field_consistency_contract(input.answer.text, input.cited_count_evidence);
  // An answer of nothing (or only white space) is a failure the user is told about, never a blank answer.
  if (infra::is_all_whitespace(content)) {
    std::string message = empty_answer_message(input);
    infra::log_args("WARN", "[chat] empty final response request={} step={} finish_reason={} chars={} error={}",
                    input.request_id, input.step, input.answer.finish_reason.value_or("none"),
                    infra::utf8_char_count(input.answer.text), message);
    return std::unexpected(std::move(message));
  }
  return FinalResponse{.content = std::move(content)};
}

void spawn_memory_update_after_completion(const AfterTurnUpdate&) {}
void spawn_mission_progress_update_after_completion(const AfterTurnUpdate&) {}
void spawn_evicted_span_summary_after_completion(const AfterTurnUpdate&) {}

}  // namespace ostrel::chat
