/*
 * Builds a throwaway home on disk and removes it when the object goes out of scope. The
 * constructor makes the folder, points the environment at it, writes the sessions and then
 * rebuilds the index from those files, so each step relies on the one before. A failed write or
 * rebuild throws, so a benchmark does not run on a partial store. The environment variables are
 * not put back afterwards.
 */
#pragma once
// A temporary home for the session store's benchmarks, holding `count`
// stored sessions (each a chat of six short messages) and their index; HOME
// points at it in this process from then on.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::bench {

class StoredSessionsHome {
 public:
  explicit StoredSessionsHome(int count) {
    // mkdtemp replaces the XXXXXX in place, so the string holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    infra::set_environment_value("HOME", root_.string());
    infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
    // Asked for only after the variables are set, so that it resolves inside the temporary home.
    std::filesystem::path sessions = *infra::sessions_dir();
    for (int i = 0; i < count; ++i) {
      runtime::StoredChatSession chat;
      chat.id = "session-" + std::to_string(i);
      chat.title = "Conversation " + std::to_string(i);
      // One millisecond apart, so no two sessions share a time: session 3 gets 1700000000003 and
      // is updated at 1700000001003.
      chat.created_at = 1700000000000 + static_cast<std::uint64_t>(i);
      chat.updated_at = chat.created_at + 1000;
      for (int m = 0; m < 6; ++m) {
        chat.messages.push_back(infra::OrderedJson{{"role", m % 2 ? "assistant" : "user"},
                                                   {"content", "message text " + std::to_string(m)}});
      }
      std::filesystem::create_directories(sessions / chat.id);
      if (!runtime::write_stored_chat_session(sessions / chat.id / runtime::kChatSessionFileName, chat)) {
        throw std::runtime_error("write failed");
      }
    }
    if (!runtime::rebuild_sessions_index_from_disk()) throw std::runtime_error("index rebuild failed");
    index_path_ = runtime::sessions_index_path().value();
  }
  // Flushes before deleting, while the index's folder still exists; the error code keeps a failed
  // removal from throwing.
  ~StoredSessionsHome() {
    (void)runtime::flush_sessions_index();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& index_path() const { return index_path_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path index_path_;
};

}  // namespace ostrel::bench
