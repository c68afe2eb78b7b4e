// The python tool as the application offers it, through the command table:
// the model writes a script with the files tool and runs it, the session
// runtime prepared on the way by the packaged uv; a run that fails on
// a missing import asks to install its package from the loopback index
// (answered with submit_approval_response) and runs once more.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "command_harness.hpp"
#include "infra/config/rate_limit.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/session_access.hpp"
#include "support/llm_double.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::test {
namespace {

using infra::Json;
using infra::OrderedJson;
namespace fs = std::filesystem;

// Runs turns inside the test process, against a scripted model and a loopback package index. A
// test queues the model's answers in the order of the steps, calls start(), waits for recorded
// events, answers a question if one comes and then reads the stored result by request, step and
// call id.
class PythonToolE2e : public ::testing::Test {
 protected:
  PythonToolE2e() {
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    harness.home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
    harness.home.set_env("LLM_API_KEY", "test-key");
    harness.home.set_env("LLM_CHAT_PROVIDER", "openai");
    harness.home.set_env("LLM_CHAT_MODEL", "gpt-test");
    harness.home.set_env("OSTREL_RESOURCE_DIR", (build_dir() / "resources").string());
    harness.home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    harness.home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // The import name differs from the package name here, bs4 against beautifulsoup4; the repair
    // question has to show both.
    index.add({.name = "beautifulsoup4", .version = "4.12", .module = "bs4", .source = "VALUE = 'soup'\n"});
    index.add({.name = "python-pptx", .version = "1.0", .module = "pptx"});
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg"});
    // This state belongs to the process, so what an earlier test used up would carry over.
    infra::reset_rate_limit_state_for_tests();
    for (auto name : {"chat:approval_required", "chat:done", "chat:progress"})
      harness.app.events.listen(name, [this, name = std::string(name)](const OrderedJson& payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
      });
  }
  // Waits for the turns to end before the members go. events_ and mutex_ are destroyed before
  // harness, so a turn still running would reach a listener whose members are gone. The activity
  // count is read once, right after the requests are done, and must be zero; the janitor is given
  // time to finish.
  ~PythonToolE2e() override {
    EXPECT_TRUE(eventually([&] { return harness.value("get_running_requests").empty(); }));
    EXPECT_EQ(runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    EXPECT_TRUE(eventually([] { return !runtime::JANITOR_RUNNING.load(); }));
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. With a version of 3.12, the path looked
    // for is /usr/bin/python3.12.
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }

  // Polls up to 60000 times with 2 ms between, so it takes at least 120 s to give up. ready is
  // called once more for the result, so it has to give the same answer when asked again.
  static bool eventually(const std::function<bool()>& ready) {
    for (int i = 0; i < 60000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ready();
  }
  // Returns copies, so the caller can look at them without the lock while further events arrive.
  // mutex_ isn't recursive: don't call this with it held.
  std::vector<OrderedJson> seen(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<OrderedJson> found;
    for (const auto& [event, payload] : events_)
      if (event == name) found.push_back(payload);
    return found;
  }
  // count starts at 1 and covers the whole test, not one turn: the second turn's end is
  // wait_for("chat:done", 2). On a timeout it records a failure and returns a null value instead
  // of stopping the test.
  OrderedJson wait_for(const std::string& name, std::size_t count = 1) {
    EXPECT_TRUE(eventually([&] { return seen(name).size() >= count; })) << name;
    auto found = seen(name);
    return found.size() >= count ? found[count - 1] : OrderedJson();
  }
  // Answers of the turn's streamed steps only (the side requests after a turn are not streamed).
  static ScriptedResponse for_turn(ScriptedResponse response) {
    response.for_streamed_request = true;
    return response;
  }
  // Queues one step in which the model asks for a single tool. The position in the queue decides
  // the step number that stored() is given later.
  void model_calls(const std::string& tool, const Json& input, const std::string& id) {
    model.enqueue(LlmRoute::openai_chat_completions,
                  for_turn(sse_response({openai_tool_call_frame(0, id, tool, input.dump()),
                                         openai_finish_frame("tool_calls"), sse_done()})));
  }
  void model_says(const std::string& text) {
    model.enqueue(LlmRoute::openai_chat_completions,
                  for_turn(sse_response({openai_text_frame(text), openai_finish_frame("stop"), sse_done()})));
  }
  void model_writes(const std::string& path_ref, const std::string& content, const std::string& id) {
    model_calls("files", Json{{"action", "write"}, {"path_ref", path_ref}, {"content", content}}, id);
  }
  // Returns while the turn may still be running, which lets the test answer a question in the
  // middle of it. The session is s1 each time, so a second turn builds on what the first one left.
  void start(const std::string& request, const std::string& text) {
    auto id = harness.call("start_chat", {{"request", {{"request_id", request},
                                                       {"session_id", "s1"},
                                                       {"ui_language", "en"},
                                                       {"permission_mode", "default_permissions"},
                                                       {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    EXPECT_TRUE(id) << id.error();
  }
  // key is the tool_call_id given in the question event, which is longer than the model's own call
  // id: call_run::run::missing-import-repair for call_run.
  void answer(const std::string& request, const std::string& key, bool approved) {
    EXPECT_EQ(harness.call("submit_approval_response", {{"requestId", request},
                                                        {"toolCallId", key},
                                                        {"approved", approved},
                                                        {"rememberForSession", false}}),
              CommandResult(IpcJson(nullptr)));
  }
  // The whole result the call stored (the model is handed a receipt of it).
  Json stored(const std::string& request, std::uint32_t step, const std::string& call_id) {
    // step counts from 1: with the script written in step 1, the run is step 2, hence stored("r1",
    // 2, "call_run"). A failure to find the session or the result is recorded and gives a null
    // value.
    auto session = runtime::get_session_state(*harness.app.states.find<chat::ChatManager>()->sessions, "s1");
    EXPECT_TRUE(session) << session.error();
    if (!session) return Json();
    auto result = tools::load_tool_result_source(*session, tools::artifact_ref_for(request, step, call_id),
                                                 tools::ToolResultRawSource::wire_result);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }
  // The content the model was first handed for a call.
  std::string tool_message(const std::string& call_id) {
    // Goes through the requests from the oldest, because later ones repeat the conversation and
    // with it the same tool message. The fallback text has no status in it, so a search for one
    // fails.
    for (const auto& request : model.requests_to(LlmRoute::openai_chat_completions)) {
      const Json body = Json::parse(request.body);
      for (const Json& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
          return message["content"].get<std::string>();
    }
    return "<none>";
  }
  // The uv syncs run so far (the recorder keeps every command of this test).
  std::size_t uv_syncs() {
    // Adds the newly taken commands to a running total, so a test compares two readings and the
    // difference is what happened between them.
    for (const auto& name : recorder.take_subcommands()) syncs_ += name == "pip sync";
    return syncs_;
  }

  // Declared ahead of harness, so it exists before the harness is built and is still there when
  // that is torn down.
  runtime::UvCommandRecorder recorder;
  std::size_t syncs_ = 0;
  CommandHarness harness;
  LlmDouble model;
  PackageIndexDouble index;
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

TEST_F(PythonToolE2e, TheModelWritesAChartScriptAndRunsIt) {
  if (!fs::exists("/usr/lib/python3/dist-packages/matplotlib")) GTEST_SKIP() << "needs python3-matplotlib";
  // The Agg backend draws to a file and needs no display. Both outputs go to the folder named by
  // the environment variable, not to the script's working directory.
  model_writes("@session/scripts/plot.py",
               "import csv, os\n"
               "import matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n"
               "out = os.environ['OSTREL_PYTHON_OUTPUT_DIR']\n"
               "plt.plot([1, 2, 3], [2, 4, 1])\nplt.savefig(os.path.join(out, 'chart.png'))\n"
               "with open(os.path.join(out, 'data.csv'), 'w', newline='') as f:\n"
               "    csv.writer(f).writerows([['x', 'y'], [1, 2]])\n"
               "print('plotted')\n",
               "call_w");
  model_calls("python", Json{{"action", "run"}, {"script_ref", "@session/scripts/plot.py"}, {"output_dir_ref", "@session/out"}},
              "call_run");
  model_says("Chart ready.");
  start("r1", "plot it");
  EXPECT_TRUE(wait_for("chat:done")["content"].get<std::string>().starts_with("Chart ready.")) << "the picture is appended";
  EXPECT_TRUE(seen("chat:approval_required").empty()) << "an agent-written script in the session runs without a question";

  const Json result = stored("r1", 2, "call_run");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stdout"], "plotted\n");
  EXPECT_EQ(result["runtime_env_kind"], "workspace_system_python");
  EXPECT_EQ(result["runtime_sync"]["mode"], "default");
  EXPECT_NE(result["output_paths"].dump().find("data.csv"), std::string::npos) << result.dump();
  ASSERT_TRUE(result.contains("first_image_ref")) << result.dump();
  EXPECT_TRUE(result["first_image_ref"].get<std::string>().starts_with("@image:"));
  EXPECT_EQ(result["image_outputs"], 1);
  EXPECT_NE(tool_message("call_run").find(R"("status":"ok")"), std::string::npos);

  const auto assets = harness.value("get_session_image_assets", {{"sessionId", "s1"}});
  EXPECT_NE(assets.dump().find("chart.png"), std::string::npos) << assets.dump();
}

TEST_F(PythonToolE2e, AMissingImportIsInstalledAfterTheQuestionAndTheScriptRunsOnceMore) {
  model_writes("@session/scripts/soup.py", "import bs4\nprint(bs4.VALUE)\n", "call_w");
  model_calls("python", Json{{"action", "run"}, {"script_ref", "@session/scripts/soup.py"}}, "call_run");
  model_says("Soup is ready.");
  start("r1", "make soup");
  const auto asked = wait_for("chat:approval_required");
  EXPECT_EQ(asked["question"],
            "Allow Ostrel to install Python package 'beautifulsoup4' to repair missing import 'bs4' and retry once?");
  EXPECT_FALSE(asked.contains("remember_option"));
  EXPECT_EQ(asked["tool_call_id"], "call_run::run::missing-import-repair");
  // Read while the turn waits on the question: syncs that prepared the runtime are already
  // counted, so the difference of 1 below is the repair alone.
  const std::size_t syncs_before = uv_syncs();
  answer("r1", "call_run::run::missing-import-repair", true);
  EXPECT_EQ(wait_for("chat:done")["content"], "Soup is ready.");

  const Json result = stored("r1", 2, "call_run");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stdout"], "soup\n");
  EXPECT_EQ(result["missing_import_repair"]["package"], "beautifulsoup4");
  EXPECT_EQ(result["missing_import_repair"]["import_name"], "bs4");
  // The interpreter named by the repair must be the one that ran the script, so the install went
  // where the second run looks for it.
  EXPECT_EQ(result["missing_import_repair"]["system_runtime"]["python_path"], result["command"]);
  EXPECT_EQ(uv_syncs() - syncs_before, 1u) << "one install";
  const fs::path freeze = harness.home.user_data_root() / "runtime" / "system-python" / "extensions.freeze.txt";
  EXPECT_NE(read_text(freeze).find("beautifulsoup4"), std::string::npos);

  // The same session: a plain sync asks nothing, a second repair asks again
  // and a decline is the tool's result with nothing installed.
  model_calls("runtime", Json{{"action", "apply_sync"}, {"dependencies", {"tiny_pkg"}}}, "call_rt");
  model_writes("@session/scripts/slides.py", "import pptx\nprint('slides')\n", "call_w2");
  model_calls("python", Json{{"action", "run"}, {"script_ref", "@session/scripts/slides.py"}}, "call_run2");
  start("r2", "sync and make slides");
  const auto second = wait_for("chat:approval_required", 2);
  EXPECT_EQ(second["question"],
            "Allow Ostrel to install Python package 'python-pptx' to repair missing import 'pptx' and retry once?");
  // Taken after the runtime sync of this turn, so that the plain sync isn't mistaken for an
  // install after the decline.
  const std::size_t syncs_at_question = uv_syncs();
  answer("r2", "call_run2::run::missing-import-repair", false);
  // The decline ends the turn with the declined answer.
  EXPECT_TRUE(wait_for("chat:done", 2)["content"].get<std::string>().starts_with("Cancelled the run operation"));
  EXPECT_EQ(uv_syncs(), syncs_at_question) << "declined: no install";
  // Two in total: one for bs4 in the first turn and one for pptx in this one, which leaves none
  // for apply_sync.
  EXPECT_EQ(seen("chat:approval_required").size(), 2u) << "the runtime sync asked nothing";
  bool trusted_root = false;
  for (const auto& progress : seen("chat:progress"))
    trusted_root = trusted_root || progress.dump().find("trusted_ostrel_root") != std::string::npos;
  EXPECT_TRUE(trusted_root);
  EXPECT_NE(tool_message("call_rt").find(R"("status":"ok")"), std::string::npos) << tool_message("call_rt");
}

// The repair against the package index this machine's pip is configured for
// (labelled package-index): a real beautifulsoup4, with its dependencies.
class PythonRepairOnTheRealPackageIndex : public PythonToolE2e {
 protected:
  // The base constructor has run first, so these values replace its own. The loopback index still
  // holds its packages, which gives the download count of 0 at the end its meaning.
  PythonRepairOnTheRealPackageIndex() {
    harness.home.set_env("OSTREL_PIP_INDEX_URL", "");
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", "1");
  }
};

TEST_F(PythonRepairOnTheRealPackageIndex, TheQuestionInstallsTheRealPackageAndTheScriptRunsOnceMore) {
  // Parses real HTML, which the loopback package couldn't do: its bs4 holds just VALUE.
  model_writes("@session/scripts/soup.py",
               "import bs4\nprint(bs4.BeautifulSoup('<p>hello soup</p>', 'html.parser').p.text)\n", "call_w");
  model_calls("python", Json{{"action", "run"}, {"script_ref", "@session/scripts/soup.py"}}, "call_run");
  model_says("Soup is ready.");
  start("r1", "make soup");
  const auto asked = wait_for("chat:approval_required");
  EXPECT_EQ(asked["question"],
            "Allow Ostrel to install Python package 'beautifulsoup4' to repair missing import 'bs4' and retry once?");
  const std::size_t syncs_before = uv_syncs();
  answer("r1", "call_run::run::missing-import-repair", true);
  EXPECT_EQ(wait_for("chat:done")["content"], "Soup is ready.");

  const Json result = stored("r1", 2, "call_run");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stdout"], "hello soup\n");
  EXPECT_EQ(result["missing_import_repair"]["package"], "beautifulsoup4");
  EXPECT_EQ(index.wheel_downloads(), 0u) << "the loopback index was not asked";
  // The package's dependencies come with it in the same sync, so the count is still 1.
  EXPECT_EQ(uv_syncs() - syncs_before, 1u) << "one install";
}

}  // namespace
}  // namespace ostrel::test
