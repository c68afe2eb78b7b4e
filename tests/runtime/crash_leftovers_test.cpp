#include "runtime/crash_leftovers.hpp"

#include <gtest/gtest.h>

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

  remove_crash_leftovers();
  EXPECT_FALSE(fs::exists(trash));
  EXPECT_TRUE(fs::exists(sessions / "keep" / kChatSessionFileName));
  EXPECT_TRUE(fs::exists(sessions / "2024_gone"));
}

TEST_F(CrashLeftoversTest, RemovesOnlyTheTemporariesOfTheApplicationsOwnFiles) {
  store(sessions / "s", chat("s"));
  fs::path config = *get_config_dir();
  const std::string hex = ".tmp-0123456789ab";
  const fs::path removed[] = {
      config / (".config.json" + hex),
      sessions / (".sessions.index.json" + hex),
      sessions / "s" / (".chat.session.json" + hex),
      sessions / "s" / (".session.runtime.json" + hex),
  };
  const fs::path kept[] = {
      config / (".other.json" + hex),
      sessions / "s" / (".notes.txt" + hex),                      // a user's file in the workspace
      sessions / "s" / ".chat.session.json.tmp-draft",           // not a name the writer makes
      sessions / "s" / "sub" / (".chat.session.json" + hex),     // deeper in the workspace
      sessions / (".chat.session.json" + hex),                   // not beside a stored chat
      sessions / "s" / "chat.md",
  };
  for (const auto& path : removed) write_text(path, "x");
  for (const auto& path : kept) write_text(path, "x");
  // Other areas' stores (the skills state, the scheduler's tasks) are named by the caller.
  const fs::path skills_state = sessions.parent_path() / "skills-state";
  const fs::path scheduler = sessions.parent_path() / "scheduler";
  for (const fs::path& path : {skills_state / (".skills_state.json" + hex), scheduler / (".tasks.json" + hex)})
    write_text(path, "x");
  write_text(scheduler / (".runs.json" + hex), "x");

  remove_crash_leftovers({{skills_state, "skills_state.json"}, {scheduler, "tasks.json"}});
  EXPECT_TRUE(fs::is_empty(skills_state));
  EXPECT_EQ(std::distance(fs::directory_iterator(scheduler), fs::directory_iterator()), 1);
  for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(sessions / "s" / kChatSessionFileName));
}

}  // namespace
