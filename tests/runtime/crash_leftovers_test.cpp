#include "runtime/crash_leftovers.hpp"

#include <gtest/gtest.h>

#include "infra/files/atomic_file.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/user_preferences.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::test::write_text;

struct CrashLeftoversTest : ostrel::test::SessionStoreTest {
  StoredChatSession chat(const std::string& id) {
    StoredChatSession c;
    c.id = id;
    c.title = "T " + id;
    c.created_at = 1;
    c.updated_at = 2;
    return c;
  }
};

// A delete killed after its rename leaves a trash folder that still holds a
// stored chat: it is never listed or opened, and the next start removes it.
TEST_F(CrashLeftoversTest, HalfDeletedSessionIsNeverShownAndIsRemovedAtStart) {
  store(sessions / "keep", chat("keep"));
  fs::path trash = sessions / (std::string(kSessionTrashPrefix) + "00112233");
  store(trash, chat("gone"));
  store(sessions / "2024_gone", chat("gone"));
  fs::remove(sessions / "2024_gone" / kChatSessionFileName);  // torn before the rename

  auto reconciled = reconcile_chat_sessions_impl();
  ASSERT_TRUE(reconciled);
  ASSERT_EQ(reconciled->size(), 1u);
  EXPECT_EQ((*reconciled)[0].id, "keep");
  auto got = get_chat_session_impl("gone");
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);

  // A trash folder of this process's own delete is its delete's to remove.
  const fs::path own = sessions / new_session_trash_name();
  store(own, chat("deleting"));

  remove_session_trash_folders();
  EXPECT_FALSE(fs::exists(trash));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(sessions / "keep" / kChatSessionFileName));
  EXPECT_TRUE(fs::exists(sessions / "2024_gone"));
}

// The temporaries of writes beside their targets in every folder the
// application wrote to (its own records, the MCP state, the scheduler's
// files, a session's files) go at the start; other files stay.
TEST_F(CrashLeftoversTest, RemovesTheTemporariesOfEveryFolderWrittenTo) {
  store(sessions / "s", chat("s"));
  const fs::path config = *get_config_dir();
  const fs::path mcp_state = sessions.parent_path() / "mcp" / ".state";
  const fs::path scheduler = sessions.parent_path() / "scheduler";
  ASSERT_TRUE(ostrel::infra::write_file_atomic(config / "config.json", "{}"));
  fs::create_directories(mcp_state);
  ASSERT_TRUE(ostrel::infra::write_file_atomic(mcp_state / "servers.json", "{}"));
  fs::create_directories(scheduler);
  ASSERT_TRUE(ostrel::infra::write_file_atomic(scheduler / "tasks.json", "[]"));
  const std::string hex = ".tmp-0123456789ab";
  // As a kill during each write leaves them.
  const fs::path removed[] = {
      config / (".config.json" + hex),
      sessions / "s" / (".chat.session.json" + hex),
      sessions / "s" / (".notes.txt" + hex),
      mcp_state / (".servers.json" + hex),
      scheduler / (".tasks.json" + hex),
      scheduler / (".runs.json" + hex),
  };
  const fs::path kept[] = {
      sessions / "s" / ".chat.session.json.tmp-draft",        // not a name the writers make
      sessions / "s" / "sub" / (".chat.session.json" + hex),  // deeper than any write
      sessions / "t" / (".chat.session.json" + hex),          // in a folder nothing wrote to
      sessions / "s" / "chat.md",
  };
  for (const auto& path : removed) write_text(path, "x");
  for (const auto& path : kept) write_text(path, "x");

  remove_crash_leftovers();
  for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(sessions / "s" / kChatSessionFileName));
  EXPECT_TRUE(fs::exists(mcp_state / "servers.json"));
}

}  // namespace
