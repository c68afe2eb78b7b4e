// The session store at scale: list (also right after a save), get, a small
// save and reconcile with 2,000, 3,000 and 10,000 stored sessions (each
// session: a chat of six short messages; reconcile at 3,000 beside reading the
// same stored chats once); through the real program's bridge, the
// listing of 10,000 sessions (also right after a save through the bridge)
// against the floor of the same bytes over loopback, a reconcile of 3,000,
// and the latency of calls on one connection while another runs a reconcile.
//
// The reconcile of 3,000 over the bridge (goal: under 100 ms, also under
// load) beside its anchor, the same reconcile in this process
// (`in_process_p50_ms`; this process sets no usage loader, so the anchor
// leaves out the two usage-file stats per session that the program makes).
// 5 interleaved rounds pinned to 2 cores, 15 cores shared with other builds
// and CI runs at load 15.6-17.5, min / median of the rounds' p50: 142.4 /
// 144.9 ms -> 73.5 / 77.0 ms beside the anchor's 98.2 / 102.9 ms -> 41.5 /
// 42.1 ms. Before, each reconcile opened, read and parsed every stored chat
// and wrote the JSON of every entry for its answer; now a stored chat's
// header is kept while its file's version is unchanged (one stat), and the
// answer is the kept listing's text. What remains is mostly the three stats
// per session (stored chat, usage events, usage summary), about 40%.
//
// The listing right after a small save, 10,000 against 30,000 sessions, on
// 4 pinned cores of 15 shared ones (load 3-9), before -> after, the main
// build and this one alternated. In this process: 3.3-6.7 -> 7.3-10.4 ms
// before (x1.6-2.7, the listing waiting on the writer's copy of every entry
// under the index lock and walking every entry again) -> 0.24-0.38 ->
// 0.79-1.33 ms after. Over the bridge (p50, beside the floor's p50): before
// 1.8-3.2 -> 7.1-13.2 ms (x3.3-5.1) against 0.7-1.4 -> 2.5-4.2 ms (x2.2-5.4);
// after 1.2-2.0 -> 5.7-6.3 ms (x2.9-5.2) against 0.9-1.5 -> 3.8-4.5 ms
// (x2.6-4.8). Before, the index writer copied every entry under the lock
// and built, indented and dumped a JSON tree of them for each write
// (callgrind: 164 / 493 million instructions a write at 10,000 / 30,000);
// now the kept listing is mended for the changed entry (0.3 / 0.5 million
// instructions for the listing after a save) and the writer copies its text
// under the lock and indents it outside (39 / 117 million), writes being
// spaced while saves keep coming. Back-to-back small saves at 10,000: 1.39-
// 2.73 ms wall before (median of 9 runs 1.89), 1.64-2.77 after (4 runs; the
// last two alternated pairs 1.64 / 1.75 against 2.00 / 2.12 before).
//
// The listing with no change over the bridge, 30,000 sessions, p50 beside the
// floor's, 5 runs each of three builds alternated (4 pinned cores of 15
// shared ones, load 3.3-11.9): the program before the kept listing was
// mended and sent without a copy 5.2-6.4 ms against 2.0-2.7 (3.2 ms above
// it, median); after 2.4-5.6 ms against 1.7-4.2 (1.2-1.4 ms above). What is
// left above is the kernel sending 4 MB from the program (the no-change
// listing's own work is three stats and the frame, about 0.1 ms); before, the
// answer's copy of the text into a fresh buffer came first (about 4 ms). The
// floor's own growth from 10,000 to 30,000 moved between x1.7 and x6.1 in
// these runs, with other builds' compilers on the pinned cores, so growths
// from separate runs are compared in `BM_ListingGrowthOverBridge`, which
// times both sizes in one loop. There, 5 runs each of main's program and the
// one before, alternated (load 4.7-9.3): no change grew x2.2-3.0 (median 2.7)
// beside the floor's x1.9-3.2 (median 2.9), at most as the floor in 3 runs,
// x1.04 and x1.5 of it in the others (the latter with the floor's 10,000 at
// 1.4 ms against 0.9 in the rest); before x2.1-3.0 against x2.3-4.4, with
// 30,000 at 5.9-7.1 ms against 4.1-5.0 after.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "infra/config/environment.hpp"
#include "loopback_floor.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/text/json.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "stored_sessions_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

