// A chat turn in which the model plans an Office task: the `office` tool is
// offered, its "plan_workspace" answer reaches the model whole, and the six
// workspace folders exist in the session folder afterwards. An unknown action
// answers the unknown-action error.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/process/process.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using test_support::tool_message;

// Runs whole chat turns with scripted model replies: answer() queues what the model says, run()
// plays the turn, and the tool's answers are then read from the requests sent back to the model.
// Only the office tool is added here, so these tests install nothing; the runtime tool appears
// just as a suggestion inside the plan.
class OfficeToolTurn : public test_support::TurnTest {
 protected:
  OfficeToolTurn() { register_office_tool(*tool_handlers); }
};

TEST_F(OfficeToolTurn, TheModelPlansAWorkspaceAndTheFoldersExist) {
  // Both calls sit in one reply, so their answers go back together in the second request. That is
  // why exactly two model requests are expected below. The action "export" is the unknown one.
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
  // The folder name is derived from the title: "Q3 Board Update (v2)" is lowercased, spaces and
  // brackets turn into single hyphens, and none is left at the end. The same name is used for the
  // final file.
  const std::string ws = "@session/outputs/presentations/q3-board-update-v2";
  EXPECT_EQ(plan["status"], "planned") << planned.dump();
  EXPECT_EQ(plan["workspace_ref"], ws);
  EXPECT_EQ(plan["final"]["default_ref"], ws + "/final/q3-board-update-v2.pptx");
  // Compares the whole object, so an extra or missing key fails too. The Python version is
  // computed by the runtime tool's own function, which keeps the test valid when the default
  // version changes.
  EXPECT_EQ(plan["runtime"]["setup_tool"],
            (Json{{"action", "apply_sync"}, {"dependencies", {"python-pptx", "lxml"}}, {"name", "runtime"},
                  {"python_version", normalized_python_version(std::nullopt)}}));
  EXPECT_EQ(plan["qa_gates"].size(), 8u);
  const std::string refused = tool_message(requests[1].body, "c2");
  // The refused call does not end the turn: its error reaches the model as a tool message, and the
  // closing text still arrives.
  EXPECT_NE(refused.find("OFFICE_ACTION_UNSUPPORTED"), std::string::npos) << refused;

  const fs::path session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  for (const char* folder : {"scratch", "builder", "preview", "layout", "qa", "final"}) {
    EXPECT_TRUE(fs::is_directory(session / "outputs/presentations/q3-board-update-v2" / folder)) << folder;
  }
  EXPECT_EQ(done_events().at(0)["content"], "The deck workspace is ready");
}

// Covers finalize alone. The workbook and its manifest are put in place by hand, so no plan, build
// or inspection runs before it.
TEST_F(OfficeToolTurn, AWorkbookWrittenByOpenpyxlWithAPassingManifestIsFinalReady) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string ws = "@session/outputs/spreadsheets/sales";
  const fs::path session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  const fs::path workspace = session / "outputs/spreadsheets/sales";
  const fs::path book = workspace / "final/sales.xlsx";
  // No plan has created the workspace folders in this test, and openpyxl does not create missing
  // folders when saving.
  fs::create_directories(book.parent_path());
  // With -c, sys.argv[0] is "-c" itself, so the path given after the script is sys.argv[1]. The
  // header fills row 1 and "north" row 2, so the formula in C2 refers to the 42 in B2.
  auto written = infra::run_process(
      {.program = "/usr/bin/python3",
       .arguments = {"-c",
                     "import openpyxl, sys\n"
                     "wb = openpyxl.Workbook(); ws = wb.active\n"
                     "ws.append(['region', 'total']); ws.append(['north', 42]); ws['C2'] = '=B2*2'\n"
                     "wb.save(sys.argv[1])\n",
                     book.string()},
       .environment = {{"PATH", "/usr/bin:/bin"}}});
  ASSERT_TRUE(written) << written.error();
  // The check above covers a process that could not be started; this one covers a script that ran
  // and failed, for instance because openpyxl is not installed.
  ASSERT_EQ(written->status.exit_code, 0) << written->stderr_text;
  // The manifest has to describe this very workbook: final_path and artifact_type match the file
  // and type that finalize is asked about, and the checks under "qa" are all passing.
  test::write_text(workspace / "qa/inspect-manifest.json",
                   Json{{"status", "succeeded"},
                        {"final_path", book.string()},
                        {"artifact_type", "xlsx"},
                        {"qa", {{"zip_valid", true}, {"valid_native_office", true}, {"formula_error_count", 0}}}}
                       .dump());

  // The qa_manifest_ref names a file this test never writes. The call must succeed all the same,
  // with the manifest from the workspace's own qa folder, as the manifest_ref check below shows.
  answer("", {{"c2", "office",
               {{"action", "finalize"},
                {"artifact_type", "xlsx"},
                {"workspace_ref", ws},
                {"final_ref", ws + "/final/sales.xlsx"},
                {"qa_manifest_ref", "@session/elsewhere.json"}}}});
  answer("done");
  ASSERT_TRUE(run(request_saying("finalize the workbook")));
  const auto requests = model_requests();
  const Json finalized = Json::parse(tool_message(requests.back().body, "c2"));
  const Json& result = finalized["state"];
  EXPECT_EQ(result["status"], "final_ready") << finalized.dump();
  // The size is compared with the file on disk, so it has to be measured from the workbook; the
  // manifest written above holds no size.
  EXPECT_EQ(result["final"]["size_bytes"], fs::file_size(book));
  EXPECT_EQ(result["final"]["ref"], ws + "/final/sales.xlsx");
  EXPECT_EQ(result["qa"]["manifest_ref"], ws + "/qa/inspect-manifest.json");
  EXPECT_EQ(result["qa"]["manifest"]["artifact_type"], "xlsx");
}

}  // namespace
}  // namespace ostrel::chat
