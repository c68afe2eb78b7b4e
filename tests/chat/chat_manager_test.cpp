#include "chat/chat_manager.hpp"

#include <gtest/gtest.h>

#include "runtime/session_access.hpp"

namespace {

using namespace ostrel::chat;
using ostrel::runtime::build_session_state_with_runtime;
using ostrel::runtime::find_session_state;
using ostrel::runtime::update_session_state;

TEST(ChatManager, CopiesShareEveryPart) {
  ChatManager manager;
  ChatManager copy = manager;
  update_session_state(*copy.sessions, "s1", build_session_state_with_runtime("s1", "s1", "/tmp/s1", {}));
  EXPECT_TRUE(find_session_state(*manager.sessions, "s1"));
  copy.session_approvals->value["s1"].insert("k");
  EXPECT_TRUE(manager.session_approvals->value.at("s1").contains("k"));

  copy.session_title_service->cached.emplace();
  manager.clear_session_title_llm_service();
  EXPECT_FALSE(copy.session_title_service->cached);
}

}  // namespace
