// What the current request's messages say about a skill's resources: the two
// evidence scores, the activity of conditional resources, the resource uses
// named by skills calls and results, and what successful results satisfied.
#include "skills/skill_resource_evidence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::skills {
namespace {

using infra::Json;
using Conversation = std::vector<llm::AnthropicMessage>;

llm::AnthropicMessage user_text(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }
llm::AnthropicMessage call(std::string id, std::string tool, Json input) {
  return {"assistant", {llm::ToolUseBlock{.id = std::move(id), .name = std::move(tool), .input = std::move(input)}}};
}
llm::AnthropicMessage tool_result(std::string id, Json content, bool error = false) {
  return {"user", {llm::ToolResultBlock{.tool_use_id = std::move(id), .content = std::move(content),
                                        .is_error = error ? std::optional(true) : std::nullopt}}};
}

const Json demo_input = {{"action", "read_resource"}, {"resource_id", "demo:reference:guide.md"}, {"name", "demo"},
                         {"skill", "demo"}};

TEST(SkillEvidence, ToolScoresCountSkillsCallsTheirResultsAndRawPayloads) {
  struct Case {
    std::string label;
    Conversation messages;
    std::uint32_t score;
  };
  const std::vector<Case> cases{
      {"id, name and skill of one call", {call("c1", "skills", demo_input)}, 2200},
      {"its result adds the content's score",
       {call("c1", "skills", demo_input), tool_result("c1", {{"skill", "demo"}})}, 2800},
      {"and again the raw payload's",
       {call("c1", "skills", demo_input), tool_result("c1", {{"skill", "demo"}, {"raw_payload", {{"name", "demo"}}}})},
       3400},
      {"an error result counts too",
       {call("c1", "skills", demo_input), tool_result("c1", {{"skill", "demo"}}, true)},
       2800},
      {"another tool with the same input", {call("c1", "files", demo_input), tool_result("c1", demo_input)}, 0},
      {"an id without a colon", {call("c1", "skills", {{"resource_id", "demo"}})}, 0},
      {"another skill's id", {call("c1", "skills", {{"resource_id", "demo2:reference:a.md"}})}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(skill_tool_evidence_score(c.messages, "demo"), c.score) << c.label;
}

TEST(SkillEvidence, TextScoreReadsOnlyTheUsersOwnWords) {
  struct Case {
    Conversation messages;
    std::string skill;
    std::uint32_t score;
  };
  const std::vector<Case> cases{
      {{user_text("Please use MY-SKILL")}, "my_skill", 300},
      {{user_text("run my_skill now")}, "my-skill", 300},
      {{user_text("xmy_skillx")}, "my-skill", 300},
      {{user_text("  Internal runtime recovery: my_skill")}, "my_skill", 0},
      {{{"assistant", {llm::TextBlock{"my_skill"}}}}, "my_skill", 0},
      {{user_text("something else")}, "my_skill", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(explicit_skill_text_evidence_score(c.messages, c.skill), c.score) << c.skill;
}

TEST(SkillEvidence, ActivationInputTextTakesListedKeysInKeyOrder) {
  struct Case {
    Json input;
    std::string text;
  };
  const std::vector<Case> cases{
      {{{"Query", "patent search"}, {"limit", 5}}, "patent search\n"},
      {{{"options", {{"query", "hidden"}}}}, ""},
      {{{"queries", {"one", "two"}}}, "one\ntwo\n"},
      {{{"query", std::string(301, 'x')}}, ""},
      {{{"query", "  " + std::string(300, 'x') + " "}}, std::string(300, 'x') + "\n"},
      {{{"title", "t"}, {"name", "n"}, {"path", nullptr}}, "n\nt\n"},
      {{{"q", true}, {"url", 1.5}}, "true\n1.5\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    append_activation_input_text(text, c.input);
    EXPECT_EQ(text, c.text) << c.input.dump();
  }
}

SkillResourceCandidate conditional(std::string id, std::string kind, std::vector<std::string> terms) {
  return {.resource_id = std::move(id),
          .kind = kind,
          .action = kind == "asset" ? "materialize_resource" : "read_resource",
          .requirement = SkillResourceRequirement::conditional,
          .activation_terms = std::move(terms)};
}

TEST(SkillEvidence, ConditionalResourcesAreActiveWhenTheRequestTouchesTheirTopic) {
  const Json failed_copy = {{"action", "materialize_resource"}, {"resource_id", "demo:asset:logo.png"}};
  const Json failed_read = {{"action", "read_resource"}, {"resource_id", "demo:reference:claims.md"}};
  struct Case {
    std::string label;
    SkillResourceCandidate candidate;
    Conversation messages;
    bool active;
  };
  const std::vector<Case> cases{
      {"term in lowered user text", conditional("demo:reference:claims.md", "reference", {"claims"}),
       {user_text("Write the CLAIMS")}, true},
      {"hyphen read as underscore", conditional("demo:reference:chart.md", "reference", {"claim-chart"}),
       {user_text("make a claim_chart")}, true},
      {"terms absent", conditional("demo:reference:claims.md", "reference", {"claims"}), {user_text("hello")}, false},
      {"no terms", conditional("demo:reference:claims.md", "reference", {}), {user_text("claims")}, false},
      {"required needs no term",
       SkillResourceCandidate{.resource_id = "demo:reference:a.md", .kind = "reference"}, {user_text("hello")}, true},
      {"term in another tool's input once the skill is named",
       conditional("demo:reference:claims.md", "reference", {"claims"}),
       {user_text("use demo"), call("c1", "search", {{"query", "Claims of the patent"}})}, true},
      {"the same input without the skill named",
       conditional("demo:reference:claims.md", "reference", {"claims"}),
       {user_text("hello"), call("c1", "search", {{"query", "claims"}})}, false},
      {"an asset named by a failed skills call", conditional("demo:asset:logo.png", "asset", {"never"}),
       {user_text("hi"), call("c1", "skills", failed_copy), tool_result("c1", {{"success", false}}, true)}, true},
      {"an asset named only by a result", conditional("demo:asset:logo.png", "asset", {"never"}),
       {user_text("hi"), tool_result("c9", failed_copy)}, true},
      {"a reference named by a skills call stays inactive",
       conditional("demo:reference:claims.md", "reference", {"never"}),
       {user_text("hi"), call("c1", "skills", failed_read), tool_result("c1", {{"success", false}}, true)}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(candidate_is_active_for_messages(c.candidate, c.messages), c.active) << c.label;
}

TEST(SkillEvidence, ResourceUsesComeFromWellFormedIdsOfTheSkill) {
  struct Case {
    std::string action;
    std::string id;
    std::optional<std::string> use;
  };
  const std::vector<Case> cases{
      {"read_resource", "demo:reference:guide.md", "demo:reference:guide.md read_resource"},
      {" read_resource ", "demo : reference : guide.md", "demo:reference:guide.md read_resource"},
      {"read_resource", "demo:reference:references/guide.md", "demo:reference:references/guide.md read_resource"},
      {"read_resource", "demo:asset:logo.png", "demo:asset:logo.png read_resource"},
      {"materialize_resource", "demo:asset:brand/logo.png", "demo:asset:brand/logo.png materialize_resource"},
      {"materialize_resource", "demo:reference:guide.md", std::nullopt},
      {"read_resource", "other:reference:guide.md", std::nullopt},
      {"read_resource", "demo:reference:../secret.md", std::nullopt},
      {"read_resource", "demo:reference", std::nullopt},
      {"read_resource", "demo:script:run.py", std::nullopt},
      {"run_script", "demo:asset:logo.png", std::nullopt},
      {"read_resource", "demo:reference:a\\b.md", std::nullopt},
      {"read_resource", "demo:reference:guide.md/", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto use = skill_resource_use_from_action_resource_id(c.action, c.id, "demo");
    EXPECT_EQ(use ? std::optional(use->resource_id + " " + use->action) : std::nullopt, c.use) << c.id;
  }
  EXPECT_EQ(normalize_reference_path("`references/guide.md`,"), "references/guide.md");
  EXPECT_EQ(normalize_reference_path("assets/logo.png"), std::nullopt);
  EXPECT_EQ(normalize_asset_path("assets/./logo.png"), std::nullopt);
  EXPECT_EQ(normalize_resource_path("scripts/run.py"), std::nullopt);
}

TEST(SkillEvidence, OnlySuccessfulResultsOfActiveResourcesSatisfy) {
  const Json read = {{"action", "read_resource"}, {"resource_id", "demo:reference:guide.md"}};
  const Json ok_content = {{"success", true}, {"action", "read_resource"}, {"resource_id", "demo:reference:guide.md"}};
  struct Case {
    std::string label;
    Conversation messages;
    std::vector<std::string> satisfied;
  };
  const std::vector<Case> cases{
      {"a successful result", {call("c1", "skills", read), tool_result("c1", ok_content)},
       {"demo:reference:guide.md read_resource"}},
      {"flagged as error", {call("c1", "skills", read), tool_result("c1", ok_content, true)}, {}},
      {"success false", {call("c1", "skills", read), tool_result("c1", {{"success", false}})}, {}},
      {"raw payload success false",
       {call("c1", "skills", read), tool_result("c1", {{"raw_payload", {{"success", false}}}})}, {}},
      {"named only through its call", {call("c1", "skills", read), tool_result("c1", {{"content", "text"}})},
       {"demo:reference:guide.md read_resource"}},
      {"named in the raw payload",
       {tool_result("c7", {{"raw_payload", read}})},
       {"demo:reference:guide.md read_resource"}},
      {"a call without its result", {call("c1", "skills", read)}, {}},
      {"a resource that is not active",
       {tool_result("c1", {{"action", "read_resource"}, {"resource_id", "demo:reference:other.md"}})}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const auto& [id, action] :
         satisfied_resource_uses(c.messages, "demo", {"demo:reference:guide.md"}, tool_uses_by_id(c.messages)))
      found.push_back(id + " " + action);
    EXPECT_EQ(found, c.satisfied) << c.label;
  }
  const SkillResourceCandidate guide{.resource_id = "demo:reference:guide.md", .action = "read_resource"};
  EXPECT_TRUE(candidate_is_satisfied(guide, {{"demo:reference:guide.md", "read_resource"}}));
  EXPECT_FALSE(candidate_is_satisfied(guide, {{"demo:reference:guide.md", "materialize_resource"}}));
}

TEST(SkillEvidence, CandidatesNeedAPolicyAndTheKindsReadyMadeAction) {
  SkillResourceSnapshot reference{.resource_id = "demo:reference:guide.md", .kind = "reference",
                                  .relative_path = "references/guide.md", .content_sha256 = "abc"};
  reference.actions.read_resource = SkillResourceActionSnapshot{.action = "read_resource", .resource_id = reference.resource_id};
  EXPECT_EQ(candidate_for_resource_snapshot(reference), std::nullopt) << "no use policy";
  reference.use_policy = SkillResourceUsePolicySnapshot{.requirement = "conditional", .enforce_before = {"pre_step"},
                                                        .activation_terms = {"guide"}};
  EXPECT_EQ(candidate_for_resource_snapshot(reference),
            (SkillResourceCandidate{.resource_id = "demo:reference:guide.md", .kind = "reference",
                                    .relative_path = "references/guide.md", .content_sha256 = "abc",
                                    .action = "read_resource", .requirement = SkillResourceRequirement::conditional,
                                    .enforce_before = {"pre_step"}, .activation_terms = {"guide"}}));
  reference.use_policy->requirement = "optional";
  EXPECT_EQ(candidate_for_resource_snapshot(reference), std::nullopt) << "unknown requirement";
  reference.use_policy->requirement = "required";
  reference.kind = "asset";
  EXPECT_EQ(candidate_for_resource_snapshot(reference), std::nullopt) << "an asset needs the materialise action";
}

}  // namespace
}  // namespace ostrel::skills
