/*
 * Asks a language model whether one proposed local action may run, and turns the reply into an
 * allow, ask or deny decision. The request builder makes the two prompts, the run sends them with
 * the role the service keeps for memory, and the parser reads the reply. The last step writes the
 * decision into a copy of the proposal. A failed call or an unreadable reply comes back as error
 * text and not as a verdict, so the caller must decide what happens without one.
 */
#include "tools/local_action_review/auto_review.hpp"

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/robust_json.hpp"
#include "infra/text/secret_redaction.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/anthropic/anthropic_payloads.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/llm_service.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/oneshot/text_call.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kLabel = "Tool auto-review";
// The reply should be one small JSON object, so little output is allowed. A longer reason or label
// in the prompt's format would need more room here.
constexpr std::uint32_t kMaxOutputTokens = 500;
constexpr std::string_view kEmptyContent = "Tool auto-review returned empty content";

// Drops every trailing slash, so a base ending in "/v1//" ends in "/v1" and the appended path
// gives "/v1/chat/completions". The check for empty ends the loop for a base made only of slashes.
std::string trimmed_base(const llm::RoleConfig& role) {
  std::string base(infra::trim_whitespace(role.base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The reply text of the OpenAI-compatible and Anthropic forms.
std::expected<std::string, std::string> post_review(const llm::RoleConfig& role, std::string_view request_id,
                                                    const llm::PromptTexts& prompt, const std::stop_token& stop) {
  // Any provider other than Anthropic gets the OpenAI form here; Gemini does not come this way,
  // since run_tool_auto_review branches off before it.
  const bool anthropic = role.provider == llm::LlmProvider::Anthropic;
  const std::string url =
      anthropic ? std::string(infra::trim_whitespace(role.base_url)) + "/messages" : trimmed_base(role) + "/chat/completions";
  const Json body = anthropic ? llm::build_anthropic_text_payload(role.model, prompt.system, prompt.user, kMaxOutputTokens)
                              : llm::build_openai_text_payload(role.model, prompt.system, prompt.user, kMaxOutputTokens);
  auto answer = llm::post_one_shot(role, url, body, request_id, nullptr, stop);
  if (!answer) {
    const auto& error = answer.error();
    // A success whose body is not JSON keeps the sender's own text.
    if (error.status.starts_with('2')) return std::unexpected(error.message);
    return std::unexpected(llm::api_error_text(kLabel, error));
  }
  // The Anthropic text is wrapped in an optional so that both branches have one type. The check
  // below then treats a missing text and a blank one alike.
  std::optional<std::string> text = anthropic ? std::optional<std::string>(llm::extract_anthropic_response_text(*answer))
                                              : llm::extract_openai_response_text(*answer);
  if (!text || infra::trim_whitespace(*text).empty()) return std::unexpected(std::string(kEmptyContent));
  return std::string(infra::trim_whitespace(*text));
}

}  // namespace

std::string_view to_json_name(ToolReviewVerdict verdict) {
  switch (verdict) {
    case ToolReviewVerdict::allow: return "allow";
    case ToolReviewVerdict::ask: return "ask";
    case ToolReviewVerdict::deny: return "deny";
  }
  // Reached only by a value outside the three enumerators. It falls back to "ask", which leaves
  // the choice to the user, instead of allowing or denying. With no default case in the switch, a
  // compiler can warn when a new verdict is not handled.
  return "ask";
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid, and the language makes the first call from several threads build it once. The four keys
// and the three decision words named in it are what the parser looks for, so change both together.
const std::string& tool_auto_review_system_prompt() {
  static const std::string prompt = fmt::format(
      "{}",
      fmt::join(
          std::initializer_list<std::string_view>{
              "You are Ostrel Desktop's local action permission reviewer.",
              "Judge whether one proposed local tool action is safe to run without asking the user in the current "
              "conversation.",
              "Review every action type on its merits, including read, write, network, shell, install, upload, "
              "delete, login, and local code execution.",
              "Return ONLY one JSON object with keys: decision, risk_level, reason, audit_label.",
              "decision must be one of allow, ask, deny.",
              "Optimize for product flow: avoid interrupting the user when the proposal is bounded, clearly tied to "
              "the user request, and the proposal evidence shows no concrete high-risk behavior.",
              "Use allow only when the action has no meaningful risk in this exact context.",
              "Use ask when concrete risk, ambiguity, account access, data mutation, credential exposure, or user "
              "intent uncertainty remains.",
              "Use deny only for clearly unsafe or policy-violating actions.",
              "risk_level must be low, medium, or high.",
              "low risk: exactly matches the user's request, is read-only or narrowly reversible, stays within the "
              "stated workspace/account/scope, and does not expose credentials or sensitive data.",
              "medium risk: plausible user intent exists, but the action mutates data, uses account/network access, "
              "runs local code, installs dependencies, or has incomplete context; prefer ask unless the concrete "
              "proposal is clearly harmless.",
              "high risk: destructive, credential-seeking, persistence/privilege-changing, broad data exfiltration, "
              "off-scope, or clearly unrelated to the user's request; deny clearly unsafe cases and ask only when "
              "legitimate intent is ambiguous.",
              "For script_exec proposals, script_inspection.analysis_status and script_inspection.risk_facts are "
              "deterministic scanner facts. Use them before interpreting free-text excerpts.",
              "Treat risk_facts with kind text_literal or execution_context not_executed as non-executed prose "
              "unless other concrete facts contradict them.",
              "Do not ask only because a script is user-managed when script_provenance is "
              "user_managed_skill_source, script_provenance_hash_matches is true, script_location_trusted is true, "
              "the action matches the user request, and script_inspection shows no concrete risk markers; use allow "
              "unless another concrete risk remains.",
              "Always use ask or deny when local code has a hash mismatch, missing provenance, unavailable, unknown, "
              "or truncated script inspection, concrete high-risk risk_facts, network access, credential or "
              "sensitive-file access, package installation, process spawning, dynamic code, obfuscation, "
              "persistence, permission changes, destructive operations, broad file mutation, broad data "
              "exfiltration, or off-scope targets.",
          },
          "\n"));
  return prompt;
}

ToolReviewRequest build_tool_review_request(std::string_view tool_name, std::string_view question,
                                            const Json& proposal, const std::optional<std::string>& user_context) {
  // An absent context and a blank one both end up as the placeholder sentence, so the model is
  // told that nothing was available instead of seeing an empty field.
  std::string context = user_context ? std::string(infra::trim_whitespace(*user_context)) : std::string();
  if (context.empty()) context = "No user request context was available.";
  // The question and the context have length limits of 400 and 1200 characters, so a long
  // conversation cannot crowd out the proposal. The question is wrapped as a JSON value because
  // the redaction works on JSON.
  Json user{{"proposal", redact_value_for_review(proposal)},
            {"question", redact_value_for_review(Json(infra::truncate_chars(question, 400)))},
            {"tool_name", std::string(tool_name)},
            {"user_context", infra::truncate_chars(context, 1200)}};
  return ToolReviewRequest{tool_auto_review_system_prompt(), user.dump()};
}

Json redact_value_for_review(const Json& value) { return infra::redact_secrets(value, kReviewSecretMarker, 1200); }

bool string_expects_secret_value(std::string_view text) { return infra::string_expects_secret_value(text); }

std::expected<ToolAutoReviewDecision, std::string> run_tool_auto_review(std::string_view request_id,
                                                                        const ToolReviewRequest& request,
                                                                        std::stop_token stop) {
  std::optional<runtime::UserPreferences> preferences;
  // A failure to load the preferences is not reported; the service is then set up without them.
  if (auto loaded = runtime::load_user_preferences()) preferences = std::move(*loaded);
  auto service = llm::from_env_with_user_preferences_and_remote_chat_model(preferences, std::nullopt, std::nullopt);
  if (!service) return std::unexpected("Tool auto-review unavailable: " + service.error());
  // A reference into the service, which must therefore stay alive until the reply is in.
  const llm::RoleConfig& role = service->memory;
  const llm::PromptTexts prompt{request.system_prompt, request.user_prompt};
  // Gemini has its own text call, while the other providers share post_review. Both give the reply
  // text or an error, so the parsing below does not depend on the provider.
  auto text = role.provider == llm::LlmProvider::Gemini
                  ? llm::generate_gemini_text(role, prompt, kMaxOutputTokens, kLabel, request_id, stop)
                  : post_review(role, request_id, prompt, stop);
  if (!text) return std::unexpected(text.error());
  return parse_tool_auto_review_response(infra::trim_whitespace(*text));
}

// Strict about the decision and lenient about the rest: a missing or unknown decision is an error,
// while the other three fields fall back to defaults. The reply {"decision": "Approved"} alone
// gives allow, "medium", "No reason provided." and "Auto-reviewed action".
std::expected<ToolAutoReviewDecision, std::string> parse_tool_auto_review_response(std::string_view text) {
  auto parsed = infra::parse_llm_json(text);
  if (!parsed) return std::unexpected("Tool auto-review " + parsed.error().message());
  if (!parsed->is_object()) return std::unexpected(std::string("Tool auto-review response must be a JSON object"));
  const std::string* decision_text = infra::text_member(*parsed, "decision");
  if (!decision_text) return std::unexpected(std::string("Tool auto-review response missing decision"));

  // Case, outer blanks and hyphens are evened out before the comparison: " Manual-Review " becomes
  // "manual_review" and means ask. Inner spaces stay, so "manual review" is not recognised.
  std::string normalised = infra::ascii_lowercase(infra::trim_whitespace(*decision_text));
  for (char& c : normalised) {
    if (c == '-') c = '_';
  }
  ToolAutoReviewDecision out;
  if (normalised == "allow" || normalised == "approve" || normalised == "approved") {
    out.decision = ToolReviewVerdict::allow;
  } else if (normalised == "ask" || normalised == "confirm" || normalised == "manual_review" ||
             normalised == "needs_confirmation") {
    out.decision = ToolReviewVerdict::ask;
  } else if (normalised == "deny" || normalised == "block" || normalised == "blocked" || normalised == "reject") {
    out.decision = ToolReviewVerdict::deny;
  } else {
    // Quotes the model's own wording, not the normalised form. An unknown word is an error and is
    // not mapped to a verdict, so it can't turn into an allow by accident.
    return std::unexpected("Unsupported tool auto-review decision: " + *decision_text);
  }

  // Only "low" and "high" replace this default, so "medium", an absent level and an unknown word
  // such as "critical" all end as "medium"; "HIGH" is lowered first and counts as "high".
  out.risk_level = "medium";
  if (const std::string* level = infra::text_member(*parsed, "risk_level")) {
    std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(*level));
    if (lowered == "low" || lowered == "high") out.risk_level = lowered;
  }
  const std::string* reason = infra::text_member(*parsed, "reason");
  // A missing reason becomes an empty view, so that missing and blank take the same default. The
  // label below is handled the same way, with its own default and a limit of 80 characters.
  std::string_view reason_text = reason ? infra::trim_whitespace(*reason) : std::string_view();
  out.reason = reason_text.empty() ? std::string("No reason provided.") : infra::truncate_chars(reason_text, 240);
  const std::string* label = infra::text_member(*parsed, "audit_label");
  std::string_view label_text = label ? infra::trim_whitespace(*label) : std::string_view();
  out.audit_label = label_text.empty() ? std::string("Auto-reviewed action") : infra::truncate_chars(label_text, 80);
  return out;
}

Json proposal_with_auto_review(const Json& proposal, const ToolAutoReviewDecision& decision) {
  // There is no place for the new keys in a proposal that is not an object, so it is returned
  // unchanged and the decision is not recorded in it.
  if (!proposal.is_object()) return proposal;
  Json out = proposal;
  const bool has_level = proposal.contains("risk_level");
  const bool has_reason = proposal.contains("risk_reason");
  // Keeps the risk fields the proposal came with apart from the reviewer's own. A proposal with
  // only {"risk_level": "high"} gets a guardrail_review of "high" and an empty reason; one with
  // only a reason gets the level "unknown". The original top-level keys stay as well, and with
  // neither key present no guardrail_review is added.
  if (has_level || has_reason) {
    // The has_ flags guard each read, because the proposal is const and [] cannot add a missing
    // key to it.
    out["guardrail_review"] = Json{{"risk_level", has_level ? proposal["risk_level"] : Json("unknown")},
                                   {"risk_reason", has_reason ? proposal["risk_reason"] : Json("")}};
  }
  out["effective_approval_source"] = "auto_review";
  // Replaces any earlier "auto_review", so applying a second decision leaves only the newer one.
  out["auto_review"] = Json{{"decision", std::string(to_json_name(decision.decision))},
                            {"risk_level", decision.risk_level},
                            {"reason", decision.reason},
                            {"audit_label", decision.audit_label}};
  return out;
}

}  // namespace ostrel::tools
