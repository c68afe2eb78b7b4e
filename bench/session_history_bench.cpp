// What a long-time user pays: the real program started over a home holding
// 10,000 stored chats and their index, and its reconciles as the history
// grows, each beside its anchor in the same run.
//
// BM_StartOverLongHistory: a home of 10,000 stored chats (the index and the
// chats written more than a second before the program starts, as in a user's
// home, so what it reads of them may be kept) against an empty home, started
// alternately, each started once before the timed rounds. Per round and home:
// the time from the spawn to the answer of a `list_chat_sessions` sent as soon
// as the bridge address is printed (the first listing) and the resident
// memory a second after it (`listed_idle`: the interface lists at its start),
// then in a second start to the answer of `get_log_profile` (the first
// answer), and the resident memory a second after it (idle); beside them a
// plain read and DOM parse of the same index file in this process. Counters
// in ms and MiB, medians of the rounds. Goals: the first listing at most 2.5x
// the empty home's, the memory a second after it (the start as the interface
// makes it) at most 3.5 MiB above the empty home's, the first answer as the
// empty home's.
//
// BM_ReconcileAgainstStatFloor/N: `reconcile_chat_sessions` over the bridge
// with N stored chats, once the program has reconciled them before (the usage
// summaries it writes for sessions without one are in place and older than a
// second), beside its stat floor in the same loop: one listing of the sessions
// folder and the three stats a reconcile must make per session (the stored
// chat, the usage events, the usage summary). `first_ms` is the first
// reconcile of a fresh start (nothing read yet), beside `read_floor_ms`: every
// stored chat and usage summary read once. Goal: within 3x the stat floor at
// every size.
//
// Memory, a later round (main's build and this one one after the other,
// load 2-14, no taskset): a second after the first listing +4.18-4.29 MiB ->
// +3.53-3.81; idle without a listing +2.30-2.41 -> +1.93-2.12. The listing
// had left a hash node per id and the text's growth in the allocator; the
// index read whole stayed resident until the allocator purged it. What is
// left is the entries (184 bytes each, 88 of them the room of a usage
// summary these chats lack), their titles, and the listing's text.
// The round after (main's build and this one alternately, 15 shared cores):
// with the usage summary in a block of its own (104 bytes an entry) and the
// index writer letting go of its copy of the listing once the file is
// current, a second after the first listing +3.58 -> +3.06 (load 1-3),
// +3.11 at load 8; a second after one save (`saved_idle`) +11.41 -> +3.86
// (+3.96 at load 8): the writer had kept a second copy of the listing.
//
//   taskset -c 1-4 build/bench/session_history_bench
//   OSTREL_EXECUTABLE=<another build's ostrel> measures that program.
//
// Before -> after, the main build's program and this one alternated, 4
// pinned cores of 15 shared ones (load 2-34), medians of 8 rounds; the
// empty home's figures are each run's anchor. First listing over the empty
// home's: 3.1-6.5x (72-102 ms against 11-24) -> 1.6-2.45x (25-41 ms against
// 14-21; the last three runs, sorting the read index only when out of order,
// 2.0, 1.7 and 2.25, the last at load 2-4 beside main's 6.5x). Idle memory above the empty home's (17.6-17.8 MiB): +7.5-7.6 MiB
// -> +2.2-2.6; a second after the first listing +14.2-14.4 -> +4.2-4.3. The
// first answer: 21-30 ms against 12-18 -> 14-19 against 12-20 (within the
// rounds' noise, above the empty home's in some runs and below in others). Before, the index was parsed into a JSON value and then
// read entry by entry (20 ms of CPU and 5 MB left to the allocator at
// 10,000), every listing entry was written through a JSON value of its own
// and kept with a copy of its entry and its text (10 ms, 5 MB), and the
// start listed the sessions folder for leftover trash folders on the main
// thread before the first answer (5-6 ms at 10,000). Now the index's written
// form is read in place (4.4 ms), entries are written straight into the
// listing, which keeps its text and one length per entry (3 ms), and the
// trash waits 2 s on the index loader's thread.
//
// The reconcile over its stat floor at 1,000 / 3,000 / 10,000, same runs:
// main 1.66 / 1.66 / 1.90 (load 5-7) and 1.66 / 1.55 / 2.03 (load 17-19,
// a sanitizer build beside it) and 1.46 / 1.80 / 1.92 (load 3-6); this
// build 1.57 / 1.80 / 1.62, 1.47 / 1.62 / 2.43 and 1.44 / 1.67 / 1.86. Within 3x at every size in every run; per session 13-16 us
// against a floor of 8-10, the floor itself growing from 1,000 to 10,000.
// The first reconcile of a start (nothing read yet) 2.2-3.4x its read floor
// in both builds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "loopback_floor.hpp"
#include "program_start.hpp"
#include "runtime/session_index.hpp"
#include "stored_sessions_home.hpp"
#include "support/bridge_client.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::bench::Clock;
using ostrel::bench::elapsed_ms;
using ostrel::bench::median;
using ostrel::bench::StoredSessionsHome;

