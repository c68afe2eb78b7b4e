#pragma once
// What a report export covers: the interface's choice normalised into an
// ExportDecision, the scope it resolves to, and the two answers that end an
// export without files (the scope question and the error).
#include <optional>
#include <string>
#include <string_view>

#include "app/export_report_payloads.hpp"

namespace ostrel::chat_export {

// "none", "clarify", "export_fast" or "export_regen"; anything else "clarify".
std::string normalize_export_action(std::string_view action);
// "unclear", "full_session" or "last_reply"; anything else "unclear".
std::string normalize_export_scope(std::string_view scope);
app::ExportDecision normalize_export_decision(app::ExportDecision decision);
app::ExportDecision build_export_decision_from_override(const app::ExportDecisionOverride& override_choice);

struct ExportPlan {
  std::string scope;  // "last_reply" or "full_session"
  bool full_session = false;
};
ExportPlan resolve_export_plan(const app::ExportDecision& decision);

// "needs_confirmation" with the scope question in the interface language.
app::ExportReportResponse build_export_confirmation_response(std::optional<app::ExportDecision> decision,
                                                             std::string_view reason,
                                                             std::optional<std::string_view> ui_language);
app::ExportReportResponse build_export_error_response(std::optional<app::ExportDecision> decision,
                                                      std::string_view reason);

}  // namespace ostrel::chat_export
