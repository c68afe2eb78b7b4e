// The skills tool executor called directly: the order of its checks, the
// exact texts and the list action over the store.
#include "chat/skills/skills_tool.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chat/requests/requests_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class SkillsTool : public test_support::RequestsTest {
 protected:
  SkillsTool() { state.session_dir = home.user_data_root() / "sessions" / "s1"; }
  std::expected<Json, std::string> call(const Json& input, std::string_view session_id = "s1") {
    return tool_skills(SkillsToolCall{.manager = manager,
                                      .session_id = session_id,
                                      .request_id = "r1",
                                      .tool_call_id = "c1",
                                      .step = 1,
                                      .session = state,
                                      .input = input});
  }
  std::string error_of(const Json& input, std::string_view session_id = "s1") {
    auto result = call(input, session_id);
    return result ? "<ok>" : result.error();
  }

  runtime::SessionState state;
};

// A structured error as its code and action; a plain text as it is.
std::string error_code_or_text(const std::string& text) {
  auto parsed = infra::json_parse(text);
  if (!parsed || !parsed->is_object()) return text;
  return (*parsed)["error_code"].get<std::string>() + " " + (*parsed)["action"].get<std::string>();
}

TEST_F(SkillsTool, ChecksInTheirOrder) {
  struct Case {
    std::string action;
    std::optional<std::string> name;
    bool folder_ready;
    std::string expected;
  };
  const std::string invalid = "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'";
  const std::vector<Case> cases{
      {"load", std::nullopt, true, "Skill name required for load action"},
      {"load", "Bad Name", true, invalid},
      {"run_script", std::nullopt, true, "Skill name required for run_script action"},
      {"export", std::nullopt, true, "Skill name required for export action"},
      {"export", "Bad", true, invalid},
      {"history", std::nullopt, false, "Skill name required for history action"},
      {"create", std::nullopt, true, "Skill name required for create action"},
      {"create", "has space", true, invalid},
      {"create", "demo", true, "SKILL_APPROVAL_UNAVAILABLE: no approval gate for this call"},
      {"update", "Demo", true, invalid},
      {"update", "demo", true, "SKILL_NOT_FOUND: 'demo'"},
      {"enable", std::nullopt, true, "Skill name required for enable action"},
      {"disable", std::nullopt, true, "Skill name required for disable action"},
      {"delete", "Any Name", true, "SKILL_NOT_FOUND: 'Any Name'"},
      {"restore", std::nullopt, true, "Skill name required for restore action"},
      {"repair_package", std::nullopt, true, "package_ref is required for repair_package"},
      {"install", std::nullopt, true, "Either package_ref or source_dir_ref is required for install"},
      {"preview_install", std::nullopt, true, "Either package_ref or source_dir_ref is required for preview_install"},
  };
  for (const Case& c : cases) {
    Json input{{"action", c.action}};
    if (c.name) input["name"] = *c.name;
    EXPECT_EQ(error_code_or_text(error_of(input, c.folder_ready ? "s1" : "..")), c.expected) << c.action;
  }
  // An unready working folder is reported before a missing or invalid name.
  for (const char* action : {"create", "update", "enable", "disable", "delete", "restore"}) {
    const std::string refused = error_of({{"action", action}}, "..");
    EXPECT_EQ(refused.find("Skill name required"), std::string::npos) << action << ": " << refused;
    EXPECT_EQ(error_of({{"action", action}, {"name", "Bad"}}, ".."), refused) << action;
  }
  // An empty package reference passes the presence check and is refused by the resolver.
  EXPECT_EQ(error_of({{"action", "repair_package"}, {"package_ref", ""}}), "SKILL_PACKAGE_REF_REQUIRED");
}

TEST_F(SkillsTool, ResourceChecksAndUnknownActions) {
  EXPECT_EQ(error_of({{"action", "read_resource"}, {"resource_id", "  "}}), "resource_id required for read_resource action");
  EXPECT_EQ(error_of({{"action", "materialize_resource"}, {"resource_id", " "}, {"dest_ref", "@session/x"}}),
            "resource_id required for materialize_resource action");
  EXPECT_EQ(error_of({{"action", "materialize_resource"}, {"resource_id", "demo:asset:x.png"}}),
            "dest_ref required for materialize_resource action");
  for (const char* action : {"List", " list", "remove"}) {
    EXPECT_EQ(error_of({{"action", action}}),
              std::string("Unknown action: ") + action +
                  ". Use 'list', 'load', 'read_resource', 'materialize_resource', 'run_script', 'export', 'create', "
                  "'update', 'preview_install', 'repair_package', 'install', 'disable', 'enable', 'delete', "
                  "'history', or 'restore'");
  }
  EXPECT_EQ(error_of(Json::array()), "INVALID_SKILLS_ARGS: skills input must be a JSON object");
  EXPECT_NE(error_of({{"action", "load"}, {"name", 3}}).find("integer"), std::string::npos);
}

TEST_F(SkillsTool, ListsTheUserVisibleSkills) {
  test::write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md",
                   "---\nname: demo\ndescription: The demo skill\n---\n");
  state.skills.loaded_skills.insert("demo");
  auto listed = call({{"action", "list"}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ((*listed)["skills"].size(), 1u);
  EXPECT_EQ((*listed)["skills"][0]["name"], "demo");
  EXPECT_EQ((*listed)["skills"][0]["loaded"], true);
  EXPECT_EQ((*listed)["summary"]["user_count"], 1);
}

}  // namespace
}  // namespace ostrel::chat
