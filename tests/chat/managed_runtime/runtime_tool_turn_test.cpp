// A chat turn in which the model prepares the managed runtime through the
// `runtime` tool: the packaged uv copied in, then found ready, and the
// managed Python installed by the packaged uv from this machine's interpreter.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/session_access.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

std::string tool_message_text(const std::string& body, std::string_view call_id) {
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
      return message["content"].get<std::string>();
  ADD_FAILURE() << "no tool message for " << call_id;
  return "{}";
}

class RuntimeToolTurn : public test_support::TurnTest {
 protected:
  RuntimeToolTurn() {
    register_runtime_tool(*tool_handlers);
    // The build's resource folder holds the packaged uv with its manifest.
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    // A PATH holding only a shell-script shim for 3.12, as a tool manager leaves.
    const fs::path shim = home.path() / "shims" / "python3.12";
    test::write_text(shim, "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n");
    fs::permissions(shim, fs::perms(0755), fs::perm_options::replace);
    home.set_env("PATH", shim.parent_path().string() + ":/usr/bin:/bin");
  }
  fs::path runtime_dir() const { return home.user_data_root() / "runtime"; }
  // The stored result of a call (the model is handed a receipt of it).
  Json stored_result(std::string_view call_id) {
    const auto session = runtime::get_session_state(*manager.sessions, "s1");
    EXPECT_TRUE(session);
    auto stored = tools::load_tool_result_source(*session, tools::artifact_ref_for("r1", step_of(call_id), call_id),
                                                 tools::ToolResultRawSource::wire_result);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : Json();
  }
  static std::size_t step_of(std::string_view call_id) {
    return call_id == "c1" ? 1 : call_id == "c4" ? 3 : 2;
  }
};

TEST_F(RuntimeToolTurn, TheModelCopiesInUvAndInstallsTheManagedPython) {
  const std::string managed = runtime::managed_python_version();
  if (!fs::exists("/usr/bin/python" + managed)) GTEST_SKIP() << "needs the system's python" << managed;
  answer("", {{"c1", "runtime", {{"action", "ensure_bootstrap"}}}});
  answer("", {{"c2", "runtime", {{"action", "ensure_bootstrap"}}}, {"c3", "runtime", {{"action", "ensure_python"}}}});
  answer("", {{"c4", "runtime", {{"action", "ensure_python"}, {"python_version", "3.12"}}}});
  answer("Python is ready");
  ASSERT_TRUE(run(request_saying("prepare python")));

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  const Json first = stored_result("c1");
  EXPECT_EQ(first["status"], "installed") << first.dump();
  EXPECT_EQ(first["target_triple"], "x86_64-unknown-linux-gnu");
  EXPECT_EQ(stored_result("c2")["status"], "ready");

  const Json python = stored_result("c3");
  EXPECT_EQ(python["managed_python"]["python_version"], managed) << python.dump();
  EXPECT_EQ(python["managed_python"]["status"], "installed") << python.dump();
  const fs::path interpreter = python["managed_python"]["python_path"].get<std::string>();
  EXPECT_TRUE(interpreter.parent_path().parent_path().filename().string().starts_with("cpython-" + managed + "."));
  EXPECT_EQ(test::read_text(interpreter), test::read_text("/usr/bin/python" + managed));

  const std::string missing = tool_message_text(requests[3].body, "c4");
  if (managed != "3.12") {
    EXPECT_NE(missing.find("RUNTIME_PYTHON_INSTALL_FAILED: error: No download found for request: cpython-3.12"),
              std::string::npos)
        << missing;
  }
  EXPECT_EQ(done_events().at(0)["content"], "Python is ready");

  // The runtime copy: uv and the wrapper executable, the manifest beside them.
  const fs::path bin = runtime_dir() / "bin" / "x86_64-unknown-linux-gnu";
  for (const char* name : {"uv", "uvx"}) EXPECT_EQ(fs::status(bin / name).permissions(), fs::perms(0755)) << name;
  EXPECT_TRUE(fs::exists(bin / "manifest.json"));
}

}  // namespace
}  // namespace ostrel::chat
