#pragma once
// A temporary home with the session store's folder and index file, for tests
// of stored chats and their index. Header-only: it builds on the runtime
// library, which the support library itself does not link.
#include <gtest/gtest.h>

#include <filesystem>

#include "infra/files/user_data_paths.hpp"
#include "runtime/session_index.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {

struct SessionStoreTest : ::testing::Test {
  TempHome home;
  std::filesystem::path sessions = *infra::sessions_dir();
  std::filesystem::path index_file = sessions / runtime::kSessionsIndexFileName;

  ~SessionStoreTest() override { runtime::set_usage_summary_loader({}); }

  // Writes `chat` as the chat file of `folder`, creating the folder.
  void store(const std::filesystem::path& folder, const runtime::StoredChatSession& chat) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(runtime::write_stored_chat_session(folder / runtime::kChatSessionFileName, chat));
  }
};

}  // namespace ostrel::test
