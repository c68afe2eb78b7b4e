// The office runtime's interpreter prepared by the runtime tool: without
// OSTREL_OFFICE_OSS_PYTHON, "check_runtime" takes the session workspace
// runtime's Python (the managed Python, which sees Debian's packages). The
// packages Debian lacks come from a loopback package index serving small
// test wheels named pdf2image and python-pptx: before the sync the check
// names the missing module, after it the check is ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "chat/managed_runtime/managed_runtime.hpp"
#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
namespace fs = std::filesystem;
using Answer = std::expected<Json, std::string>;

// Calls the tools directly, with no model in between: call() hands one tool call to execute_tool
// and returns either its JSON or its error text. The calls of a test share one session folder, so
// a runtime synced by one call is what the next check finds. The loopback index supplies the
// packages, and a system Python of the selected version is needed or the test is skipped.
class OfficeRuntimeInstall : public test_support::RequestsTest {
 protected:
  // The request r1 is registered as running in session s1 first, because call() passes these same
  // two ids. The index member already exists when this body runs, so its URL can be put into the
  // environment here.
  OfficeRuntimeInstall() {
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", (test::source_dir() / "resources/office-runtime-oss").string());
    home.set_env("OSTREL_OFFICE_OSS_PYTHON", "");
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    index.add({.name = "pdf2image", .version = "1.17.0", .module = "pdf2image"});
    // The distribution and the module it provides differ in name: python-pptx is what a sync asks
    // for, pptx is what Python imports.
    index.add({.name = "python-pptx", .version = "1.0.2", .module = "pptx"});
    state.session_dir = home.user_data_root() / "sessions" / "s1";
    ToolHandlers handlers = {{"runtime", run_runtime_tool}};
    register_office_tool(handlers);
    // The office tool has to be added before this line, which moves the handlers away.
    turn.tools = test_support::registry_of(std::move(handlers));
  }
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  void TearDown() override {
    for (int i = 0; i < 5000 && runtime::JANITOR_RUNNING.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Each call gets a fresh id, c1, c2 and so on, from the counter. A tool's refusal comes back as
  // the error side of the result, so tests must look at which side is set before reading it.
  Answer call(const std::string& tool, const Json& input) {
    return execute_tool({.app = chat_app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = state,
                         .call = {"c" + std::to_string(++calls), tool, input},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {"runtime", "office"});
  }
  Answer check(const std::string& type) { return call("office", {{"action", "check_runtime"}, {"artifact_type", type}}); }

  test::PackageIndexDouble index;
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed_version{version};
  runtime::SessionState state;
  ToolTurnContext turn;
  int calls = 0;
};

// Goes through three states of one session: no runtime at all, a runtime lacking one Word package,
// and a complete one. Each check depends on the syncs before it, so the steps cannot be reordered.
TEST_F(OfficeRuntimeInstall, TheSyncedSessionRuntimeAnswersReadyForWordAndPowerPoint) {
  const Answer before_any = check("docx");
  // Stops here on an unexpected success, because error() may only be read when there is no value.
  ASSERT_FALSE(before_any);
  EXPECT_NE(before_any.error().find("OFFICE_OSS_PYTHON_MISSING"), std::string::npos) << before_any.error();

  // A session runtime without the Word packages Debian lacks.
  const Answer first = call("runtime", {{"action", "apply_sync"}, {"dependencies", {"python-pptx"}}});
  ASSERT_TRUE(first) << first.error();
  const Answer missing = check("docx");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("OFFICE_OSS_DEPENDENCY_MISSING"), std::string::npos) << missing.error();
  // The error code alone would not show which package is absent; the text has to name the one left
  // out of the first sync.
  EXPECT_NE(missing.error().find("pdf2image"), std::string::npos) << missing.error();

  const Answer synced =
      call("runtime", {{"action", "apply_sync"}, {"dependencies", {"python-pptx", "pdf2image"}}});
  ASSERT_TRUE(synced) << synced.error();
  // PowerPoint is checked again along with Word, so the second sync must also leave python-pptx
  // usable.
  for (const char* type : {"docx", "pptx"}) {
    const Answer ready = check(type);
    ASSERT_TRUE(ready) << type << ": " << ready.error();
    EXPECT_EQ((*ready)["status"], "runtime_ready");
    // Shows that the ready answer came from the session's synced interpreter and not from another
    // Python on the machine.
    EXPECT_EQ((*ready)["python"]["source"], "workspace_runtime");
  }
}

}  // namespace
}  // namespace ostrel::chat
