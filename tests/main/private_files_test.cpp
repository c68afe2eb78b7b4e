// The application's own state and logs are readable by the user alone, and
// so are its records in a session folder and the session index; the user's
// session workspaces themselves keep the ordinary modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/held_session_index.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

mode_t current_umask() {
  mode_t mask = ::umask(0022);
  ::umask(mask);
  return mask;
}

TEST(PrivateFiles, StateAndLogsAreOwnerOnlyWorkspacesAreNot) {
  CommandHarness harness;
  fs::path home = harness.home.path();
  fs::path root = harness.home.user_data_root();
  // Folders an earlier version created open to others are narrowed.
  for (const fs::path& dir : {home / ".ostrel", root / "logs"}) {
    fs::create_directories(dir);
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
  ASSERT_TRUE(runtime::flush_held_session_index());

  struct Case { fs::path path; mode_t mode; };
  const std::vector<Case> cases = {
      {home / ".ostrel", 0700},
      {home / ".ostrel" / "config.json", 0600},
      {root / "app.log", 0600},
      {root / "logs", 0700},
      {root / ".state", 0700},
      {session, 0777 & ~current_umask()},
      {session / "chat.session.json", 0600},
      {session / "session.runtime.json", 0600},
      {root / "sessions" / "sessions.index.json", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
}

}  // namespace
}  // namespace ostrel::test
