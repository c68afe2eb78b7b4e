// The runtime tool through the dispatcher: argument errors, the actions that
// never ask, the approval of the changing ones (declined is a successful
// result), the rebuild from the recorded manifest and the trust kept after a
// change. The runtime manager's changing operations are a recording double.
#include "chat/managed_runtime/runtime_tool.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/managed_runtime/managed_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/user_preferences.hpp"
#include "support/text_files.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
namespace fs = std::filesystem;
namespace rt = managed_runtime;
using Answer = std::expected<Json, std::string>;

class RuntimeTool : public test_support::RequestsTest {
 protected:
  RuntimeTool() {
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
  }

  Answer call(const Json& input, std::string_view session = "s1") {
    return execute_tool({.app = chat_app,
                         .manager = manager,
                         .session_id = session,
                         .session = state,
                         .call = {"c1", "runtime", input},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {"runtime"});
  }
  // Calls on its own thread, answers the approval it asks for with `approved`.
  Answer call_answering(const Json& input, bool approved) {
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    auto answer = std::async(std::launch::async, [this, input] { return call(input); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1", approved, false));
    return answer.get();
  }
  // The error text, or "<success>".
  static std::string error_of(const Answer& answer) { return answer ? "<success>" : answer.error(); }
  bool asked() { return !events(std::string(app::chat_approval_required_event)).empty(); }
  bool trusted() {
    auto prefs = runtime::load_user_preferences();
    return prefs && prefs->managed_runtime_trusted;
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }
  fs::path config() const { return home.path() / ".ostrel" / "config.json"; }
  void write_manifest(const Json& manifest) {
    auto root = runtime::workspace_state_root(workspace());
    ASSERT_TRUE(root);
    test::write_text(*root / "manifest.json", manifest.dump(2));
  }
  // A managed CPython of this version in the runtime's python folder.
  void install_python(const std::string& version) {
    const auto bin = home.user_data_root() / "runtime" / "python" / ("cpython-" + version + ".1-linux-x86_64-gnu") / "bin";
    fs::create_directories(bin);
    test::write_text(bin / "python", "");
  }

  std::vector<std::string> calls;  // what the runtime manager was asked to do
  std::vector<rt::SyncRequest> syncs;
  rt::ScopedRuntimeOperations operations{{
      .ensure_bootstrap = [this](ChatApp&) -> Answer {
        calls.push_back("bootstrap");
        return Json{{"uv", "ready"}};
      },
      .ensure_python = [this](ChatApp&, std::string_view version) -> Answer {
        calls.push_back("python " + std::string(version));
        return Json{{"python", std::string(version)}};
      },
      .ensure_workspace_env = [this](ChatApp&, const fs::path&, std::string_view) -> Answer {
        calls.push_back("env");
        return Json{{"env", "created"}};
      },
      .plan_sync = [this](ChatApp&, const rt::SyncRequest& sync) -> Answer {
        calls.push_back("plan " + sync.python_version);
        syncs.push_back(sync);
        return Json{{"planned", sync.dependencies}};
      },
      .apply_sync = [this](ChatApp&, const rt::SyncRequest& sync) -> Answer {
        calls.push_back("apply " + sync.python_version);
        return Json{{"applied", sync.dependencies}};
      },
      .workspace_sync_plan_requires_package_install = [](const Json&) -> std::expected<bool, std::string> {
        return true;
      },
  }};
  runtime::SessionState state;
  runtime::ScopedManagedPythonVersion managed_version{"3.12"};
  ToolTurnContext turn{.tools = test_support::registry_of({{"runtime", run_runtime_tool}})};
};

TEST_F(RuntimeTool, ArgumentErrorsAreNamedBeforeAnythingRunsOrIsAsked) {
  const std::string schema = "RUNTIME_ARGS_SCHEMA_ERROR: ";
  const std::string unknown =
      "Unknown runtime action. Use 'status', 'ensure_bootstrap', 'ensure_python', 'ensure_workspace_env', "
      "'plan_sync', 'apply_sync', 'freeze', or 'rebuild'";
  struct Case {
    Json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::object(), schema + "missing field `action`"},
      {Json{{"action", 7}}, schema + "invalid type: integer `7`, expected a string"},
      {Json{{"action", "status"}, {"python_version", 3.12}}, schema + "invalid type: floating point `3.12`, expected a string"},
      {Json{{"action", "apply_sync"}, {"dependencies", {"pandas", 1}}}, schema + "invalid type: integer `1`, expected a string"},
      {Json("status"), schema + "invalid type: string \"status\", expected struct RuntimeToolArgs"},
      {Json::array({"status", nullptr, nullptr, nullptr, "x"}),
       schema + "invalid length 5, expected fewer elements in array"},
      {Json::array(), schema + "invalid length 0, expected struct RuntimeToolArgs with 4 elements"},
      {Json{{"action", "Status"}}, unknown},
      {Json{{"action", "ensure_workspace_env"}, {"skill_dependencies", {"pandas"}}},
       "RUNTIME_ARGS_INVALID: action='ensure_workspace_env' does not accept dependencies or skill_dependencies; use "
       "action='plan_sync' or 'apply_sync' instead"},
      {Json{{"action", "rebuild"}}, "RUNTIME_REBUILD_UNAVAILABLE: no manifest found for the current session runtime"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.input)), c.error) << c.input.dump();
  EXPECT_FALSE(asked());
  EXPECT_TRUE(calls.empty());

  // The positional form may leave out trailing fields; unknown keys are ignored.
  EXPECT_TRUE(call(Json::array({"status"})));
  EXPECT_TRUE(call(Json{{"action", "status"}, {"extra", 1}, {"dependencies", nullptr}}));
}

TEST_F(RuntimeTool, AWorkingFolderThatCannotBeResolvedStopsTheCallBeforeAnyQuestion) {
  for (const char* action : {"ensure_python", "status", "nonsense"}) {
    const auto answer = call(Json{{"action", action}}, "..");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().find("Unknown runtime action"), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(asked());
  EXPECT_TRUE(calls.empty());
}

TEST_F(RuntimeTool, StatusFreezeAndPlanSyncNeverAsk) {
  const auto status = call(Json{{"action", "status"}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["workspace_path"], fs::canonical(workspace()).string());
  EXPECT_EQ((*status)["managed_python_installed"], false);

  const auto frozen = call(Json{{"action", "freeze"}});
  ASSERT_TRUE(frozen) << frozen.error();
  EXPECT_TRUE((*frozen)["manifest"].is_null());

  const auto planned = call(Json{{"action", "plan_sync"}, {"python_version", " 3.11 "},
                                 {"dependencies", {"pip install rich", "NumPy>=2"}}, {"skill_dependencies", {"numpy"}}});
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ((*planned)["status"], "planned");
  EXPECT_EQ((*planned)["success"], true);
  EXPECT_EQ((*planned)["plan"], (Json{{"planned", {"pip install rich", "NumPy>=2"}}}));
  // The proposal is the one an apply would show: merged list, version trimmed.
  EXPECT_EQ((*planned)["proposal"]["action"], "apply_sync");
  EXPECT_EQ((*planned)["proposal"]["python_version"], "3.11");
  EXPECT_EQ((*planned)["proposal"]["dependencies"], (Json{"numpy", "pip install rich"}));
  EXPECT_FALSE(asked());
  EXPECT_EQ(calls, (std::vector<std::string>{"plan 3.11"}));
}

TEST_F(RuntimeTool, SetupActionsInTheSessionFolderGoOnAndRememberTheTrust) {
  const auto python = call(Json{{"action", "ensure_python"}, {"python_version", "  "}, {"dependencies", {"x"}}});
  ASSERT_TRUE(python) << python.error();
  EXPECT_EQ(*python, (Json{{"bootstrap", {{"uv", "ready"}}}, {"managed_python", {{"python", "3.12"}}}}));
  EXPECT_TRUE(trusted());
  EXPECT_FALSE(asked());

  const auto env = call(Json{{"action", "ensure_workspace_env"}});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ((*env)["workspace_env"], (Json{{"env", "created"}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"bootstrap", "python 3.12", "bootstrap", "python 3.12", "env"}));
}

TEST_F(RuntimeTool, ExplicitSourcesAreAskedAboutAndADeclineIsASuccessfulResult) {
  const Json input{{"action", "apply_sync"}, {"dependencies", {"git+https://example.com/x.git"}}};
  const auto declined = call_answering(input, false);
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_TRUE(is_approval_rejected_payload(*declined));
  EXPECT_EQ((*declined)["action"], "apply_sync");
  const auto shown = events(std::string(app::chat_approval_required_event))[0].payload;
  EXPECT_EQ((*declined)["proposal"], Json(shown["proposal"]));
  EXPECT_EQ(shown["question"], "Allow Ostrel to sync 1 managed package(s) in the current session runtime?");
  EXPECT_FALSE(shown.contains("remember_option"));  // never remembered
  EXPECT_EQ(calls, (std::vector<std::string>{"plan 3.12"}));

  calls.clear();
  const auto applied = call_answering(input, true);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ((*applied)["status"], "applied");
  EXPECT_EQ((*applied)["receipt"], (Json{{"applied", {"git+https://example.com/x.git"}}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"plan 3.12", "apply 3.12"}));
  EXPECT_FALSE(trusted());  // an explicit source never sets the trust
}

TEST_F(RuntimeTool, RebuildFollowsTheRecordedManifest) {
  write_manifest(Json{{"workspace_id", "w"}, {"workspace_path", workspace().string()}, {"python_version", "3.11"},
                      {"direct_dependencies", {"pandas"}}, {"skill_dependencies", {"Pandas", "numpy"}},
                      {"updated_at", "2026-01-01T00:00:00+00:00"}});
  install_python("3.11");
  const auto rebuilt = call(Json{{"action", "rebuild"}, {"python_version", "3.13"}, {"dependencies", {"rich"}}});
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(calls, (std::vector<std::string>{"plan 3.11", "apply 3.11"}));
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].skill_dependencies, (std::vector<std::string>{"Pandas", "numpy"}));
  EXPECT_EQ((*rebuilt)["action"], "rebuild");
  EXPECT_EQ((*rebuilt)["proposal"]["python_version"], "3.11");
  EXPECT_EQ((*rebuilt)["proposal"]["dependencies"], (Json{"numpy", "pandas"}));
  // Managed Python 3.11 is installed: the card says reuse.
  EXPECT_EQ((*rebuilt)["proposal"]["summary"],
            "Rebuild the current session runtime using existing Ostrel managed Python 3.11 and sync 2 package(s)");

  // A manifest without its required fields fails the snapshot.
  write_manifest(Json{{"python_version", "3.11"}});
  EXPECT_EQ(error_of(call(Json{{"action", "rebuild"}})), "missing field `workspace_id`");
}

TEST_F(RuntimeTool, AChangeMadeStaysASuccessWhenTheTrustCannotBeSaved) {
  test::write_text(config(), R"({"user_name":"Ada",)");
  const auto answer = call(Json{{"action", "ensure_bootstrap"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["uv"], "ready");
  EXPECT_TRUE((*answer)["warning"].get<std::string>().starts_with(
      "The change was made, but saving the managed runtime trust failed: Failed to parse config: "))
      << answer->dump();
  EXPECT_EQ(test::read_text(config()), R"({"user_name":"Ada",)");
  EXPECT_EQ(calls, (std::vector<std::string>{"bootstrap"}));
}

TEST(RuntimeToolWithoutManager, ChangesAnswerThatTheRuntimeIsNotAvailable) {
  test::TempHome home;
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  ChatManager manager;
  const auto answer = tool_runtime(Json{{"action", "plan_sync"}}, {app, manager, "s1", "r1", "c1", {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(llm::extract_runtime_error_code(answer.error()), "RUNTIME_UNAVAILABLE");
  EXPECT_FALSE(runtime::load_user_preferences()->managed_runtime_trusted);
}

TEST(RuntimeToolVersions, BlankOrMissingMeansTheManagedVersionAndOthersAreTrimmed) {
  for (const char* managed : {"3.12", "3.11"}) {
    runtime::ScopedManagedPythonVersion pinned(managed);
    EXPECT_EQ(normalized_python_version(std::nullopt), managed);
    EXPECT_EQ(normalized_python_version(" \t"), managed);
    EXPECT_EQ(normalized_python_version(" 3.13 "), "3.13");
  }
}

}  // namespace
}  // namespace ostrel::chat
