// The permission gate's plan and the guardrail's decision: every row of the
// decision table, the risk facts, the completeness of a scan and the
// remember-option filters.
#include "tools/local_action_review/guardrail.hpp"

#include <gtest/gtest.h>

namespace ostrel::tools {
namespace {

using infra::Json;

// A report with nothing found: analysis complete, the truncated and file_mutation flags false here
// and the other eleven set false in the loop, thirteen booleans in all. It is built anew on each
// call, so a test can change one member and any difference in the result comes from that member.
Json clean_report() {
  Json report{{"analysis_status", "complete"}, {"truncated", false}, {"file_mutation", false}, {"risk_facts", Json::array()}};
  for (const char* flag : {"network_access", "env_access", "sensitive_file_access", "package_install",
                           "privilege_escalation", "process_spawn", "dynamic_code", "obfuscation", "persistence",
                           "permission_change", "destructive_operation"}) {
    report[flag] = false;
  }
  return report;
}

// Puts a report where the guardrail reads it, inside a script_exec proposal. The location counts
// as trusted unless a test passes false.
Json script_run(Json report, bool trusted = true) {
  return Json{{"operation_class", "script_exec"}, {"script_location_trusted", trusted}, {"script_inspection", report}};
}

// Works on its own copy of value, so nested calls and shared reports stay unchanged. It adds the
// key or overwrites it, and passing nullptr leaves a key that is present but null.
Json with(Json value, const std::string& key, Json member) {
  value[key] = std::move(member);
  return value;
}

// An allow carries its approval source into the text, so a row that allows for the wrong reason
// fails just like one that asks or denies.
std::string kind_of(const GuardrailDecision& decision) {
  if (const auto* allow = std::get_if<GuardrailAllow>(&decision)) return "allow:" + allow->approval_source;
  if (std::holds_alternative<GuardrailDeny>(decision)) return "deny";
  return "ask";
}

// The reference points into the decision, so the decision must be a named object that outlives it.
// A denial yields its result object instead of the proposal, which is why the table treats deny
// rows apart.
const Json& shown(const GuardrailDecision& decision) {
  if (const auto* allow = std::get_if<GuardrailAllow>(&decision)) return allow->proposal;
  if (const auto* deny = std::get_if<GuardrailDeny>(&decision)) return deny->result;
  return std::get<GuardrailRequireApproval>(decision).proposal;
}

TEST(PermissionGatePlan, TheModeAndTheAlreadyAllowedFlag) {
  using Mode = app::ChatPermissionMode;
  ToolPermissionGateInput input{"exec", "Run?", Json::object(), "do it"};
  EXPECT_TRUE(std::holds_alternative<AllowWithoutReview>(plan_tool_permission_gate(Mode::full_access, false, input)));
  EXPECT_TRUE(std::holds_alternative<NoReview>(plan_tool_permission_gate(Mode::default_permissions, false, input)));
  // The already-allowed flag wins over the mode: even full_access, which gave AllowWithoutReview
  // above, gives NoReview once the flag is true.
  for (auto mode : {Mode::default_permissions, Mode::auto_review, Mode::full_access}) {
    EXPECT_TRUE(std::holds_alternative<NoReview>(plan_tool_permission_gate(mode, true, input)));
  }
  auto review = plan_tool_permission_gate(Mode::auto_review, false, input);
  // Stops here on another alternative, since the std::get below would throw.
  ASSERT_TRUE(std::holds_alternative<ReviewPlan>(review));
  EXPECT_EQ(std::get<ReviewPlan>(review).request.user_prompt,
            build_tool_review_request("exec", "Run?", Json::object(), "do it").user_prompt);
}

TEST(GuardrailDecisionTable, EveryRowInOrder) {
  const ToolAutoReviewDecision allow{ToolReviewVerdict::allow, "low", "fine", "Run"};
  const ToolAutoReviewDecision ask{ToolReviewVerdict::ask, "medium", "unsure", "Run?"};
  const ToolAutoReviewDecision deny{ToolReviewVerdict::deny, "high", "unsafe", "No"};
  const Json spawning = script_run(with(clean_report(), "process_spawn", true));
  const Json clean = script_run(clean_report());
  const Json mutating = script_run(with(clean_report(), "file_mutation", true));
  const Json plain{{"action", "read"}};
  // A script run with no script_inspection at all, so an allow from the review has no scan to rest
  // on.
  const Json bare_script{{"operation_class", "script_exec"}};
  using Review = std::optional<std::expected<ToolAutoReviewDecision, std::string>>;
  // The review has three states: nullopt when none ran, an unexpected text when it failed, and
  // otherwise a verdict. An absent auto_review_decision means the proposal must come back
  // unchanged; deny rows do not check it.
  struct Case {
    std::string name;
    GuardrailInput input;
    std::string kind;
    std::optional<std::string> auto_review_decision;  // the annotation written, when one is
  };
  // The rows depend on precedence. A deterministic allowance is settled first, and for a spawning
  // script only the full_access label among those tried lets it through. Next a clean script is
  // allowed although the review said deny, while one that changes files falls through to that same
  // deny. Last comes the review itself, whose allow still turns into an ask when a script has no
  // report or spawns processes; its annotation then says allow although the decision is ask.
  const std::vector<Case> cases = {
      {"deterministic, full access, even a spawning script", {.proposal = spawning, .approval_source = "full_access", .deterministic_allowed = true},
       "allow:full_access", std::nullopt},
      {"deterministic, another label, a spawning script", {.proposal = spawning, .approval_source = "trusted_agent_authored_script", .deterministic_allowed = true},
       "ask", std::nullopt},
      {"deterministic, no label, a spawning script", {.proposal = spawning, .deterministic_allowed = true}, "ask", std::nullopt},
      {"deterministic, not a script run", {.proposal = plain, .deterministic_allowed = true}, "allow:deterministic_guardrail", std::nullopt},
      {"low-risk script beats a deny", {.review = Review(deny), .proposal = clean}, "allow:script_inspection", "allow"},
      {"a file-changing script goes to the review", {.review = Review(deny), .proposal = mutating}, "deny", std::nullopt},
      {"review failed", {.review = Review(std::unexpected(std::string("down"))), .proposal = plain}, "ask", "ask"},
      {"no review", {.proposal = plain}, "ask", std::nullopt},
      {"allow, not a script", {.review = Review(allow), .proposal = plain}, "allow:auto_review", "allow"},
      {"allow, a script without a report", {.review = Review(allow), .proposal = bare_script}, "ask", "allow"},
      {"allow, an untrusted spawning script", {.review = Review(allow), .proposal = spawning}, "ask", "allow"},
      {"ask", {.review = Review(ask), .proposal = plain}, "ask", "ask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decision = resolve_guardrail_decision(c.input);
    EXPECT_EQ(kind_of(decision), c.kind);
    const Json& proposal = shown(decision);
    // What shown returns here is the denial result, which wraps the proposal, so neither check
    // below fits it. The next test compares that object as a whole.
    if (c.kind == "deny") continue;
    if (c.auto_review_decision) {
      EXPECT_EQ(proposal["auto_review"]["decision"], *c.auto_review_decision);
    } else {
      // Comparing the whole value catches any added key, not just auto_review.
      EXPECT_EQ(proposal, c.input.proposal) << "unchanged";
    }
  }
}

TEST(GuardrailDecisionTable, TheAnnotationsAndTheDenialAsWritten) {
  // The error text is 303 characters: two spaces, 300 letters and one space. It is trimmed first
  // and then cut, leaving 240 letters plus three dots; cutting first would have let the leading
  // spaces use up part of the 240.
  auto failed = resolve_guardrail_decision(
      {.review = std::unexpected("  " + std::string(300, 'e') + " "), .proposal = Json{{"action", "read"}}});
  EXPECT_EQ(shown(failed)["auto_review"].dump(),
            R"({"audit_label":"Auto review unavailable","decision":"ask","reason":")" + std::string(240, 'e') +
                R"(...","risk_level":"unknown","status":"error"})");
  // An array has no place for an auto_review key, so the proposal is returned as it came even
  // though the review failed.
  auto not_object = resolve_guardrail_decision({.review = std::unexpected(std::string("x")), .proposal = Json::array()});
  EXPECT_EQ(shown(not_object), Json::array());

