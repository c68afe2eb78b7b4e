// A chat turn in which the model prepares the managed runtime through the
// `runtime` tool: the packaged uv copied in, then found ready, and the
// managed Python installed by the packaged uv from this machine's interpreter.
#include <gtest/gtest.h>

#include <set>

#include <filesystem>

#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/session_access.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Returns the content of the first tool message in a request body whose tool_call_id matches, so a
// test can see what the model was told about one call.
std::string tool_message_text(const std::string& body, std::string_view call_id) {
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
      return message["content"].get<std::string>();
  // A miss is recorded as a non-fatal failure, and the returned "{}" lets the caller's own checks
  // still run and report.
  ADD_FAILURE() << "no tool message for " << call_id;
  return "{}";
}

// Fixture for turns whose model calls the `runtime` tool. Its environment is set in the
// constructor, before a test runs a turn, and stored_result reads back what each call left in
// session s1.
class RuntimeToolTurn : public test_support::TurnTest {
 protected:
  RuntimeToolTurn() {
    register_runtime_tool(*tool_handlers);
    // The build's resource folder holds the packaged uv with its manifest.
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    // A PATH holding only a shell-script shim for 3.12, as a tool manager leaves.
    const fs::path shim = home.path() / "shims" / "python3.12";
    // The shim passes its arguments on to /usr/bin/python3, so the name python3.12 says nothing
    // certain about the version that really runs.
    test::write_text(shim, "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n");
    // A newly written text file normally has no execute bit, and without one a PATH search would
    // pass over the shim.
    fs::permissions(shim, fs::perms(0755), fs::perm_options::replace);
    // The shim's folder comes first, so a search for python3.12 meets the script before anything
    // of that name in /usr/bin.
    home.set_env("PATH", shim.parent_path().string() + ":/usr/bin:/bin");
  }
  fs::path runtime_dir() const { return home.user_data_root() / "runtime"; }
  // The stored result of a call (the model is handed a receipt of it).
  Json stored_result(std::string_view call_id, std::optional<std::uint32_t> step = std::nullopt,
                     std::string_view request = "r1") {
    const auto session = runtime::get_session_state(*manager.sessions, "s1");
    EXPECT_TRUE(session);
    // A stored result is addressed by request id, step and call id together. Reusing "c1" in
    // another request is therefore no clash, but a wrong step would look in the wrong place.
    auto stored = tools::load_tool_result_source(
        *session, tools::artifact_ref_for(request, step.value_or(step_of(call_id)), call_id),
        tools::ToolResultRawSource::wire_result);
    // gtest evaluates the streamed message only when the check fails, so error() is not read on a
    // loaded result.
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : Json();
  }
  // Gives the step of each call in the first test's script: c1 in the first answer, c2 and c3 in
  // the second, c4 in the third. Tests with another layout must pass the step themselves.
  static std::size_t step_of(std::string_view call_id) {
    return call_id == "c1" ? 1 : call_id == "c4" ? 3 : 2;
  }
};

