#pragma once
// A temporary home with the session store's folder and index file, for tests
// of stored chats and their index. Header-only: it builds on the runtime
// library, which the support library itself does not link.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "infra/files/atomic_file.hpp"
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

// Holds every write of a sessions index file (the background writer's) just
// before its rename, for as long as it lives: what a listing answers
// meanwhile cannot come from the file.
class SessionsIndexWriteHold {
 public:
  SessionsIndexWriteHold() {
    infra::set_atomic_write_fault_hook_for_tests([this](const std::filesystem::path& temp) {
      if (temp.filename().string().find(runtime::kSessionsIndexFileName) == std::string::npos) return;
      std::unique_lock lock(mutex_);
      released_changed_.wait(lock, [this] { return released_; });
    });
  }
  ~SessionsIndexWriteHold() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      released_changed_.notify_all();
    }
    (void)runtime::flush_sessions_index();
    infra::set_atomic_write_fault_hook_for_tests({});
  }
  SessionsIndexWriteHold(const SessionsIndexWriteHold&) = delete;
  SessionsIndexWriteHold& operator=(const SessionsIndexWriteHold&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

}  // namespace ostrel::test
