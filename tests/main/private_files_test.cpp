// Everything the application writes under the user's data and its own
// settings is readable by the user alone: files 0600, folders 0700.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "infra/files/user_data_paths.hpp"
#include "memory/memory_state.hpp"
#include "runtime/held_session_index.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link is measured itself and not its target. The mask drops the file type and
// keeps the permission and special bits: 0100600 becomes 0600. A path that can't be read gives 0,
// which equals none of the modes expected here, so a missing entry fails its check.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, StateAndLogsAreOwnerOnly) {
  CommandHarness harness;
  fs::path home = harness.home.path();
  fs::path root = harness.home.user_data_root();
  // Folders an earlier version created open to others are narrowed.
  for (const fs::path& dir : {home / ".ostrel", root / "logs"}) {
    fs::create_directories(dir);
    // Set apart from the creation, because create_directories is subject to the umask while this
    // call replaces the mode outright.
    fs::permissions(dir, fs::perms(0755));
  }

  EXPECT_EQ(harness.value("set_user_name", {{"name", "Ana"}}), IpcJson());
  infra::log_text("WARN", "[test] a line");
  auto workspace = harness.value("get_session_workspace_path", {{"sessionId", "s1"}});
  ASSERT_TRUE(workspace.is_string());
  ASSERT_TRUE(infra::app_state_dir());
  // The core's own records in the session folder and beside it.
  const IpcJson chat = {{"id", "s1"}, {"title", "T"}, {"createdAt", 1}, {"updatedAt", 2},
                        {"messages", IpcJson::array({IpcJson{{"role", "user"}, {"content", "hi"}}})}};
  harness.value("save_chat_session", {{"request", {{"session", chat}}}});
  harness.value("set_session_folder_mounts", {{"sessionId", "s1"}, {"keepMountIds", IpcJson::array()}});
  const fs::path session = workspace.get<std::string>();
  // The index is held back, so it is written out now; otherwise sessions.index.json might not
  // exist when its mode is read below.
  ASSERT_TRUE(runtime::flush_held_session_index());

  struct Case { fs::path path; mode_t mode; };
  const std::vector<Case> cases = {
      {home / ".ostrel", 0700},
      {home / ".ostrel" / "config.json", 0600},
      {root / "app.log", 0600},
      {root / "logs", 0700},
      {root / ".state", 0700},
      {root, 0700},
      {session, 0700},
      {session / "chat.md", 0600},
      {session / "chat.session.json", 0600},
      {session / "session.runtime.json", 0600},
      {root / "sessions" / "sessions.index.json", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
}

// The real executable after a chat turn with a tool call (debug dumps on),
// an indexed transcript and saved rules: every entry it made is private.
TEST(PrivateFiles, EverythingAChatLeavesUnderTheUsersDataIsOwnerOnly) {
  using namespace std::chrono_literals;
  // home and model are declared before app and so outlive it; the executable uses both while it
  // runs.
  TempHome home;
  LlmDouble model;
  write_text(home.path() / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})");
  fs::permissions(home.path() / ".ostrel" / "config.json", fs::perms(0600));  // the test's own file
  fs::permissions(home.path() / ".ostrel", fs::perms(0755));                  // as an earlier version left it
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  HeadlessApp app(HeadlessApp::Options{.home = home.path(),
                                       .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                     {"LLM_API_KEY", "test-key"},
                                                     {"LLM_CHAT_PROVIDER", "openai"},
                                                     {"LLM_CHAT_MODEL", "gpt-test"},
                                                     {"OSTREL_LOG_PROFILE", "debug"}}});
  auto client = connect(app);
  const auto route = LlmRoute::openai_chat_completions;
  auto turn = [](ScriptedResponse response) {
    // Keeps the scripted answer for the streamed steps of the turn, so an unstreamed request on
    // the same route doesn't use it up.
    response.for_streamed_request = true;
    return response;
  };
  // The first answer asks for a tool, so the model is asked a second time and gives the closing
  // text; both are queued before start_chat.
  model.enqueue(route, turn(model_calls("call_1", "no_such_tool", nlohmann::json::object())));
  model.enqueue(route, turn(model_says("Done.")));
  ASSERT_TRUE(client->call("start_chat", {{"request", {{"request_id", "r1"}, {"session_id", "s1"},
                                                       {"messages", {{{"role", "user"}, {"content", "go"}}}}}}})
                  .ok);
  ASSERT_TRUE(client->wait_event("chat:done", 60s));
  ASSERT_TRUE(client->call("sidebar_save_global_rules", {{"content", "Answer briefly."}}).ok);
  model.enqueue(LlmRoute::openai_embeddings,
                json_response(R"({"data":[{"embedding":[1.0,0.0]},{"embedding":[1.0,1.0]}]})"));
  ASSERT_TRUE(client->call("sync_chat_history",
                           {{"request", {{"session_id", "s2"},
                                         {"session_title", "Queues"},
                                         {"messages", {{{"role", "user"}, {"content", "How big a queue?"}},
                                                       {{"role", "assistant"},
                                                        {"content", "A bounded one, measured against latency."}}}}}}})
                  .ok);
  const fs::path root = home.user_data_root();
  const fs::path memory = root / "memory" / "long_term";
  // Matches the raw text, including the space after the colon, so a change in how state.json is
  // laid out would make the wait below fail.
  const auto indexed = [&] { return read_text(memory / "state.json").find(R"("entry_count": 1)") != std::string::npos; };
  // Indexing may go on after the call has answered, so the file is polled: 400 rounds of 25 ms,
  // about 10 s of waiting.
  for (int i = 0; i < 400 && !indexed(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(indexed()) << read_text(memory / "state.json");
  // The program has to be gone before the walk, or files could appear or vanish while the folders
  // are being read.
  EXPECT_EQ(app.terminate(), 0);

  // The kinds of records the walk must have met.
  std::vector<std::string> expected{"session_memory.sqlite3", "state.json", "OSTREL.md", "chat.md",
                                    "manifest.json", "payload_dumps"};
  std::size_t checked = 0;
  for (const fs::path& top : {root, home.path() / ".ostrel"}) {
    // The recursive iterator doesn't yield its starting folder, so that one is checked here.
    EXPECT_EQ(mode_of(top), 0700u) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      // A link has its own mode, commonly 0777 on Linux, which says nothing about the access to
      // its target.
      if (entry.is_symlink()) continue;
      ++checked;
      // Strikes the name off the list wherever it turns up; a name still there after both trees
      // was never met.
      std::erase(expected, entry.path().filename().string());
      // The runtime's uv programs must be executable (0755); their folders stay owner-only.
      const bool runtime_program = entry.path().parent_path().parent_path() == root / "runtime" / "bin" &&
                                   (entry.path().filename() == "uv" || entry.path().filename() == "uvx");
      // The folder test comes first, so a folder named uv is still held to 0700. The exception
      // needs one level between: root/runtime/bin/x/uv must be 0755, while a file
      // root/runtime/bin/uv must be 0600.
      EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : runtime_program ? 0755u : 0600u) << entry.path();
    }
  }
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(expected.empty()) << expected.front() << " not found among " << checked << " entries";
}

}  // namespace
}  // namespace ostrel::test
