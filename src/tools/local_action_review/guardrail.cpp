/*
 * Turns an approval proposal, and the script inspection inside it, into allow, require approval or
 * deny. The gate planner runs before any review and may build the reviewer's request;
 * resolve_guardrail_decision runs afterwards, when a policy result or the reviewer's verdict is
 * known. The predicates between them build on one another: completeness of the report first, then
 * its flags and risk facts, then the questions of concrete high risk and of session memory. They
 * keep no state and leave the given proposal unchanged, so annotations go into a copy.
 */
#include "tools/local_action_review/guardrail.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_remember_option.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// These names serve twice: as boolean members of the report and as values of a fact's "category".
// A name added here is also demanded by script_inspection_is_complete, so reports that lack it
// would stop counting as complete. "file_mutation" is left out because it is judged separately.
constexpr std::array<std::string_view, 11> kHighRiskCategories = {
    "network_access", "env_access",  "sensitive_file_access", "package_install", "privilege_escalation",
    "process_spawn",  "dynamic_code", "obfuscation",          "persistence",     "permission_change",
    "destructive_operation"};

using infra::text_member;

const Json* member(const Json& object, std::string_view key) { return infra::json_member(object, key); }

bool text_equals_ignoring_case(const Json& object, std::string_view key, std::string_view expected) {
  auto text = text_member(object, key);
  return text && infra::equals_ignore_ascii_case(*text, expected);
}

// A missing or non-boolean member matches neither true nor false, so asking for false is not the
// negation of asking for true.
bool bool_member_is(const Json& object, std::string_view key, bool expected) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>() == expected;
}

const Json* inspection_report(const Json& proposal) {
  const Json* report = member(proposal, "script_inspection");
  return report && report->is_object() ? report : nullptr;
}

bool any_high_risk_flag(const Json& report) {
  for (auto flag : kHighRiskCategories) {
    if (bool_member_is(report, flag, true)) return true;
  }
  return false;
}

// A missing or non-array "risk_facts" counts as no high-risk fact; completeness does not test for
// that member either.
bool any_high_risk_fact(const Json& report) {
  const Json* facts = member(report, "risk_facts");
  if (!facts || !facts->is_array()) return false;
  for (const auto& fact : *facts) {
    if (risk_fact_is_high_risk(fact)) return true;
  }
  return false;
}

Json review_failure_annotation(const std::string& error) {
  return Json{{"decision", "ask"},
              {"status", "error"},
              {"risk_level", "unknown"},
              {"reason", infra::truncate_chars(infra::trim_whitespace(error), 240)},
              {"audit_label", "Auto review unavailable"}};
}

}  // namespace

// already_allowed is tested before the mode, so an allowed action builds no reviewer request even
// under auto_review.
ToolPermissionGatePlan plan_tool_permission_gate(app::ChatPermissionMode mode, bool already_allowed,
                                                 const ToolPermissionGateInput& input) {
  if (already_allowed || mode == app::ChatPermissionMode::default_permissions) return NoReview{};
  if (mode == app::ChatPermissionMode::auto_review) {
    return ReviewPlan{build_tool_review_request(input.tool_name, input.question, input.proposal, input.user_context)};
  }
  return AllowWithoutReview{};
}

bool proposal_is_script_exec(const Json& proposal) {
  auto operation = text_member(proposal, "operation_class");
  return operation && infra::equals_ignore_ascii_case(infra::trim_whitespace(*operation), "script_exec");
}

// The two exemptions come first and outrank everything else: a fact of kind "text_literal" with
// risk_level "high" and category "network_access" gives false. Otherwise a high level or a listed
// category is enough, so "process_spawn" at level "low" gives true.
bool risk_fact_is_high_risk(const Json& fact) {
  if (text_equals_ignoring_case(fact, "execution_context", "not_executed")) return false;
  if (text_equals_ignoring_case(fact, "kind", "text_literal")) return false;
  const bool high = text_equals_ignoring_case(fact, "risk_level", "high");
  auto category = text_member(fact, "category");
  std::string_view trimmed = category ? infra::trim_whitespace(*category) : std::string_view();
  // With no category to look up, the risk level alone decides.
  if (trimmed.empty()) return high;
  if (high) return true;
  for (auto name : kHighRiskCategories) {
    if (infra::equals_ignore_ascii_case(trimmed, name)) return true;
  }
  return false;
}

bool script_inspection_is_complete(const Json& proposal, const Json& report) {
  if (member(proposal, "script_inspection_unavailable") || !report.is_object()) return false;
  // Each flag must be present as a boolean, so that a flag the report lacks is not read as an
  // absence of risk.
  for (std::string_view key : {"truncated", "file_mutation"}) {
    const Json* value = member(report, key);
    if (!value || !value->is_boolean()) return false;
  }
  for (auto key : kHighRiskCategories) {
    const Json* value = member(report, key);
    if (!value || !value->is_boolean()) return false;
  }
  // A missing or blank status is accepted. Any other text must be exactly "complete" after
  // trimming; the comparison heeds case, so "Complete" fails.
  if (auto status = text_member(report, "analysis_status")) {
    std::string_view trimmed = infra::trim_whitespace(*status);
    if (!trimmed.empty() && trimmed != "complete") return false;
  }
  return bool_member_is(report, "truncated", false);
}

