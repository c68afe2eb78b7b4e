// The session store at scale: list, get, a small save and reconcile with
// 2,000 and 10,000 stored sessions.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/text/json.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_access.hpp"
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

// One home per size, built once: 10,000 sessions take a while to write.
StoredSessionsHome& home_with(int count) {
  static std::map<int, std::unique_ptr<StoredSessionsHome>> homes;
  if (!homes.contains(count)) {
    homes.clear();
    homes.emplace(count, std::make_unique<StoredSessionsHome>(count));
  }
  return *homes.at(count);
}

void BM_ListChatSessions(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  home_with(count);
  for (auto _ : state) {
    auto entries = list_chat_sessions_impl();
    if (!entries || entries->size() != static_cast<std::size_t>(count)) state.SkipWithError("unexpected listing");
  }
}
BENCHMARK(BM_ListChatSessions)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GetChatSession(benchmark::State& state) {
  home_with(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto chat = get_chat_session_impl("session-4321");
    if (!chat || !*chat) state.SkipWithError("session not found");
  }
}
BENCHMARK(BM_GetChatSession)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveSmallChatSession(benchmark::State& state) {
  home_with(static_cast<int>(state.range(0)));
  SessionStore live;
  StoredChatSession chat;
  chat.id = "session-1234";
  chat.title = "Conversation 1234";
  chat.created_at = 1700000001234;
  std::uint64_t updated = chat.created_at + 1000;
  chat.messages.push_back(ostrel::infra::OrderedJson{{"role", "user"}, {"content", "hello"}});
  for (auto _ : state) {
    chat.updated_at = ++updated;
    if (!save_chat_session_impl(live, chat)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveSmallChatSession)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReconcileChatSessions(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  home_with(count);
  for (auto _ : state) {
    auto entries = reconcile_chat_sessions_impl();
    if (!entries || entries->size() != static_cast<std::size_t>(count)) state.SkipWithError("unexpected reconcile");
  }
}
BENCHMARK(BM_ReconcileChatSessions)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReconcileChatSessions2000(benchmark::State& state) {
  StoredSessionsHome home(2000);
  for (auto _ : state) {
    auto entries = reconcile_chat_sessions_impl();
    if (!entries || entries->size() != 2000) state.SkipWithError("unexpected reconcile");
  }
}
BENCHMARK(BM_ReconcileChatSessions2000)->Unit(benchmark::kMillisecond);
}  // namespace
