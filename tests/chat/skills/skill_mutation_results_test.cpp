// What follows a skill change: the sessions that cached the skill forget it,
// the result gains what was applied, a load is merged into a receipt; and,
// end to end, a script the model wrote with the files tool in a turn is
// taken into a created skill because its SKILL.md names it.
#include "chat/skills/skill_mutation_results.hpp"

#include <gtest/gtest.h>

#include "chat/files/files_tool.hpp"
#include "chat/skills/skill_mutation_request.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "skills/context_policy.hpp"
#include "skills/skill_creation.hpp"
#include "skills/skill_manager.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Checks what happens once a skill has changed: cached copies are dropped from the sessions, the
// result object is filled in, and a load payload is merged into a receipt. Fixture tests prepare
// sessions with cache_skill() and store(), and hold the caller's own state apart from the stored
// ones, since the refresh works on both. Two plain tests cover JSON shapes and the context policy
// in a skill's front matter. The last test follows one change from a model turn through request
// building and creation to the refreshed caches.
void cache_skill(runtime::SessionState& state, const std::string& skill) {
  state.skill_doc_cache[skill] = {.modified_ms = std::nullopt, .content = "cached " + skill};
  state.skill_resource_content_cache[skill + ":reference:a.md"] = {.content = "a"};
}

class SkillMutationFinish : public test_support::TurnTest {
 protected:
  // The last test runs a turn in which the model calls "files", and that call needs a registered
  // handler.
  SkillMutationFinish() { register_files_tool(*tool_handlers); }

  // Returns a copy, so a change to it reaches the store only through store(). value() throws when
  // there is no such session.
  runtime::SessionState stored(const std::string& id) {
    return runtime::get_session_state(*manager.sessions, id).value();
  }
  void store(const std::string& id, runtime::SessionState state) {
    runtime::update_session_state(*manager.sessions, id, std::move(state));
  }
};

TEST_F(SkillMutationFinish, OnlySessionsThatCachedTheSkillAreCounted) {
  auto current = stored("s1");
  auto other = stored("s2");
  cache_skill(other, "demo");
  // Shares its beginning with "demo", so a refresh that matched on the bare name would wrongly
  // drop it as well.
  cache_skill(other, "demo-extra");
  store("s2", other);
  auto untouched = stored("s3");
  cache_skill(untouched, "else");
  store("s3", untouched);

  EXPECT_EQ(refresh_skill_cache_across_sessions(manager, "s1", current, "demo"), 1u) << "s2 only";
  EXPECT_FALSE(stored("s2").skill_doc_cache.contains("demo"));
  EXPECT_TRUE(stored("s2").skill_doc_cache.contains("demo-extra")) << "another skill's prefix is kept";
  EXPECT_TRUE(stored("s3").skill_doc_cache.contains("else"));

  // Cached only by the caller: 1, and the live entry is the caller's state.
  cache_skill(current, "demo");
  // Marks the caller's copy. The title turns up in the store only if the refresh writes the
  // caller's state back.
  current.title = "the caller's copy";
  EXPECT_EQ(refresh_skill_cache_across_sessions(manager, "s1", current, "demo"), 1u);
  EXPECT_TRUE(current.skill_doc_cache.empty());
  EXPECT_EQ(stored("s1").title, "the caller's copy");

  // The call before has emptied the caller's cache and s2 was cleared earlier, so no session is
  // left to count.
  EXPECT_EQ(refresh_skill_cache_across_sessions(manager, "s1", current, "demo"), 0u);
  EXPECT_EQ(build_skill_session_refresh_result(0, false), (Json{{"refreshed_sessions", 0}, {"status", "not_required"}}));
  EXPECT_EQ(build_skill_session_refresh_result(2, true), (Json{{"refreshed_sessions", 2}, {"status", "refreshed"}}));
}

TEST(SkillMutationResultFields, EnrichMergeAndValidationShapes) {
  skills::SkillMutationRequest applied;
  // auto_loaded starts with an old value to show that it is overwritten, while success, which the
  // call does not set, is kept.
  Json result{{"success", true}, {"auto_loaded", "old"}};
  // The request has no file patches, so files_applied is false even though SKILL.md was changed.
  enrich_skill_mutation_success_response(result, applied, {"SKILL.md"}, false, std::nullopt);
  EXPECT_EQ(result, (Json{{"success", true},
                          {"files_applied", false},
                          {"applied_text_paths", {"SKILL.md"}},
                          {"artifacts", {"SKILL.md"}},
                          {"follow_up_write_required", false},
                          {"auto_loaded", false}}));
  applied.files.push_back({"scripts/run.py", "x"});
  // Works on the same object again, so earlier values are replaced. files_applied turns true
  // because of the patch in the request, although the list of changed paths is empty this time.
  // The draft's fields are copied in beside it.
  enrich_skill_mutation_success_response(
      result, applied, {}, true,
      SkillMutationDraftArtifact{.draft_ref = "@session/skill-drafts/demo-c1",
                                 .draft_dir = "/s/skill-drafts/demo-c1",
                                 .attempt_id = "a1",
                                 .mutation_key = "k",
                                 .planned_paths = {"SKILL.md"}});
  EXPECT_EQ(result["files_applied"], true);
  EXPECT_EQ(result["draft_dir"], "/s/skill-drafts/demo-c1");
  EXPECT_EQ(result["planned_paths"], Json::array({"SKILL.md"}));
  EXPECT_EQ(result["attempt_id"], "a1");
  Json text = "not an object";
  // A value that is not an object is left as it was.
  enrich_skill_mutation_success_response(text, applied, {}, true, std::nullopt);
  EXPECT_EQ(text, "not an object");

  Json receipt{{"handles", "own"}, {"success", true}};
  // Selected keys are copied and the rest, such as "workspace", stay out; what the receipt already
  // holds is kept.
  merge_skill_load_payload_into_mutation_receipt(
      receipt, Json{{"content", "doc"}, {"already_loaded", false}, {"message", "loaded"}, {"workspace", "not copied"}});
  EXPECT_EQ(receipt, (Json{{"handles", "own"},
                           {"success", true},
                           {"content", "doc"},
                           {"already_loaded", false},
                           {"message", "loaded"}}));
  EXPECT_EQ(skill_validation_result_value({.message = "Skill structure is valid.", .ok = true}),
            (Json{{"ok", true}, {"message", "Skill structure is valid."}}));
}