using ostrel::bench::StoredSessionsHome;

void BM_ListChatSessions2000(benchmark::State& state) {
  StoredSessionsHome home(2000);
  for (auto _ : state) {
    auto entries = list_chat_sessions_impl();
    if (!entries) state.SkipWithError("unexpected listing");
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
    if (!entries) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ListChatSessions)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// A one-message chat of the generated home's numbering, as a small save sends it.
StoredChatSession small_chat(int n) {
  StoredChatSession chat;
  chat.id = "session-" + std::to_string(n);
  chat.title = "Conversation " + std::to_string(n);
  chat.created_at = 1700000000000 + static_cast<std::uint64_t>(n);
  chat.messages.push_back(ostrel::infra::OrderedJson{{"role", "user"}, {"content", "hello"}});
  return chat;
}

// The listing right after one small save changed one entry: only the listing is timed.
void BM_ListChatSessionsAfterSave(benchmark::State& state) {
  home_with(static_cast<int>(state.range(0)));
  SessionStore live;
  StoredChatSession chat = small_chat(2345);
  std::uint64_t updated = chat.created_at + 1000;
  if (!list_chat_sessions_impl()) state.SkipWithError("unexpected listing");
  for (auto _ : state) {
    state.PauseTiming();
    chat.updated_at = ++updated;
    if (!save_chat_session_impl(live, chat)) state.SkipWithError("save failed");
    state.ResumeTiming();
    auto entries = list_chat_sessions_impl();
    if (!entries) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ListChatSessionsAfterSave)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// The real program over the home of `count` sessions with one connection,
// ready once the index it reads in the background at start is listed.
// SESSION_LIST_PROGRAM=<another build's ostrel> runs that program instead.
struct ProgramOverHome {
  explicit ProgramOverHome(int count) : ProgramOverHome(home_with(count)) {}
  explicit ProgramOverHome(const StoredSessionsHome& home) : app(options(home)), client(app.port()) {
    client.send_token(app.token());
    ready = client.call("list_chat_sessions", ostrel::infra::OrderedJson::object(), std::chrono::minutes(2)).ok;
  }
  static ostrel::test::HeadlessApp::Options options(const StoredSessionsHome& home) {
    if (!flush_sessions_index()) throw std::runtime_error("index not written");
    // An index read within a clock tick of its change is read again on every
    // use until it is older: the program starts once its reading may be kept,
    // or its first listings would time reads of the file.
    const auto& index = home.index_path();
    for (auto version = ostrel::infra::file_version_at(index);
         version && !ostrel::infra::may_keep_reading_of(*version);)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const char* program = std::getenv("SESSION_LIST_PROGRAM");
    return {.home = home.root(), .program = program ? fs::path(program) : fs::path()};
  }

  ostrel::test::HeadlessApp app;
  ostrel::test::BridgeClient client;
  bool ready = false;
};

// `list_chat_sessions` of 10,000 sessions from the real program, from the call
// sent to the whole answer frame read (not parsed), interleaved with round
// trips of the same bytes to a bare loopback WebSocket server. Counters in ms:
// p50 and the floor's p50; the answer's size in bytes. Argument 1: each
// listing right after a small save through the bridge changed one entry
// (only the listing's round trip is timed).
void BM_ListChatSessionsOverBridge(benchmark::State& state) {
  const bool after_save = state.range(0) != 0;
  ProgramOverHome program(static_cast<int>(state.range(1)));
  if (!program.ready) return state.SkipWithError("list failed");
  ostrel::test::BridgeClient& client = program.client;
  std::string call = R"({"id":1,"cmd":"list_chat_sessions","args":{}})";
  client.send_text(call);
  auto answer = ostrel::bench::next_answer_frame(client);
  if (!answer || !answer->starts_with(R"({"id":1,"ok":true,"value":[)")) return state.SkipWithError("no listing");
  ostrel::bench::LoopbackAnswerFloor floor(*answer);
  ostrel::test::BridgeClient floor_client(floor.port());
  StoredChatSession chat = small_chat(2345);
  std::uint64_t updated = chat.created_at + 1000;
  std::vector<double> ms;
  std::vector<double> floor_ms;
  for (auto _ : state) {
    if (after_save) {
      chat.updated_at = ++updated;
      const ostrel::infra::OrderedJson session = stored_chat_session_to_json(chat);
      if (!client.call("save_chat_session", {{"request", {{"session", session}}}}, std::chrono::seconds(60)).ok)
        return state.SkipWithError("save failed");
    }
    ms.push_back(ostrel::bench::round_trip_us(client, call) / 1000);
    floor_ms.push_back(ostrel::bench::round_trip_us(floor_client, call) / 1000);
  }
  state.counters["p50_ms"] = ostrel::bench::median(ms);
  state.counters["floor_p50_ms"] = ostrel::bench::median(floor_ms);
  state.counters["answer_bytes"] = static_cast<double>(answer->size());
}
BENCHMARK(BM_ListChatSessionsOverBridge)
    ->ArgNames({"after_save", "sessions"})
    ->ArgsProduct({{0, 1}, {10000, 30000}})
    ->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// The growth of the listing from 10,000 to 30,000 sessions beside the growth
// of its floor, all four timed in one loop: two programs, one over each home,
// each beside a bare loopback server answering its listing's bytes; every
// iteration times one round trip of each, in an order that turns from one
// iteration to the next, so the machine's load changes the four alike (timed
// in separate runs minutes apart, the two sizes met different loads and their
// ratio moved with it). Argument: each listing right after a small save
// through the same program. Counters: the four p50 in ms and the two growths.
void BM_ListingGrowthOverBridge(benchmark::State& state) {
  const bool after_save = state.range(0) != 0;
  static StoredSessionsHome small_home(10000);
  if (!flush_sessions_index()) return state.SkipWithError("index not written");
  static StoredSessionsHome large_home(30000);
  struct Timed {
    explicit Timed(const StoredSessionsHome& home) : program(home) {}
    ProgramOverHome program;
    std::unique_ptr<ostrel::bench::LoopbackAnswerFloor> floor;
    std::unique_ptr<ostrel::test::BridgeClient> floor_client;
    std::vector<double> ms;
    std::vector<double> floor_ms;
  };
  Timed small(small_home);
  Timed large(large_home);
  const std::string call = R"({"id":1,"cmd":"list_chat_sessions","args":{}})";
  for (Timed* timed : {&small, &large}) {
    if (!timed->program.ready) return state.SkipWithError("list failed");
    timed->program.client.send_text(call);
    auto answer = ostrel::bench::next_answer_frame(timed->program.client);
    if (!answer || !answer->starts_with(R"({"id":1,"ok":true,"value":[)")) return state.SkipWithError("no listing");
    timed->floor = std::make_unique<ostrel::bench::LoopbackAnswerFloor>(*answer);
    timed->floor_client = std::make_unique<ostrel::test::BridgeClient>(timed->floor->port());
  }
  StoredChatSession chat = small_chat(2345);
  std::uint64_t updated = chat.created_at + 1000;
  auto list = [&](Timed& timed) {
    if (after_save) {
      chat.updated_at = ++updated;
      const ostrel::infra::OrderedJson session = stored_chat_session_to_json(chat);
      if (!timed.program.client.call("save_chat_session", {{"request", {{"session", session}}}}, std::chrono::seconds(60)).ok)
        state.SkipWithError("save failed");
    }
    timed.ms.push_back(ostrel::bench::round_trip_us(timed.program.client, call) / 1000);
  };
  auto floor = [&](Timed& timed) { timed.floor_ms.push_back(ostrel::bench::round_trip_us(*timed.floor_client, call) / 1000); };
  std::size_t turn = 0;
  for (auto _ : state) {
    const std::array<std::function<void()>, 4> steps{[&] { list(small); }, [&] { floor(small); },
                                                     [&] { list(large); }, [&] { floor(large); }};
    for (std::size_t i = 0; i < steps.size(); ++i) steps[(turn + i) % steps.size()]();
    ++turn;
  }
  const double small_p50 = ostrel::bench::median(small.ms);
  const double large_p50 = ostrel::bench::median(large.ms);
  const double small_floor = ostrel::bench::median(small.floor_ms);
  const double large_floor = ostrel::bench::median(large.floor_ms);
  state.counters["p50_10k_ms"] = small_p50;
  state.counters["p50_30k_ms"] = large_p50;
  state.counters["floor_10k_ms"] = small_floor;
  state.counters["floor_30k_ms"] = large_floor;
  state.counters["growth"] = large_p50 / small_p50;
  state.counters["floor_growth"] = large_floor / small_floor;
}
BENCHMARK(BM_ListingGrowthOverBridge)
    ->ArgName("after_save")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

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
  StoredChatSession chat = small_chat(1234);
  std::uint64_t updated = chat.created_at + 1000;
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

// What a start pays once to hold the index: reading and parsing the file.
void BM_ReadSessionsIndexFile(benchmark::State& state) {
  home_with(static_cast<int>(state.range(0)));
  if (auto flushed = flush_sessions_index(); !flushed) state.SkipWithError("index not written");
  auto path = sessions_index_path().value();
  for (auto _ : state) {
    auto text = ostrel::infra::read_file_to_string(path);
    auto entries = text ? parse_sessions_index(*text) : std::unexpected(text.error());
    if (!entries || entries->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("unexpected index");
  }
}
BENCHMARK(BM_ReadSessionsIndexFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReconcileChatSessions2000(benchmark::State& state) {
  StoredSessionsHome home(2000);
  for (auto _ : state) {
    auto entries = reconcile_chat_sessions_impl();
    if (!entries || entries->size() != 2000) state.SkipWithError("unexpected reconcile");
  }
}
BENCHMARK(BM_ReconcileChatSessions2000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReconcileChatSessions)->Arg(3000)->Unit(benchmark::kMillisecond);

// `reconcile_chat_sessions` of 3,000 stored sessions from the real program,
// from the call sent to the whole answer frame read (not parsed). Counters in
// ms: p50, and the in-process reconcile's p50 in the same run, beside it.
void BM_ReconcileChatSessionsOverBridge(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ProgramOverHome program(count);
  if (!program.ready) return state.SkipWithError("list failed");
  ostrel::test::BridgeClient& client = program.client;
  const std::string call = R"({"id":1,"cmd":"reconcile_chat_sessions","args":{}})";
  client.send_text(call);
  auto answer = ostrel::bench::next_answer_frame(client);
  if (!answer || !answer->starts_with(R"({"id":1,"ok":true,"value":[)")) return state.SkipWithError("no reconcile");
  std::vector<double> ms;
  std::vector<double> in_process_ms;
  for (auto _ : state) {
    ms.push_back(ostrel::bench::round_trip_us(client, call) / 1000);
    auto start = std::chrono::steady_clock::now();
    auto entries = reconcile_chat_sessions_impl();
    in_process_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!entries || entries->size() != static_cast<std::size_t>(count)) state.SkipWithError("unexpected reconcile");
  }
  state.counters["p50_ms"] = ostrel::bench::median(ms);
  state.counters["in_process_p50_ms"] = ostrel::bench::median(in_process_ms);
  state.counters["answer_bytes"] = static_cast<double>(answer->size());
}
BENCHMARK(BM_ReconcileChatSessionsOverBridge)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// The floor of a reconcile: every stored chat of the same home read once.
void BM_ReadStoredChatFilesOnce(benchmark::State& state) {
  home_with(static_cast<int>(state.range(0)));
  fs::path sessions = *ostrel::infra::sessions_dir();
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& folder : fs::directory_iterator(sessions)) {
      if (!folder.is_directory()) continue;
      if (ostrel::infra::read_file_bytes(folder.path() / kChatSessionFileName)) ++read;
    }
    if (read != static_cast<std::size_t>(state.range(0))) state.SkipWithError("unexpected files");
  }
}
BENCHMARK(BM_ReadStoredChatFilesOnce)->Arg(3000)->Unit(benchmark::kMillisecond);

// The real program over the 10,000 sessions: connection A runs a reconcile
// while connection B repeats one call (0: get_chat_session, 1: a small
// save_chat_session, 2: list_chat_sessions) until A has its answer. Counters:
// B's latency while the reconcile ran (p50, p99, max, in ms) and the reconcile's
// own time.
void BM_CallOnAnotherConnectionDuringReconcile(benchmark::State& state) {
  StoredSessionsHome& home = home_with(10000);
  if (auto flushed = flush_sessions_index(); !flushed) state.SkipWithError("index not written");
  ostrel::test::HeadlessApp app(ostrel::test::HeadlessApp::Options{.home = home.root()});
  ostrel::test::BridgeClient reconciler(app.port());
  reconciler.send_token(app.token());
  ostrel::test::BridgeClient caller(app.port());
  caller.send_token(app.token());
  // The program reads the index in the background at start: wait for it.
  if (!caller.call("list_chat_sessions", ostrel::infra::OrderedJson::object(), std::chrono::minutes(2)).ok) {
    state.SkipWithError("list failed");
  }

  ostrel::infra::OrderedJson session{{"id", "session-77"},
                                     {"title", "Conversation 77"},
                                     {"createdAt", 1700000000077},
                                     {"updatedAt", 1700000001077},
                                     {"messages", ostrel::infra::OrderedJson::array({{{"role", "user"}, {"content", "hi"}}})}};
  std::uint64_t updated = 1700000001077;
  auto call = [&] {
    switch (state.range(0)) {
      case 0: return caller.call("get_chat_session", {{"sessionId", "session-4321"}});
      case 1:
        session["updatedAt"] = ++updated;
        return caller.call("save_chat_session", {{"request", {{"session", session}}}});
      default: return caller.call("list_chat_sessions");
    }
  };

  std::vector<double> latency_ms;
  std::vector<double> reconcile_ms;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    std::thread reconcile([&] {
      auto start = std::chrono::steady_clock::now();
      auto answer = reconciler.call("reconcile_chat_sessions", ostrel::infra::OrderedJson::object(),
                                    std::chrono::minutes(2));
      reconcile_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!answer.ok) state.SkipWithError("reconcile failed");
      done = true;
    });
    while (!done) {
      auto start = std::chrono::steady_clock::now();
      if (!call().ok) state.SkipWithError("call failed");
      if (!done) {
        latency_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
    reconcile.join();
  }
  std::sort(latency_ms.begin(), latency_ms.end());
  std::sort(reconcile_ms.begin(), reconcile_ms.end());
  if (!latency_ms.empty()) {
    state.counters["calls"] = static_cast<double>(latency_ms.size());
    state.counters["p50_ms"] = latency_ms[latency_ms.size() / 2];
    state.counters["p99_ms"] = latency_ms[latency_ms.size() * 99 / 100];
    state.counters["max_ms"] = latency_ms.back();
  }
  if (!reconcile_ms.empty()) state.counters["reconcile_ms"] = reconcile_ms[reconcile_ms.size() / 2];
}
BENCHMARK(BM_CallOnAnotherConnectionDuringReconcile)
    ->ArgName("call")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
