#include "chat/session_deletion.hpp"

#include <gtest/gtest.h>

#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/upward_slots.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::chat;
using namespace ostrel::runtime;
namespace fs = std::filesystem;

StoredChatSession chat(std::string id) {
  StoredChatSession c;
  c.id = std::move(id);
  c.title = "T";
  c.created_at = 1;
  c.updated_at = 1;
  return c;
}

struct SessionDeletionTest : ostrel::test::SessionStoreTest {
  ChatManager manager;

  ~SessionDeletionTest() override { set_exec_process_stopper({}); }

  void remember_approval(const std::string& session_id) {
    std::lock_guard lock(manager.session_approvals->mutex);
    manager.session_approvals->value[session_id] = {"k"};
  }
  bool has_approvals(const std::string& session_id) {
    std::lock_guard lock(manager.session_approvals->mutex);
    return manager.session_approvals->value.contains(session_id);
  }
  bool has_state(const std::string& id) { return find_session_state(*manager.sessions, id).has_value(); }
  std::vector<std::string> index_ids() {
    std::vector<std::string> ids;
    auto entries = parse_sessions_index(index_file_text());
    EXPECT_TRUE(entries);
    for (const auto& e : entries.value_or(std::vector<SessionIndexEntry>{})) ids.push_back(e.id);
    return ids;
  }
};

TEST_F(SessionDeletionTest, OnlyDeletingTheLocalContentForgetsRememberedApprovals) {
  store(sessions / "d", chat("d"));
  get_session_state(*manager.sessions, "d").value();
  remember_approval("d");
  ASSERT_TRUE(delete_chat_session_impl(*manager.sessions, "d"));
  EXPECT_TRUE(has_approvals("d"));

  // No folder: an empty answer, yet the state, approvals and entry still go.
  get_session_state(*manager.sessions, "e").value();
  fs::remove_all(sessions / "e");
  ASSERT_TRUE(persist_sessions_index({{"e", "E", 1, 1, 0, false, {}}}));
  remember_approval("e");
  auto none = delete_session_local_content_impl(manager, " e");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(has_approvals("e"));
  auto gone = delete_session_local_content_impl(manager, "e");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(has_state("e"));
  EXPECT_TRUE(index_ids().empty());
}

TEST_F(SessionDeletionTest, CommandStopsProcessesFirst) {
  store(sessions / "p", chat("p"));
  remember_approval("p");
  std::vector<std::string> stopped;
  set_exec_process_stopper([&](const std::string& id) -> std::expected<void, std::string> {
    stopped.push_back(id);
    return std::unexpected(std::string("EXEC_STOP_FAILED: failed to terminate process 'x': busy"));
  });
  auto failed = delete_session_local_content_command(manager, "p");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "EXEC_STOP_FAILED: failed to terminate process 'x': busy");
  EXPECT_TRUE(fs::exists(sessions / "p"));
  EXPECT_TRUE(has_approvals("p"));

  set_exec_process_stopper([&](const std::string& id) -> std::expected<void, std::string> {
    stopped.push_back(id);
    return {};
  });
  auto removed = delete_session_local_content_command(manager, "p");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_FALSE(has_approvals("p"));
  EXPECT_EQ(stopped, (std::vector<std::string>{"p", "p"}));
}

}  // namespace