TEST_F(RuntimeToolTurn, TheModelCopiesInUvAndInstallsTheManagedPython) {
  const std::string managed = runtime::managed_python_version();
  // The install is checked against the system's own interpreter of the managed version. For a
  // version of 3.12 that would be /usr/bin/python3.12, and a machine without it skips the test.
  if (!fs::exists("/usr/bin/python" + managed)) GTEST_SKIP() << "needs the system's python" << managed;
  // The answers are queued before the turn and used in order, one for each model request. Three
  // carry tool calls and the fourth is the closing text, which makes the four requests asserted
  // below.
  answer("", {{"c1", "runtime", {{"action", "ensure_bootstrap"}}}});
  answer("", {{"c2", "runtime", {{"action", "ensure_bootstrap"}}}, {"c3", "runtime", {{"action", "ensure_python"}}}});
  // Only this call names a version. c3 leaves it out and is expected to get the managed one.
  answer("", {{"c4", "runtime", {{"action", "ensure_python"}, {"python_version", "3.99"}}}});
  answer("Python is ready");
  ASSERT_TRUE(run(request_saying("prepare python")));

  const auto requests = model_requests();
  // This must be an ASSERT, because requests[3] is indexed further down.
  ASSERT_EQ(requests.size(), 4u);
  const Json first = stored_result("c1");
  EXPECT_EQ(first["status"], "installed") << first.dump();
  EXPECT_EQ(first["target_triple"], "x86_64-unknown-linux-gnu");
  // Exactly the bootstrap's eight members: the runtime's own paths in it are
  // no outputs, so nothing is published or warned about beside them.
  std::set<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.insert(key);
  // Comparing whole sets fails on an extra key as well as on a missing one.
  EXPECT_EQ(keys, (std::set<std::string>{"status", "target_triple", "uv_path", "uvx_path", "uv_version", "manifest_path",
                                         "source_uv_path", "source_manifest_path"}))
      << first.dump();
  const std::string release = test::read_text(test::source_dir() / "resources" / "runtime-bootstrap" / "uv-release");
  // The newlines on both sides make this a match of the whole line: a reported 0.9.1 would not
  // pass against a pinned 0.9.10.
  EXPECT_NE(release.find("\nversion=" + first["uv_version"].get<std::string>() + "\n"), std::string::npos)
      << "the pinned release";
  // c2 repeats c1's action. "ready" instead of "installed" shows that the copy made by the first
  // call was found.
  EXPECT_EQ(stored_result("c2")["status"], "ready");

  const Json python = stored_result("c3");
  EXPECT_EQ(python["managed_python"]["python_version"], managed) << python.dump();
  EXPECT_EQ(python["managed_python"]["status"], "installed") << python.dump();
  const fs::path interpreter = python["managed_python"]["python_path"].get<std::string>();
  // Going up twice from the interpreter leads past its bin folder to the installation's own. In
  // /x/cpython-3.12.4-linux/bin/python3.12 that is cpython-3.12.4-linux, and the closing dot in
  // the prefix keeps 3.1 from matching 3.12.
  EXPECT_TRUE(interpreter.parent_path().parent_path().filename().string().starts_with("cpython-" + managed + "."));
  // Equal contents show that the interpreter came from the one in /usr/bin; the shim, being a
  // short script, would differ.
  EXPECT_EQ(test::read_text(interpreter), test::read_text("/usr/bin/python" + managed));

  // c4 is asked for in the third answer, so its result first reaches the model in the fourth
  // request, at index 3.
  const std::string missing = tool_message_text(requests[3].body, "c4");
  // No interpreter of it here: uv's install, which has no build of it either.
  EXPECT_NE(missing.find("RUNTIME_PYTHON_INSTALL_FAILED: error: No download found for request: cpython-3.99"),
            std::string::npos)
      << missing;
  EXPECT_EQ(done_events().at(0)["content"], "Python is ready");

  // The next turn's setup reports the runtime that is now in place.
  llm_double.enqueue(test::LlmRoute::openai_chat_completions,
                     test::json_response(Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", "{}"}}}}})}}.dump()));
  answer("Still ready");
  // The second turn has its own request id but runs in the same fixture, so the runtime installed
  // by the first is still there.
  ASSERT_TRUE(run(request_saying("and now?"), "r2"));
  const std::string prompt = model_requests().back().body;
  EXPECT_NE(prompt.find("- bootstrap ready: yes"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("- managed python installed: yes"), std::string::npos);
  EXPECT_NE(prompt.find("- managed python version: " + managed), std::string::npos);

  // The runtime copy: uv and the wrapper executable, the manifest beside them.
  const fs::path bin = runtime_dir() / "bin" / "x86_64-unknown-linux-gnu";
  // Permissions are compared for equality, so extra bits fail the check just as a missing execute
  // bit does.
  for (const char* name : {"uv", "uvx"}) EXPECT_EQ(fs::status(bin / name).permissions(), fs::perms(0755)) << name;
  EXPECT_TRUE(fs::exists(bin / "manifest.json"));
}

TEST_F(RuntimeToolTurn, StatusFreezeAndRebuildReadTheSessionsRecords) {
  // All three calls are in one answer and so share step 1. That is why the lookups below pass the
  // step: step_of would give 2 for c2 and c3.
  answer("", {{"c1", "runtime", {{"action", "status"}}}, {"c2", "runtime", {{"action", "freeze"}}},
              {"c3", "runtime", {{"action", "rebuild"}}}});
  answer("Nothing recorded yet");
  ASSERT_TRUE(run(request_saying("what runtime?")));
  auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json status = stored_result("c1", 1);
  EXPECT_EQ(status["workspace_env_ready"], false) << status.dump();
  // Having no recorded environment counts as not ready, but not as an error.
  EXPECT_TRUE(status["workspace_env_error"].is_null());
  EXPECT_TRUE(status.contains("shared_env_path")) << "absent fields are shown as null";
  const Json frozen = stored_result("c2", 1);
  // With nothing recorded, freeze still gives a result, with both members null, while rebuild
  // fails because it needs a manifest.
  EXPECT_TRUE(frozen["active"].is_null() && frozen["manifest"].is_null()) << frozen.dump();
  EXPECT_NE(tool_message_text(requests[1].body, "c3")
                .find("RUNTIME_REBUILD_UNAVAILABLE: no manifest found for the current session runtime"),
            std::string::npos);

  // A recorded environment that is gone is frozen as it stands and reported unhealthy.
  const auto session = runtime::get_session_state(*manager.sessions, "s1");
  ASSERT_TRUE(session);
  const auto paths = runtime::workspace_runtime_paths(session->session_dir);
  ASSERT_TRUE(paths) << paths.error();
  // The record is written straight to the session's active path, with the workspace id and path
  // the runtime itself computes. Only the environment and interpreter paths point at nothing.
  test::write_text(paths->active_path,
                   Json{{"workspace_id", paths->workspace_id}, {"workspace_path", paths->workspace_path.string()},
                        {"python_version", "3.11"}, {"revision", "system-abc"}, {"env_path", "/gone"},
                        {"python_path", "/gone/bin/python"}, {"synced_at", "2026-01-01T00:00:00+00:00"},
                        {"runtime_mode", "workspace_system_python"}}
                       .dump(2));
  llm_double.enqueue(test::LlmRoute::openai_chat_completions,
                     test::json_response(Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", "{}"}}}}})}}.dump()));
  // Call ids c1 and c2 are used again here; their results stay apart from the first turn's because
  // they are stored under r2.
  answer("", {{"c1", "runtime", {{"action", "status"}}}, {"c2", "runtime", {{"action", "freeze"}}}});
  answer("It is gone");
  ASSERT_TRUE(run(request_saying("and now?"), "r2"));
  const Json unhealthy = stored_result("c1", 1, "r2");
  EXPECT_EQ(unhealthy["workspace_env_error"],
            "RUNTIME_ENV_INVALID: active runtime points to missing paths (env='/gone', python='/gone/bin/python')");
  // Freeze hands back the recorded path although status has just reported it missing, so it does
  // not depend on a healthy environment.
  EXPECT_EQ(stored_result("c2", 1, "r2")["active"]["env_path"], "/gone");
  EXPECT_NE(model_requests().back().body.find("- current session runtime issue: RUNTIME_ENV_INVALID"), std::string::npos)
      << "turn setup reports the status";
}

}  // namespace
}  // namespace ostrel::chat
