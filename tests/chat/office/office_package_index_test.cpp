// The office tool whole on this machine plus the real package index (labelled
// package-index: it needs the index the machine's pip is configured for):
// the plan's setup installs what Debian lacks (python-pptx, pdf2image) into
// the shared environment through runtime.apply_sync, check_runtime answers ready for Word, Excel and
// PowerPoint, and a deck built with python-pptx is rendered and inspected.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/session_access.hpp"
#include "support/office_suite_walls.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Run by the turn's "build" call. The name board.pptx must match the final_ref of the "inspect"
// call, and the text box is what the last slide check looks for, so script and test have to change
// together.
constexpr const char* kDeckBuilder = R"(import os
from pptx import Presentation
from pptx.util import Inches
deck = Presentation()
slide = deck.slides.add_slide(deck.slide_layouts[5])
slide.shapes.title.text = "Board update"
note = slide.shapes.add_textbox(Inches(1), Inches(2.5), Inches(6), Inches(1))
note.text_frame.text = "Revenue grew by four percent."
deck.save(os.path.join(os.environ["OFFICE_FINAL_DIR"], "board.pptx"))
)";

class OfficeOnTheRealPackageIndex : public test_support::TurnTest {
 protected:
  // Both tools are registered because the scripted calls switch between them. The value() call at
  // the end throws if session s1 cannot be read, which stops the fixture before any install
  // starts.
  OfficeOnTheRealPackageIndex() {
    register_office_tool(*tool_handlers);
    register_runtime_tool(*tool_handlers);
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", (test::source_dir() / "resources/office-runtime-oss").string());
    home.set_env("OSTREL_OFFICE_OSS_PYTHON", "");
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", "");
    // Installs from the index and LibreOffice's first start keep their full limits.
    home.set_env("OSTREL_TEST_TIME_SCALE", "1");
    session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  }
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
    if (!infra::is_existing_file("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  }
  // Waits while the janitor flag is set, up to 5000 rounds of 2 ms, so about ten seconds, before
  // the fixture's members are destroyed. If the flag is still set after that, the loop just ends
  // and reports no failure.
  void TearDown() override {
    for (int i = 0; i < 5000 && runtime::JANITOR_RUNNING.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  fs::path session;
  std::string version = runtime::select_managed_python_version().python_version;
  // Members are initialised in declaration order, so version has to stay above this line, which
  // reads it. Both are in place before the constructor body runs.
  runtime::ScopedManagedPythonVersion managed{version};
};

TEST_F(OfficeOnTheRealPackageIndex, TheSetupMakesEveryTypeReadyAndADeckIsBuiltRenderedAndInspected) {
  const std::string ws = "@session/outputs/presentations/board";
  const fs::path workspace = session / "outputs" / "presentations" / "board";
  test::write_text(workspace / "builder" / "build_pptx.py", kDeckBuilder);
  const Json deck = {{"artifact_type", "pptx"}, {"workspace_ref", ws}};
  // base is taken by value, so deck stays unchanged for the later calls. The plan call, for
  // example, ends up with artifact_type, workspace_ref, action and title; on a shared key the
  // value from extra wins.
  auto with = [&](Json base, Json extra) {
    base.update(extra);
    return base;
  };
  // What the plans' setup tools ask for: Word's, Excel's and PowerPoint's packages.
  const Json dependencies = {"python-docx", "lxml", "pdf2image", "python-pptx", "xlsxwriter", "openpyxl"};
  // The order matters: the sync has to install before the three checks, and the build has to write
  // the deck before the inspection opens it. The first field is the call id under which the answer
  // is looked up below.
  const std::vector<test_support::ScriptedCall> calls = {
      {"plan", "office", with(deck, {{"action", "plan_workspace"}, {"title", "board"}})},
      {"sync", "runtime", {{"action", "apply_sync"}, {"dependencies", dependencies}}},
      {"docx", "office", {{"action", "check_runtime"}, {"artifact_type", "docx"}}},
      {"xlsx", "office", {{"action", "check_runtime"}, {"artifact_type", "xlsx"}}},
      {"pptx", "office", {{"action", "check_runtime"}, {"artifact_type", "pptx"}}},
      {"build", "office", with(deck, {{"action", "run_builder"}, {"builder_ref", ws + "/builder/build_pptx.py"}})},
      {"inspect", "office", with(deck, {{"action", "render_inspect"}, {"final_ref", ws + "/final/board.pptx"}})},
  };
  // One reply per call lets the model ask for a single tool in each step, so a call starts only
  // after the one before it has answered. Seven calls and the closing text make eight replies.
  for (const auto& call : calls) {
    auto reply = test::sse_response(test_support::step_frames(llm::LlmProvider::OpenAi, "", {call}));
    reply.for_streamed_request = true;
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(reply));
  }
  auto last = test::sse_response(test_support::step_frames(llm::LlmProvider::OpenAi, "delivered", {}));
  last.for_streamed_request = true;
  llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(last));
  remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::full_access);
  ASSERT_TRUE(run(request_saying("make the deck"), "r1"));

  // The answers of all steps are read from the last model request, because it repeats the earlier
  // tool messages. They are keyed by call id.
  std::map<std::string, Json> results;
  const Json body = Json::parse(model_requests().back().body);
  for (const Json& message : body["messages"]) {
    const std::string id = message.value("tool_call_id", "");
    // Messages that answer no tool call have no id and are passed over before their content is
    // parsed as JSON.
    if (id.empty()) continue;
    const Json content = Json::parse(message["content"].get<std::string>());
    // An answer of the form {"state": {"status": "planned"}} is stored as {"status": "planned"};
    // one without "state" is stored as it is.
    results[id] = content.contains("state") ? content["state"] : content;
  }
  // A call that never answered reads as null here, since operator[] adds an empty entry, and the
  // comparison fails with a message. The PowerPoint plan names two packages; the sync asks for six
  // because Word and Excel are checked too.
  EXPECT_EQ(results["plan"]["runtime"]["setup_tool"]["dependencies"], (Json{"python-pptx", "lxml"}))
      << results["plan"].dump();
  EXPECT_EQ(results["sync"]["status"], "ok") << results["sync"].dump();
  for (const char* type : {"docx", "xlsx", "pptx"})
    EXPECT_EQ(results[type]["status"], "runtime_ready") << type << ": " << results[type].dump();
  EXPECT_EQ(results["build"]["status"], "builder_succeeded") << results["build"].dump();
  EXPECT_EQ(results["inspect"]["status"], "qa_succeeded") << results["inspect"].dump();
  // The pages render only inside the suite's walls; elsewhere the render is skipped with its reason.
  const bool walled = test::office_suite_walls_available();
  EXPECT_EQ(results["inspect"]["qa"]["manifest"]["qa"]["render"]["status"], walled ? "rendered" : "skipped")
      << results["inspect"].dump();
  // Equality tests both directions: a missing page fails inside the walls, and a page that appears
  // without them fails as well.
  EXPECT_EQ(fs::exists(workspace / "preview/page-1.png"), walled);
  const Json slides = Json::parse(test::read_text(workspace / "layout/inspect-layout.json"))["slides"];
  // Has to stop the test on a wrong count, because slides is const and indexing an empty const
  // array is undefined.
  ASSERT_EQ(slides.size(), 1u) << slides.dump();
  EXPECT_NE(slides[0]["shapes"].dump().find("TextBox"), std::string::npos) << slides.dump();

  // What Debian lacks was installed into the shared environment itself.
  const fs::path active = home.user_data_root() / "runtime" / "system-python" / "active";
  // Collects the distributions in the environment's own site-packages, so packages merely visible
  // from the system do not count. The name ends at the first hyphen: python_pptx-1.0.2.dist-info
  // gives python_pptx, hence the underscore in the check.
  std::set<std::string> own;
  for (const auto& lib : fs::directory_iterator(active / "lib"))
    for (const auto& entry : fs::directory_iterator(lib.path() / "site-packages"))
      if (const std::string name = entry.path().filename(); name.ends_with(".dist-info"))
        own.insert(name.substr(0, name.find('-')));
  EXPECT_TRUE(own.contains("python_pptx") && own.contains("pdf2image")) << test::read_text(active / "pyvenv.cfg");
}

}  // namespace
}  // namespace ostrel::chat