// Waits until what is read of `file` may be kept, as of a file written long ago.
void wait_until_keepable(const fs::path& file) {
  for (auto version = ostrel::infra::file_version_at(file); version && !ostrel::infra::may_keep_reading_of(*version);)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string call_frame(const std::string& command, const std::string& args) {
  return R"({"id":1,"cmd":")" + command + R"(","args":)" + args + "}";
}

// A save of one conversation, the same in every round: a home's first round
// adds it, the later ones save it again.
const std::string saved_chat_args =
    R"({"request":{"session":{"id":"bench-saved","title":"Saved","createdAt":1800000000000,)"
    R"("updatedAt":1800000000000,"messages":[{"role":"user","content":"hello"}]}}})";

// A program started over `home` and spoken to on one connection.
struct Program {
  Program(const fs::path& home) : token(ostrel::infra::sha256_hex(ostrel::infra::random_bytes(16))) {
    started_at = Clock::now();
    auto program = ostrel::bench::start_program(home, token);
    if (!program) throw std::runtime_error("ostrel did not report its bridge address");
    started = std::move(*program);
    client = std::make_unique<ostrel::test::BridgeClient>(started.port);
    client->send_token(token);
  }
  // Ends it as a user's exit does, so the next start finds a settled home.
  ~Program() {
    ::kill(started.child->pid(), SIGTERM);
    if (!started.child->wait(std::chrono::seconds(10))) started.child->kill();
  }

  // The answer frame of `command`, unparsed; throws when none comes.
  std::string answer(const std::string& command, const std::string& args = "{}") {
    client->send_text(call_frame(command, args));
    auto frame = ostrel::bench::next_answer_frame(*client);
    if (!frame || !frame->starts_with(R"({"id":1,"ok":true)")) throw std::runtime_error(command + " failed");
    return *frame;
  }

  std::string token;
  Clock::time_point started_at;
  ostrel::bench::StartedProgram started;
  std::unique_ptr<ostrel::test::BridgeClient> client;
};

struct StartReadings {
  std::vector<double> listing_ms;
  std::vector<double> first_answer_ms;
  std::vector<double> idle_mib;
  std::vector<double> listed_idle_mib;
  std::vector<double> saved_idle_mib;
};

// One round of a home: the first listing of one start and the memory a
// second after it (the interface lists at its start), then a second after a
// save; the first answer and the idle memory of another start.
void read_starts(const fs::path& home, StartReadings& readings) {
  {
    Program program(home);
    program.answer("list_chat_sessions");
    readings.listing_ms.push_back(elapsed_ms(program.started_at));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    readings.listed_idle_mib.push_back(ostrel::bench::resident_mib(program.started.child->pid()));
    program.answer("save_chat_session", saved_chat_args);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    readings.saved_idle_mib.push_back(ostrel::bench::resident_mib(program.started.child->pid()));
  }
  // The index the save changed is read by the next start as one written long ago.
  wait_until_keepable(home / "Documents" / "Ostrel" / "sessions" / ostrel::runtime::kSessionsIndexFileName);
  Program program(home);
  program.answer("get_log_profile");
  readings.first_answer_ms.push_back(elapsed_ms(program.started_at));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  readings.idle_mib.push_back(ostrel::bench::resident_mib(program.started.child->pid()));
}

void BM_StartOverLongHistory(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  StoredSessionsHome history(sessions);
  if (!ostrel::runtime::flush_sessions_index()) return state.SkipWithError("index not written");
  const fs::path empty = ostrel::test::make_temp_dir("ostrel-bench-");
  // Each home's first start makes its folder tree and deferred start-up
  // files; the timed starts are a returning user's.
  for (const fs::path& home : {empty, history.root()}) {
    Program program(home);
    program.answer("list_chat_sessions");
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  wait_until_keepable(history.index_path());

  StartReadings over_empty, over_history;
  std::vector<double> parse_ms;
  bool history_first = false;
  for (auto _ : state) {
    if (history_first) read_starts(history.root(), over_history);
    read_starts(empty, over_empty);
    if (!history_first) read_starts(history.root(), over_history);
    history_first = !history_first;
    auto start = Clock::now();
    auto bytes = ostrel::infra::read_file_bytes(history.index_path());
    auto parsed = bytes ? ostrel::infra::parse_json_text(*bytes) : std::unexpected(std::string("unread"));
    // The sessions and the one each round saves.
    if (!parsed || parsed->size() != static_cast<std::size_t>(sessions) + 1) return state.SkipWithError("index unread");
    parse_ms.push_back(elapsed_ms(start));
  }
  std::error_code ec;
  fs::remove_all(empty, ec);
  state.counters["listing_empty_ms"] = median(over_empty.listing_ms);
  state.counters["listing_history_ms"] = median(over_history.listing_ms);
  state.counters["listing_ratio"] = median(over_history.listing_ms) / median(over_empty.listing_ms);
  state.counters["plain_parse_ms"] = median(parse_ms);
  state.counters["first_empty_ms"] = median(over_empty.first_answer_ms);
  state.counters["first_history_ms"] = median(over_history.first_answer_ms);
  state.counters["idle_empty_mib"] = median(over_empty.idle_mib);
  state.counters["idle_history_mib"] = median(over_history.idle_mib);
  state.counters["idle_above_mib"] = median(over_history.idle_mib) - median(over_empty.idle_mib);
  state.counters["listed_idle_above_mib"] = median(over_history.listed_idle_mib) - median(over_empty.listed_idle_mib);
  state.counters["saved_idle_above_mib"] = median(over_history.saved_idle_mib) - median(over_empty.saved_idle_mib);
}
BENCHMARK(BM_StartOverLongHistory)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The session folders of the sessions folder, once listed.
std::vector<fs::path> session_folders(const fs::path& sessions) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(sessions))
    if (entry.is_directory()) folders.push_back(entry.path());
  return folders;
}

