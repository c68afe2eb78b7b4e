// A chat turn in which the model plans an Office task: the `office` tool is
// offered, its "plan_workspace" answer reaches the model whole, and the six
// workspace folders exist in the session folder afterwards. An unknown action
// answers the unknown-action error.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

std::string tool_message(const std::string& body, std::string_view call_id) {
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
      return message["content"].get<std::string>();
  ADD_FAILURE() << "no tool message for " << call_id;
  return "{}";
}

class OfficeToolTurn : public test_support::TurnTest {
 protected:
  OfficeToolTurn() { register_office_tool(*tool_handlers); }
};

TEST_F(OfficeToolTurn, TheModelPlansAWorkspaceAndTheFoldersExist) {
  answer("", {{"c1", "office", {{"action", "plan_workspace"}, {"artifact_type", "pptx"}, {"title", "Q3 Board Update (v2)"}}},
              {"c2", "office", {{"action", "export"}, {"artifact_type", "pptx"}}}});
  answer("The deck workspace is ready");
  auto result = run(request_saying("make a board deck"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json offered = Json::parse(requests[0].body)["tools"];
  EXPECT_TRUE(std::ranges::any_of(offered, [](const Json& tool) { return tool["function"]["name"] == "office"; }))
      << offered.dump();

  // The plan reaches the model as the tool's state, whole.
  const Json planned = Json::parse(tool_message(requests[1].body, "c1"));
  const Json& plan = planned["state"];
  const std::string ws = "@session/outputs/presentations/q3-board-update-v2";
  EXPECT_EQ(plan["status"], "planned") << planned.dump();
  EXPECT_EQ(plan["workspace_ref"], ws);
  EXPECT_EQ(plan["final"]["default_ref"], ws + "/final/q3-board-update-v2.pptx");
  EXPECT_EQ(plan["runtime"]["setup_tool"],
            (Json{{"action", "apply_sync"}, {"dependencies", {"python-pptx", "lxml"}}, {"name", "runtime"},
                  {"python_version", normalized_python_version(std::nullopt)}}));
  EXPECT_EQ(plan["qa_gates"].size(), 8u);
  const std::string refused = tool_message(requests[1].body, "c2");
  EXPECT_NE(refused.find("OFFICE_ACTION_UNSUPPORTED"), std::string::npos) << refused;

  const fs::path session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  for (const char* folder : {"scratch", "builder", "preview", "layout", "qa", "final"}) {
    EXPECT_TRUE(fs::is_directory(session / "outputs/presentations/q3-board-update-v2" / folder)) << folder;
  }
  EXPECT_EQ(done_events().at(0)["content"], "The deck workspace is ready");
}

}  // namespace
}  // namespace ostrel::chat