  auto denied = resolve_guardrail_decision(
      {.review = ToolAutoReviewDecision{ToolReviewVerdict::deny, "high", "unsafe", "No"}, .action = "run",
       .proposal = Json{{"command", "rm"}}});
  // The annotation stands beside the proposal, which is left as given, and message repeats the
  // reason of the review.
  EXPECT_EQ(shown(denied).dump(),
            R"({"action":"run","auto_review":{"audit_label":"No","decision":"deny","reason":"unsafe","risk_level":"high"},)"
            R"("message":"unsafe","proposal":{"command":"rm"},"status":"auto_review_denied","success":false})");

  // No review ran, yet the proposal is annotated as an allow.
  auto low = resolve_guardrail_decision({.review = std::nullopt, .proposal = script_run(clean_report())});
  EXPECT_EQ(shown(low)["auto_review"].dump(),
            R"({"audit_label":"Low-risk local script","decision":"allow","reason":"Static script inspection found no concrete high-risk behavior.","risk_level":"low"})");
  // This member says auto_review, while the decision for the same clean script names
  // script_inspection as its approval_source in the table above. Code that reads one must not
  // expect the text of the other.
  EXPECT_EQ(shown(low)["effective_approval_source"], "auto_review");
}

TEST(GuardrailRiskFacts, WhichFactsAreHighRisk) {
  struct Case {
    Json fact;
    bool high;
  };
  // Category is trimmed and lowercased, but risk_level only lowercased: HIGH counts and " high"
  // does not. Some categories, such as network_access, are high risk even at level low. A
  // text_literal kind or a not_executed context clears a fact, the former even at level high. A
  // fact without a category can still qualify by its level, and a value that is no object never
  // does.
  for (const auto& c : std::vector<Case>{
           {{{"category", "network_access"}, {"risk_level", "low"}}, true},
           {{{"category", "FILE_MUTATION"}, {"risk_level", "HIGH"}}, true},
           {{{"category", " ENV_ACCESS "}, {"risk_level", "low"}}, true},
           {{{"category", "file_mutation"}, {"risk_level", " high"}}, false},
           {{{"category", "credential_access"}, {"risk_level", "medium"}}, false},
           {{{"category", "process_spawn"}, {"execution_context", "not_executed"}}, false},
           {{{"category", "process_spawn"}, {"kind", "text_literal"}, {"risk_level", "high"}}, false},
           {{{"risk_level", "high"}}, true},
           {{{"category", "  "}, {"risk_level", "low"}}, false},
           {Json::array(), false},
       }) {
    EXPECT_EQ(risk_fact_is_high_risk(c.fact), c.high) << c.fact.dump();
  }
}

TEST(GuardrailScanCompleteness, TheThirteenFlagsTheStatusAndTheCut) {
  struct Case {
    std::string name;
    Json proposal;
    bool complete;
  };
  const Json report = clean_report();
  Json missing_flag = report;
  // A flag that is absent is not read as false: without it the scan counts as incomplete.
  missing_flag.erase("obfuscation");
  Json string_flag = report;
  // The text "false" is not a boolean, so it fails in the same way.
  string_flag["persistence"] = "false";
  for (const auto& c : std::vector<Case>{
           {"complete", script_run(report), true},
           {"Complete with a capital", script_run(with(report, "analysis_status", "Complete")), false},
           {"an empty status", script_run(with(report, "analysis_status", "")), true},
           {"no status", script_run([&] { Json r = report; r.erase("analysis_status"); return r; }()), true},
           {"a missing flag", script_run(missing_flag), false},
           {"a flag written as text", script_run(string_flag), false},
           {"truncated", script_run(with(report, "truncated", true)), false},
           {"unavailable", with(script_run(report), "script_inspection_unavailable", nullptr), false},
       }) {
    // The proposal is passed along with the report because script_inspection_unavailable sits on
    // the proposal. Its presence is enough, as the null value in the last row shows.
    EXPECT_EQ(script_inspection_is_complete(c.proposal, c.proposal["script_inspection"]), c.complete) << c.name;
  }
  // A script run whose scan cannot be trusted counts as concretely high risk; other actions never do.
  EXPECT_TRUE(proposal_has_concrete_high_risk_script_behavior(script_run(with(report, "truncated", true))));
  // The class is trimmed and lowercased before it is compared, and a script run without any report
  // is high risk.
  EXPECT_TRUE(proposal_has_concrete_high_risk_script_behavior(Json{{"operation_class", " Script_Exec "}}));
  EXPECT_FALSE(proposal_has_concrete_high_risk_script_behavior(Json{{"operation_class", "read"}}));
  EXPECT_FALSE(proposal_has_concrete_high_risk_script_behavior(script_run(report)));
  EXPECT_FALSE(proposal_allows_local_code_session_memory(script_run(report, false)));
  // File changes alone do not prevent session memory, although they do keep a script from the
  // automatic low-risk allow. An untrusted location prevents it even with a clean report.
  EXPECT_TRUE(proposal_allows_local_code_session_memory(script_run(with(report, "file_mutation", true))));
  EXPECT_FALSE(proposal_allows_local_code_session_memory(Json{{"script_inspection", "text"}}));
}

TEST(GuardrailRememberOptions, KeptOnlyWhereTheScanAllowsIt) {
  app::ApprovalRememberOption option{.key = "approval.session.local_code_execution"};
  const Json clean = script_run(clean_report());
  const Json risky = script_run(with(clean_report(), "network_access", true));
  EXPECT_TRUE(filter_remember_option_for_script_inspection(option, clean));
  EXPECT_FALSE(filter_remember_option_for_script_inspection(option, risky));
  // The same risky script that lost the option above keeps it here, because a default decision is
  // not about local code and the scan is not applied.
  ExecApprovalDecision not_local_code;
  EXPECT_TRUE(filter_exec_remember_option_for_decision(option, not_local_code, risky)) << "not local code: kept";
}

}  // namespace
}  // namespace ostrel::tools