// "file_mutation" may be true here: a script that changes files can still pass, and the low-risk
// allow makes its own test for it.
bool script_inspection_has_only_memory_safe_risk(const Json& proposal, const Json& report) {
  if (!proposal_is_script_exec(proposal)) return false;
  if (!bool_member_is(proposal, "script_location_trusted", true)) return false;
  if (!script_inspection_is_complete(proposal, report)) return false;
  if (any_high_risk_flag(report)) return false;
  return !any_high_risk_fact(report);
}

// This is not the opposite of script_inspection_has_only_memory_safe_risk. A script run with a
// complete report and no risk, but without "script_location_trusted" set to true, gives false in
// both. An incomplete report counts as high risk here.
bool proposal_has_concrete_high_risk_script_behavior(const Json& proposal) {
  const Json* report = inspection_report(proposal);
  if (!report) return proposal_is_script_exec(proposal);
  if (!proposal_is_script_exec(proposal)) return false;
  if (!script_inspection_is_complete(proposal, *report)) return true;
  return any_high_risk_flag(*report) || any_high_risk_fact(*report);
}

bool proposal_allows_local_code_session_memory(const Json& proposal) {
  const Json* report = inspection_report(proposal);
  return report && script_inspection_has_only_memory_safe_risk(proposal, *report);
}

std::optional<GuardrailAllow> resolve_low_risk_script_inspection_decision(const Json& proposal) {
  const Json* report = inspection_report(proposal);
  if (!report || !script_inspection_has_only_memory_safe_risk(proposal, *report)) return std::nullopt;
  // File changes bar the automatic allow, though not session memory.
  if (bool_member_is(*report, "file_mutation", true)) return std::nullopt;
  ToolAutoReviewDecision verdict{ToolReviewVerdict::allow, "low",
                                 "Static script inspection found no concrete high-risk behavior.",
                                 "Low-risk local script"};
  return GuardrailAllow{"script_inspection", proposal_with_auto_review(proposal, verdict)};
}

GuardrailDecision resolve_guardrail_decision(const GuardrailInput& input) {
  const Json& proposal = input.proposal;
  if (input.deterministic_allowed) {
    // An empty approval_source also differs from "full_access", so an unlabelled approval is
    // checked too. Only that label skips the check.
    if (input.approval_source != "full_access" && proposal_has_concrete_high_risk_script_behavior(proposal)) {
      return GuardrailRequireApproval{proposal};
    }
    return GuardrailAllow{input.approval_source.value_or("deterministic_guardrail"), proposal};
  }
  // Comes before the review is read, so a low-risk result stands whatever the reviewer answered.
  if (auto low_risk = resolve_low_risk_script_inspection_decision(proposal)) return std::move(*low_risk);
  if (!input.review) return GuardrailRequireApproval{proposal};
  // The outer optional says whether a review ran, the inner expected whether it gave a verdict. A
  // failed review falls back to asking the user, with the error attached when the proposal is an
  // object.
  if (!*input.review) {
    Json annotated = proposal;
    if (annotated.is_object()) annotated["auto_review"] = review_failure_annotation(input.review->error());
    return GuardrailRequireApproval{std::move(annotated)};
  }
  const ToolAutoReviewDecision& verdict = **input.review;
  switch (verdict.decision) {
    case ToolReviewVerdict::deny:
      return GuardrailDeny{Json{{"success", false},
                                {"status", "auto_review_denied"},
                                {"action", input.action},
                                {"proposal", proposal},
                                {"message", verdict.reason},
                                {"auto_review",
                                 {{"decision", "deny"},
                                  {"risk_level", verdict.risk_level},
                                  {"reason", verdict.reason},
                                  {"audit_label", verdict.audit_label}}}}};
    case ToolReviewVerdict::allow:
      // The reviewer's allow does not outweigh the scan: with "dynamic_code" true in a script
      // run's report, the user is still asked and sees the verdict in the proposal.
      if (proposal_has_concrete_high_risk_script_behavior(proposal)) {
        return GuardrailRequireApproval{proposal_with_auto_review(proposal, verdict)};
      }
      return GuardrailAllow{"auto_review", proposal_with_auto_review(proposal, verdict)};
    case ToolReviewVerdict::ask:
      break;
  }
  return GuardrailRequireApproval{proposal_with_auto_review(proposal, verdict)};
}

std::optional<app::ApprovalRememberOption> filter_exec_remember_option_for_decision(
    std::optional<app::ApprovalRememberOption> offered, const ExecApprovalDecision& decision, const Json& proposal) {
  // The built option serves only as a test of the decision's kind; what is returned is the offered
  // one or none.
  if (!build_exec_auto_review_remember_option_for_decision(decision)) return offered;
  return proposal_allows_local_code_session_memory(proposal) ? offered : std::nullopt;
}

std::optional<app::ApprovalRememberOption> filter_remember_option_for_script_inspection(
    std::optional<app::ApprovalRememberOption> offered, const Json& proposal) {
  return proposal_allows_local_code_session_memory(proposal) ? offered : std::nullopt;
}

}  // namespace ostrel::tools
