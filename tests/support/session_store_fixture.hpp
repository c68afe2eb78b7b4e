#pragma once
// A temporary home with the session store's folder and index file, for tests
// of stored chats and their index. Header-only: it builds on the runtime
// library, which the support library itself does not link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/files/user_data_paths.hpp"
#include "runtime/session_index.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

struct SessionStoreTest : ::testing::Test {
  TempHome home;
  std::filesystem::path sessions = *infra::sessions_dir();
  std::filesystem::path index_file = sessions / runtime::kSessionsIndexFileName;

  ~SessionStoreTest() override {
    (void)runtime::flush_sessions_index();
    runtime::set_usage_summary_loader({});
  }

  // The index file once every change made so far is written.
  std::string index_file_text() {
    EXPECT_TRUE(runtime::flush_sessions_index());
    return read_text(index_file);
  }

  // Writes `chat` as the chat file of `folder`, creating the folder.
  void store(const std::filesystem::path& folder, const runtime::StoredChatSession& chat) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(runtime::write_stored_chat_session(folder / runtime::kChatSessionFileName, chat));
  }
};

}  // namespace ostrel::test
