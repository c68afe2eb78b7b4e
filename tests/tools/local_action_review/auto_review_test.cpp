// The model's review of a local action: the verdict read from a reply, what
// the reviewer is told (secrets hidden), the proposal's annotation, and the one
// request to the memory role in each wire format against the model double.
#include "tools/local_action_review/auto_review.hpp"

#include <gtest/gtest.h>

#include "infra/config/service_regions.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using test::LlmRoute;

// Each outcome is folded into one string, so verdicts and errors can share a table.
TEST(ToolAutoReviewParse, DecisionsAndDefaults) {
  struct Case {
    std::string reply;
    std::string answer;  // "decision|risk|reason|label", or the error
  };
  // Decisions are matched without regard to case or outer spaces, and synonyms map to the three
  // verdicts: Approve to allow, needs-confirmation to ask, blocked to deny. The JSON may sit in a
  // code fence or between other words. An unusable risk level becomes medium. An empty decision is
  // unsupported, whereas one that is not text counts as missing.
  for (const auto& c : std::vector<Case>{
           {R"({"decision":"Approve"})", "allow|medium|No reason provided.|Auto-reviewed action"},
           {R"({"decision":"needs-confirmation","risk_level":"HIGH ","reason":"  why  ","audit_label":"x"})",
            "ask|high|why|x"},
           {R"(```json
{"decision":" DENY ","risk_level":3}
```)", "deny|medium|No reason provided.|Auto-reviewed action"},
           {R"(Sure: {"decision":"blocked","risk_level":"low"} done)", "deny|low|No reason provided.|Auto-reviewed action"},
           {R"({"decision":"Maybe"})", "Unsupported tool auto-review decision: Maybe"},
           {R"({"decision":""})", "Unsupported tool auto-review decision: "},
           {R"({"risk_level":"low"})", "Tool auto-review response missing decision"},
           {R"({"decision":1})", "Tool auto-review response missing decision"},
           {R"(["allow"])", "Tool auto-review response must be a JSON object"},
           {"", "Tool auto-review response is empty"},
       }) {
    auto parsed = parse_tool_auto_review_response(c.reply);
    std::string got = parsed ? std::string(to_json_name(parsed->decision)) + "|" + parsed->risk_level + "|" +
                                   parsed->reason + "|" + parsed->audit_label
                             : parsed.error();
    EXPECT_EQ(got, c.answer) << c.reply;
  }
  auto long_reason = parse_tool_auto_review_response(
      Json{{"decision", "ask"}, {"reason", std::string(300, 'r')}, {"audit_label", std::string(100, 'l')}}.dump());
  // The limit applies to the text before the dots, so a cut reason has 243 characters and a cut
  // label 83.
  EXPECT_EQ(long_reason->reason, std::string(240, 'r') + "...");
  EXPECT_EQ(long_reason->audit_label, std::string(80, 'l') + "...");
}

TEST(ToolAutoReviewRedaction, SecretsAreHiddenAndLongTextsCut) {
  struct Case {
    Json value;
    Json expected;
  };
  const std::string secret = "[REDACTED_SECRET]";
  // A secret flag such as -u hides the string right after it and stays visible itself; in the
  // --api-key=sk-1 form only the part after the equals sign is hidden. An object after --TOKEN is
  // left alone, and so is the entry after that. A secret key name hides its whole value whatever
  // its type, which is why the 500 under max_tokens disappears as well. Text with an Authorization
  // header is replaced entirely.
  for (const auto& c : std::vector<Case>{
           {Json::array({"curl", "-u", "user:pw", "https://x"}), Json::array({"curl", "-u", secret, "https://x"})},
           {Json::array({"tool", "--password"}), Json::array({"tool", "--password"})},
           {Json::array({"tool", "--api-key=sk-1"}), Json::array({"tool", "--api-key=" + secret})},
           {Json("see Authorization: Bearer x"), Json(secret)},
           {Json{{"Password", {{"a", 1}}}}, Json{{"Password", secret}}},
           {Json{{"max_tokens", 500}}, Json{{"max_tokens", secret}}},
           {Json(std::string(1500, 'a')), Json(std::string(1200, 'a') + "...")},
           {Json{{"args", Json::array({"--TOKEN", Json{{"k", "v"}}, "next"})}},
            Json{{"args", Json::array({"--TOKEN", Json{{"k", "v"}}, "next"})}}},
           {Json{{"n", 3}, {"ok", true}, {"nothing", nullptr}}, Json{{"n", 3}, {"ok", true}, {"nothing", nullptr}}},
       }) {
    EXPECT_EQ(redact_value_for_review(c.value), c.expected) << c.value.dump();
  }
  // The flag is recognised after trimming and in either case, but the name has to match fully:
  // --apikeys is not taken for --api-key.
  EXPECT_TRUE(string_expects_secret_value("  --API-KEY "));
  EXPECT_FALSE(string_expects_secret_value("--apikeys"));
}

TEST(ToolAutoReviewRequest, TheSeventeenRulesAndTheUserPromptInItsKeyOrder) {
  const auto& system = tool_auto_review_system_prompt();
  // Sixteen line breaks separate seventeen rules; the text does not end in a line break, as the
  // check on its ending shows.
  EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 16);
  EXPECT_TRUE(system.starts_with("You are Ostrel Desktop's local action permission reviewer.\n"));
  EXPECT_TRUE(system.ends_with("broad data exfiltration, or off-scope targets."));
  auto request = build_tool_review_request("exec", " run it ", Json{{"command", "ls"}, {"token", "abc"}}, "   ");
  // Comparing the whole string also fixes the key order, which is alphabetical. The question keeps
  // its outer spaces, while a blank context is replaced by a fixed sentence.
  EXPECT_EQ(request.user_prompt,
            R"({"proposal":{"command":"ls","token":"[REDACTED_SECRET]"},"question":" run it ","tool_name":"exec",)"
            R"("user_context":"No user request context was available."})");
  // The question is cut at 400 characters and the context at 1200, each followed by three dots.
  auto cut = build_tool_review_request("exec", std::string(500, 'q'), Json::object(), std::string(1300, 'u'));
  auto user = Json::parse(cut.user_prompt);
  EXPECT_EQ(user["question"], std::string(400, 'q') + "...");
  EXPECT_EQ(user["user_context"], std::string(1200, 'u') + "...");
}

TEST(ToolAutoReviewAnnotation, ACopyWithTheVerdictAndTheProposalsOwnEstimate) {
  ToolAutoReviewDecision verdict{ToolReviewVerdict::allow, "low", "fine", "Label"};
  auto annotated = proposal_with_auto_review(Json{{"risk_level", "medium"}, {"action", "run"}}, verdict);
  // The proposal's own risk level stays medium at the top and is repeated in guardrail_review,
  // while the reviewer's low appears only inside auto_review. The two estimates can therefore be
  // compared later.
  EXPECT_EQ(annotated.dump(),
            R"({"action":"run","auto_review":{"audit_label":"Label","decision":"allow","reason":"fine","risk_level":"low"},)"
            R"("effective_approval_source":"auto_review","guardrail_review":{"risk_level":"medium","risk_reason":""},)"
            R"("risk_level":"medium"})");
  // Without a risk level or a risk reason there is no estimate to keep, so the field is left out.
  EXPECT_FALSE(proposal_with_auto_review(Json{{"action", "run"}}, verdict).contains("guardrail_review"));
  // A null reason still counts as present and is kept as null. The absent level becomes unknown.
  EXPECT_EQ(proposal_with_auto_review(Json{{"risk_reason", nullptr}}, verdict)["guardrail_review"],
            (Json{{"risk_level", "unknown"}, {"risk_reason", nullptr}}));
  // A proposal that is not an object has no place for the fields and comes back unchanged.
  EXPECT_EQ(proposal_with_auto_review(Json::array({1}), verdict), Json::array({1}));
}

// Ties a provider name to the route its requests arrive on and to the function that builds its
// reply. All three must belong to the same wire format.
struct WireForm {
  std::string provider;
  std::string model;
  LlmRoute route;
  std::string (*answer)(const std::string& text);
};

// The reviewer's verdict is itself JSON but travels here as a string, so dump() escapes it and the
// code under test has to parse twice.
std::string openai_answer(const std::string& text) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}
std::string anthropic_answer(const std::string& text) {
  return Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}
std::string gemini_answer(const std::string& text) {
  return Json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}}.dump();
}

// Runs the review once per wire format. SetUp directs the memory role to the double, answer()
// queues a reply in the provider's format, and review() sends the same request each time.
class ToolAutoReviewWire : public ::testing::TestWithParam<WireForm> {
 protected:
  void SetUp() override {
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    home.set_env("OSTREL_RESOURCE_DIR", (test::source_dir() / "resources").string());
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
    home.set_env("LLM_API_KEY", "test-key");
    home.set_env("LLM_MEMORY_PROVIDER", GetParam().provider);
    home.set_env("LLM_MEMORY_MODEL", GetParam().model);
    // Selects the US region, which is the one whose domain variable was pointed at the double
    // above.
    infra::set_current_env(infra::AuthEnv::us);
  }
  // The first argument comes back as the x-result-id header. The other values are repeated in the
  // test below to rebuild the expected prompt, so they have to change together.
  std::expected<ToolAutoReviewDecision, std::string> review() {
    return run_tool_auto_review("req-7", build_tool_review_request("exec", "Run it?", Json{{"command", "ls"}}, "list"),
                                {});
  }
  void answer(const std::string& text) { llm.enqueue(GetParam().route, test::json_response(GetParam().answer(text))); }

  test::TempHome home;
  test::LlmDouble llm;
};

TEST_P(ToolAutoReviewWire, OneRequestToTheMemoryRoleAndItsVerdict) {
  answer(R"({"decision":"allow","risk_level":"low","reason":"read only","audit_label":"List files"})");
  auto verdict = review();
  ASSERT_TRUE(verdict) << verdict.error();
  EXPECT_EQ(verdict->decision, ToolReviewVerdict::allow);
  auto requests = llm.requests_to(GetParam().route);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-result-id"), "req-7");
  auto body = Json::parse(requests[0].body);
  const std::string user_prompt = build_tool_review_request("exec", "Run it?", Json{{"command", "ls"}}, "list").user_prompt;
  // Gemini takes the model name from the request path and has separate fields for the system text
  // and the token limit, so it shares no check with the other two formats.
  if (GetParam().route == LlmRoute::gemini_generate_content) {
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 500);
    EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], tool_auto_review_system_prompt());
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], user_prompt);
    EXPECT_NE(requests[0].path.find(GetParam().model), std::string::npos);
  } else {
    EXPECT_EQ(body["model"], GetParam().model);
    EXPECT_EQ(body["max_tokens"], 500);
    EXPECT_EQ(body["stream"], false);
    const Json& messages = body["messages"];
    if (GetParam().route == LlmRoute::openai_chat_completions) {
      EXPECT_EQ(messages[0]["role"], "system");
      EXPECT_EQ(messages[0]["content"], tool_auto_review_system_prompt());
      EXPECT_EQ(messages[1]["content"], user_prompt);
    } else {
      // In the Anthropic format the system text stands outside the messages, so the first message
      // is already the user's. Searching the dumped value works whether the field is a string or a
      // list of blocks.
      EXPECT_EQ(body["system"].dump().find("permission reviewer") != std::string::npos, true);
      EXPECT_EQ(messages[0]["role"], "user");
    }
  }
}

// A server error, a reply of the wrong shape and a blank reply all end as errors, so a caller has
// no verdict to act on. Each reply is queued right before the call that uses it.
TEST_P(ToolAutoReviewWire, EveryFailureIsAFixedTextAndNeverAnApproval) {
  llm.enqueue(GetParam().route, test::error_response(500, R"({"error":"down"})"));
  // The status reads as the transport writes every status: code and reason phrase.
  EXPECT_EQ(review().error(), R"(Tool auto-review API error 500 Internal Server Error: {"error":"down"})");
  answer(R"(["allow"])");
  EXPECT_EQ(review().error(), "Tool auto-review response must be a JSON object");
  answer("   ");
  EXPECT_EQ(review().error(), "Tool auto-review returned empty content");
  // Three calls made three requests, so even the 500, a status that often invites a retry, was
  // tried only once.
  EXPECT_EQ(llm.requests_to(GetParam().route).size(), 3u) << "one request each, no retry, no fallback";
}

INSTANTIATE_TEST_SUITE_P(
    ThreeForms, ToolAutoReviewWire,
    ::testing::Values(WireForm{"openai", "gpt-review", LlmRoute::openai_chat_completions, openai_answer},
                      WireForm{"anthropic", "claude-review", LlmRoute::anthropic_messages, anthropic_answer},
                      WireForm{"gemini", "gemini-review", LlmRoute::gemini_generate_content, gemini_answer}),
    [](const auto& info) { return info.param.provider; });

// Stands apart from the parameterised fixture because it runs for one provider only, and it
// changes the environment between calls.
TEST(ToolAutoReviewOpenAiForm, ABodyThatIsNotJsonAndAServiceThatIsNotThere) {
  test::TempHome home;
  test::LlmDouble llm;
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  home.set_env("OSTREL_RESOURCE_DIR", (test::source_dir() / "resources").string());
  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
  home.set_env("LLM_API_KEY", "test-key");
  home.set_env("LLM_MEMORY_PROVIDER", "openai");
  home.set_env("LLM_MEMORY_MODEL", "gpt-review");
  infra::set_current_env(infra::AuthEnv::us);
  const auto request = build_tool_review_request("exec", "Run it?", Json::object(), std::nullopt);
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response("not json at all"));
  auto not_json = run_tool_auto_review("r", request, {});
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("Failed to parse response JSON: ")) << not_json.error();

  // Nothing is expected to listen on this port, so the connection fails before there is an HTTP
  // status. The error then has network_error in the place of the status.
  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", "http://127.0.0.1:1");
  auto refused = run_tool_auto_review("r", request, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Tool auto-review API error network_error: ")) << refused.error();

  // The general provider setting is checked even though the memory role names its own. The domain
  // still points to the dead port, so an error other than network_error shows that the call stops
  // before it connects.
  home.set_env("LLM_PROVIDER", "nonsense");
  EXPECT_TRUE(run_tool_auto_review("r", request, {}).error().starts_with("Tool auto-review unavailable: "));
}

}  // namespace
}  // namespace ostrel::tools