TEST(SkillContextPolicy, FrontMatterPolicyIsReadAndAlwaysSanitised) {
  // The baseline is the sanitised default policy, which is what unusable front matter has to fall
  // back to.
  const runtime::ContextPolicy fallback = skills::sanitize_context_policy({});
  EXPECT_EQ(skills::parse_skill_context_policy_typed("# no front matter\n"), fallback);
  // Here the key exists but holds a string where a mapping is needed, so it counts as no policy.
  EXPECT_EQ(skills::parse_skill_context_policy_typed("---\nname: x\ncontext_policy: plain text\n---\n"), fallback);
  const auto read = skills::parse_skill_context_policy_typed(
      "---\nname: x\ncontext_policy:\n  retrieval_topk: 3\n  search_metrics_visibility: Answer_Appendix\n---\nBody\n");
  EXPECT_EQ(read.retrieval_topk, 3u);
  // The value is normalised on reading: "Answer_Appendix" comes out as "user_appendix", whatever
  // its capitals.
  EXPECT_EQ(read.search_metrics_visibility, "user_appendix");
  // Zero is out of range for this setting, so the default takes its place.
  EXPECT_EQ(skills::parse_skill_context_policy_typed("---\ncontext_policy:\n  retrieval_topk: 0\n---\n").retrieval_topk,
            fallback.retrieval_topk);
}

TEST_F(SkillMutationFinish, AScriptWrittenInTheTurnIsTakenIntoTheCreatedSkill) {
  // The first answer calls the files tool and the second ends the turn with text, so the script
  // exists once run() returns.
  answer("", {{"c1", "files",
               {{"action", "write"}, {"path_ref", "@session/work/scripts/run.py"}, {"content", "print('hello')"}}}});
  answer("Written.");
  ASSERT_TRUE(run(request_saying("write the script"), "r7"));

  // Read after the turn, so that the copy includes what the turn stored.
  auto session = stored("s1");
  const std::string doc = "---\nname: demo\ndescription: Demo\n---\n# Demo\nRun scripts/run.py to greet.\n";
  // Uses the id of the turn that wrote the script. The file lies at work/scripts/run.py, which
  // ends in the scripts/run.py that the document names.
  auto built = build_skill_mutation_request_from_inputs(
      session, "r7",
      {.skill_md = doc});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->imported_paths(), (std::vector<std::string>{"scripts/run.py"}));

  const skills::SkillManager registry(skills::SkillPaths::from_user_data_paths());
  auto created = registry.create_skill_with_progress("demo", skills::SkillTemplate{}, "Demo", built->request,
                                                     [](skills::SkillMutationProgressUpdate) {});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(test::read_text(created->skill.path / "scripts" / "run.py"), "print('hello')");

  // Two sessions hold the skill's cached content: both are refreshed.
  cache_skill(session, "demo");
  auto other = stored("s2");
  cache_skill(other, "demo");
  store("s2", other);
  // Counts the caller's copy of s1 and the stored s2, which makes two.
  const std::uint32_t refreshed = refresh_skill_cache_across_sessions(manager, "s1", session, "demo");
  Json result{{"success", true}, {"session_refresh", build_skill_session_refresh_result(refreshed, refreshed > 0)}};
  enrich_skill_mutation_success_response(result, built->request, created->result.changed_paths, false, std::nullopt);
  EXPECT_EQ(result["files_applied"], true);
  // SKILL.md is listed although it came in as skill_md and not as a patch, because the paths are
  // those the creation reports as changed.
  EXPECT_EQ(result["applied_text_paths"], Json::array({"SKILL.md", "scripts/run.py"}));
  EXPECT_EQ(result["artifacts"], result["applied_text_paths"]);
  EXPECT_EQ(result["follow_up_write_required"], false);
  EXPECT_EQ(result["session_refresh"], (Json{{"refreshed_sessions", 2}, {"status", "refreshed"}}));

  // Without the request id the whole session folder is searched, with the same outcome.
  auto again = build_skill_mutation_request_from_inputs(session, std::nullopt, {.skill_md = doc});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->imported_paths(), (std::vector<std::string>{"scripts/run.py"}));
}

}  // namespace
}  // namespace ostrel::chat
