// The skills tool in a chat turn, registered in the test's own registry: the
// model lists the skills, then calls an action that does not exist, and gets
// the list payload and the unknown-action text back as tool results.
#include <gtest/gtest.h>

#include "chat/skills/skills_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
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

}  // namespace
}  // namespace ostrel::chat