// What a reconcile cannot do without: one listing, three stats a session.
double stat_floor_ms(const fs::path& sessions) {
  auto start = Clock::now();
  std::size_t found = 0;
  struct stat info {};
  for (const auto& folder : session_folders(sessions)) {
    for (std::string_view name : {ostrel::runtime::kChatSessionFileName, ostrel::llm::session_usage_events_file,
                                  ostrel::llm::session_usage_summary_file}) {
      if (::stat((folder / name).c_str(), &info) == 0) ++found;
    }
  }
  benchmark::DoNotOptimize(found);
  return elapsed_ms(start);
}

// What a first reconcile cannot do without: every stored chat and usage summary read once.
double read_floor_ms(const fs::path& sessions) {
  auto start = Clock::now();
  std::size_t bytes = 0;
  for (const auto& folder : session_folders(sessions)) {
    for (std::string_view name : {ostrel::runtime::kChatSessionFileName, ostrel::llm::session_usage_summary_file}) {
      if (auto read = ostrel::infra::read_file_bytes(folder / name)) bytes += read->size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  return elapsed_ms(start);
}

void BM_ReconcileAgainstStatFloor(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  StoredSessionsHome home(sessions);
  if (!ostrel::runtime::flush_sessions_index()) return state.SkipWithError("index not written");
  const fs::path folder = home.index_path().parent_path();
  {
    // The first reconcile ever writes a usage summary for every session.
    Program program(home.root());
    program.answer("reconcile_chat_sessions");
  }
  for (const auto& session : session_folders(folder)) {
    wait_until_keepable(session / ostrel::llm::session_usage_summary_file);
  }
  wait_until_keepable(home.index_path());

  Program program(home.root());
  auto start = Clock::now();
  program.answer("reconcile_chat_sessions");
  const double first_ms = elapsed_ms(start);
  const double read_floor = read_floor_ms(folder);
  std::vector<double> reconcile_ms, floor_ms;
  for (auto _ : state) {
    start = Clock::now();
    program.answer("reconcile_chat_sessions");
    reconcile_ms.push_back(elapsed_ms(start));
    floor_ms.push_back(stat_floor_ms(folder));
  }
  state.counters["p50_ms"] = median(reconcile_ms);
  state.counters["stat_floor_ms"] = median(floor_ms);
  state.counters["over_floor"] = median(reconcile_ms) / median(floor_ms);
  state.counters["first_ms"] = first_ms;
  state.counters["read_floor_ms"] = read_floor;
}
BENCHMARK(BM_ReconcileAgainstStatFloor)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime();

}  // namespace
