/*
 * Checks that copying a ChatManager copies handles, not state: a session or cancelled request
 * entered through the copy is found through the original, and both hold the same approvals and
 * HTTP client.
 */
#include "runtime/chat_manager.hpp"

#include <gtest/gtest.h>

#include "runtime/session_access.hpp"

namespace {

using namespace ostrel::runtime;

TEST(ChatManager, CopiesShareEveryPart) {
  ChatManager manager;
  ChatManager copy = manager;
  update_session_state(copy, "s1", build_session_state_with_runtime("s1", "s1", "/tmp/s1", {}));
  {
    std::lock_guard lock(manager.sessions->mutex);
    ASSERT_EQ(manager.sessions->value.count("s1"), 1u);
  }
  copy.cancelled_requests->value.insert("r1");
  EXPECT_TRUE(manager.cancelled_requests->value.contains("r1"));
  EXPECT_EQ(manager.session_approvals, copy.session_approvals);
  EXPECT_EQ(manager.http_client, copy.http_client);
}

}  // namespace
