// Listing the conversation list with 2,000 stored sessions: reads only the index.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/text/json.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

// A temporary home holding `count` stored sessions and their index.
class StoredSessionsHome {
 public:
  explicit StoredSessionsHome(int count) {
    std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ostrel::infra::set_environment_value("HOME", root_.string());
    ostrel::infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
    fs::path sessions = *ostrel::infra::sessions_dir();
    for (int i = 0; i < count; ++i) {
      StoredChatSession chat;
      chat.id = "session-" + std::to_string(i);
      chat.title = "Conversation " + std::to_string(i);
      chat.created_at = 1700000000000 + static_cast<std::uint64_t>(i);
      chat.updated_at = chat.created_at + 1000;
      for (int m = 0; m < 6; ++m) {
        chat.messages.push_back(ostrel::infra::OrderedJson{{"role", m % 2 ? "assistant" : "user"},
                                                           {"content", "message text " + std::to_string(m)}});
      }
      fs::create_directories(sessions / chat.id);
      if (!write_stored_chat_session(sessions / chat.id / kChatSessionFileName, chat)) {
        throw std::runtime_error("write failed");
      }
    }
    if (!rebuild_sessions_index_from_disk()) throw std::runtime_error("index rebuild failed");
  }
  ~StoredSessionsHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

void BM_ListChatSessions2000(benchmark::State& state) {
  StoredSessionsHome home(2000);
  for (auto _ : state) {
    auto entries = list_chat_sessions_impl();
    if (!entries || entries->size() != 2000) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ListChatSessions2000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ReconcileChatSessions2000(benchmark::State& state) {
  StoredSessionsHome home(2000);
  for (auto _ : state) {
    auto entries = reconcile_chat_sessions_impl();
    if (!entries || entries->size() != 2000) state.SkipWithError("unexpected reconcile");
  }
}
BENCHMARK(BM_ReconcileChatSessions2000)->Unit(benchmark::kMillisecond);
}  // namespace
