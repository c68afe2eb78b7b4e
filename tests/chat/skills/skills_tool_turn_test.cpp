// The skills tool in a chat turn, registered in the test's own registry: the
// model lists the skills, then calls an action that does not exist, and gets
// the list payload and the unknown-action text back as tool results; with a
// skill loaded in the session it reads a reference and copies an asset into
// the session folder.
#include <gtest/gtest.h>

#include "chat/skills/skills_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/hashing.hpp"
#include "runtime/session_access.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class SkillsToolTurn : public test_support::TurnTest {};

TEST_F(SkillsToolTurn, TheModelGetsTheListAndTheUnknownActionText) {
  test::write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md",
                   "---\nname: demo\ndescription: The demo skill\n---\nBody\n");
  auto definition = tools::tool_definition_from_json_text(
      test::read_text(test::source_dir() / "tests" / "chat" / "skills" / "skills_tool_fixture" / "skills.json"));
  ASSERT_TRUE(definition);
  register_skills_tool(*tool_handlers, *definition);

  answer("", {{"c1", "skills", Json{{"action", "list"}}}});
  answer("", {{"c2", "skills", Json{{"action", "Load"}, {"name", "demo"}}}});
  answer("Done.");
  auto result = run(request_saying("which skills do I have?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("The demo skill"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[1].body.find(R"(\"user_count\":1)"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("Unknown action: Load. Use 'list', 'load', 'read_resource'"), std::string::npos)
      << requests[2].body;
  EXPECT_EQ(done_events().at(0)["content"], "Done.");
}

TEST_F(SkillsToolTurn, TheModelReadsAReferenceAndCopiesAnAssetOfALoadedSkill) {
  const auto skill = home.user_data_root() / "skills" / "demo";
  test::write_text(skill / "SKILL.md", "---\nname: demo\ndescription: The demo skill\n---\nBody\n");
  test::write_text(skill / "references" / "guide.md", "the guide text");
  test::write_text(skill / "assets" / "brand" / "logo.png", std::string("\x89PNG\0bytes", 10));
  auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  session.skills.loaded_skills.insert("demo");
  runtime::update_session_state(*manager.sessions, "s1", session);
  auto definition = tools::tool_definition_from_json_text(
      test::read_text(test::source_dir() / "tests" / "chat" / "skills" / "skills_tool_fixture" / "skills.json"));
  ASSERT_TRUE(definition);
  register_skills_tool(*tool_handlers, *definition);

  answer("", {{"c1", "skills", Json{{"action", "read_resource"}, {"resource_id", "demo:reference:guide.md"}}}});
  answer("", {{"c2", "skills",
               Json{{"action", "materialize_resource"},
                    {"resource_id", "demo:asset:brand/logo.png"},
                    {"dest_ref", "@session/out/logo.png"}}}});
  answer("Done.");
  auto result = run(request_saying("use the demo guide and logo"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find(R"(\"content\":\"the guide text\")"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[1].body.find(R"(\"path_ref\":\"@skillfs:demo/references/guide.md\")"), std::string::npos);
  // The copy comes back as a receipt of the call.
  EXPECT_NE(requests[2].body.find(R"(\"status\":\"ok\",\"tool_call_id\":\"c2\")"), std::string::npos)
      << requests[2].body;

  const auto after = runtime::get_session_state(*manager.sessions, "s1").value();
  EXPECT_EQ(test::read_text(after.session_dir / "out" / "logo.png"), std::string("\x89PNG\0bytes", 10));
  // What the reads recorded is published to the stored session.
  EXPECT_EQ(after.skill_resource_content_cache.at("demo:reference:guide.md").content_sha256,
            infra::sha256_hex("the guide text"));
  EXPECT_TRUE(after.skill_resource_states.contains("demo::demo:reference:guide.md"));
  EXPECT_TRUE(after.skill_resource_states.contains("demo::demo:asset:brand/logo.png"));
}

}  // namespace
}  // namespace ostrel::chat
