/*
 * Turns a free-form choice into a fixed vocabulary and builds the answers that carry no files.
 * Action and scope words are trimmed, lowercased and matched against short lists with a fallback,
 * so later code can compare exact strings. The fallbacks differ in effect: an unknown action leads
 * to the scope question, while an unclear scope under a valid export action resolves to the last
 * reply.
 */
#include "export/export_decision.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat_export {
namespace {

struct ConfirmationTexts {
  std::string_view question;
  std::string_view last_reply;
  std::string_view full_session;
};

// The texts are views of string literals held in statics, so the returned reference stays valid
// after the call. A language other than "zh" or "ja" gets English.
const ConfirmationTexts& confirmation_texts(std::optional<std::string_view> ui_language) {
  static const ConfirmationTexts english{"Choose what to export: the last assistant reply or the full session?",
                                         "Export last reply", "Export full session"};
  static const ConfirmationTexts japanese{
      "エクスポート範囲を選択してください。最後の返信だけにしますか、それともセッション全体にしますか?",
      "最後の返信をエクスポート", "セッション全体をエクスポート"};
  static const ConfirmationTexts chinese{"请选择导出范围：导出最后一条回复，还是导出整会话回复？",
                                         "导出最后一条回复", "导出整会话回复"};
  auto language = runtime::normalize_ui_language_pref(ui_language);
  if (language == "zh") return chinese;
  if (language == "ja") return japanese;
  return english;
}

}  // namespace

// " Export_Fast " becomes "export_fast", while "export" matches no entry and becomes "clarify".
std::string normalize_export_action(std::string_view action) {
  std::string value = infra::ascii_lowercase(infra::trim_whitespace(action));
  if (infra::is_one_of(value, {"none", "clarify", "export_fast", "export_regen"})) return value;
  return "clarify";
}

std::string normalize_export_scope(std::string_view scope) {
  std::string value = infra::ascii_lowercase(infra::trim_whitespace(scope));
  if (infra::is_one_of(value, {"unclear", "full_session", "last_reply"})) return value;
  return "unclear";
}

// Applying it a second time changes nothing more. A confidence of 1.7 becomes 1.0 and -0.2 becomes
// 0.0; a blank file name hint becomes absent, so callers need only test whether one is set.
app::ExportDecision normalize_export_decision(app::ExportDecision decision) {
  decision.action = normalize_export_action(decision.action);
  decision.scope = normalize_export_scope(decision.scope);
  // A NaN confidence stays as it is: it compares false both ways and is written as null.
  if (decision.confidence < 0.0) decision.confidence = 0.0;
  if (decision.confidence > 1.0) decision.confidence = 1.0;
  if (decision.filename_hint) {
    std::string_view hint = infra::trim_whitespace(*decision.filename_hint);
    if (hint.empty()) {
      decision.filename_hint.reset();
    } else {
      // `hint` is a view of the string being replaced, so a separate string is built before the
      // assignment.
      decision.filename_hint = std::string(hint);
    }
  }
  return decision;
}

app::ExportDecision build_export_decision_from_override(const app::ExportDecisionOverride& override_choice) {
  app::ExportDecision decision;
  decision.action = normalize_export_action(override_choice.action);
  decision.scope = override_choice.scope ? normalize_export_scope(*override_choice.scope) : std::string("unclear");
  decision.confidence = 1.0;
  return decision;
}

// The flag is derived from the scope here so that the two cannot disagree: "unclear" gives
// "last_reply" and false, "full_session" gives "full_session" and true.
ExportPlan resolve_export_plan(const app::ExportDecision& decision) {
  std::string scope = normalize_export_scope(decision.scope);
  if (scope == "unclear") return {"last_reply", false};
  return {scope, scope == "full_session"};
}

app::ExportReportResponse build_export_confirmation_response(std::optional<app::ExportDecision> decision,
                                                             std::string_view reason,
                                                             std::optional<std::string_view> ui_language) {
  const ConfirmationTexts& texts = confirmation_texts(ui_language);
  app::ExportReportResponse response;
  response.status = "needs_confirmation";
  response.decision = std::move(decision);
  response.question = std::string(texts.question);
  // The option ids are words normalize_export_scope accepts. Another id, sent back as a scope,
  // would become "unclear" and export only the last reply.
  response.options = std::vector<app::AskOption>{{"last_reply", std::string(texts.last_reply)},
                                                 {"full_session", std::string(texts.full_session)}};
  response.reason = std::string(reason);
  return response;
}

app::ExportReportResponse build_export_error_response(std::optional<app::ExportDecision> decision,
                                                      std::string_view reason) {
  app::ExportReportResponse response;
  response.status = "error";
  response.decision = std::move(decision);
  response.reason = std::string(reason);
  return response;
}

}  // namespace ostrel::chat_export
