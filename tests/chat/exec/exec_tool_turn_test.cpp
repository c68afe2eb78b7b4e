// A chat turn in which the model runs local commands through the `exec`
// tool: a full-access run that writes a file it publishes as an output
// handle, and a listing the exec policy approves by itself; the model reads
// their output and the file appears in the session.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/exec/exec_tool.hpp"
#include "chat/turn/turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class ExecToolTurn : public test_support::TurnTest {
 protected:
  ExecToolTurn() { register_exec_tool(*tool_handlers, std::make_shared<tools::ExecRuntimeState>()); }

  std::vector<std::string> approval_sources() {
    std::vector<std::string> sources;
    for (const auto& e : events())
      if (e.name == app::chat_progress_event && e.payload["progress"]["type"] == "approval_resolved")
        sources.push_back(e.payload["progress"]["result"].value("approval_source", std::string("<none>")));
    return sources;
  }
};

TEST_F(ExecToolTurn, TheModelRunsCommandsAndReadsTheirOutputAndFiles) {
  answer("", {{"c1", "exec",
               {{"action", "run"},
                {"command", "sh"},
                {"args", {"-c", "printf 'quarterly totals' > report.txt && echo wrote the report"}},
                {"output_refs", {"@session/report.txt"}}}}});
  answer("", {{"c2", "exec", {{"action", "run"}, {"command", "ls"}}}});
  answer("The report is ready");
  // As starting the request would record it.
  remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::full_access);
  auto result = run(request_saying("write the report"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("wrote the report"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[1].body.find("@session/report.txt"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("report.txt"), std::string::npos) << requests[2].body;
  EXPECT_EQ(done_events().at(0)["content"], "The report is ready");
  EXPECT_EQ(approval_sources(), (std::vector<std::string>{"full_access", "inspect_allowlist"}));

  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "report.txt") {
      EXPECT_EQ(test::read_text(entry.path()), "quarterly totals");
      ++found;
    }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace ostrel::chat
