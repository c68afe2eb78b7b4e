// The session outputs index against its floors, in the same run.
//
// BM_BuildOutputsIndex: a home of N sessions with 50 files each in nested
// folders (a quarter under folders the walk skips) and a chat record naming
// 10 of them. Goal: build_outputs_index within 3x the floor: a plain
// recursive walk of the same folders (no filter, no metadata) plus reading
// each chat.session.json once. GNU `find <sessions> -type f` is timed beside
// them for reference.
//
// BM_SummaryFromMemory: an unforced summary answered from a fresh in-memory
// index of 100,000 entries. Goal: under 5 ms.
// BM_SummaryFromFile: an unforced summary answered from a fresh index file of
// the same entries. Goal: within 2x reading and parsing that file with
// parse_ordered_json_limited.
//
// Each iteration is one round that times every contender once, in turn; the
// counters are medians over the rounds.
//   OSTREL_BENCH_SESSIONS  sessions (default 2000)
//   OSTREL_BENCH_ROUNDS    rounds (default 5)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_index.hpp"
#include "runtime/session_outputs/outputs_cache.hpp"
#include "runtime/stored_chat_session.hpp"

// Times building the session outputs index and answering summaries from it, each beside a floor
// measured in the same rounds. BenchHome redirects the program's paths to a temporary folder,
// make_sessions fills it, and timed and run_program give durations in seconds that median
// condenses into the counters. Order matters: the two summary benchmarks ask for the version of
// the sessions index that make_sessions writes, so BM_BuildOutputsIndex is registered ahead of
// them and has to run first. The home and its files are shared by all three and last until exit.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrel::runtime;
using namespace ostrel::runtime::session_outputs;

// The fallback applies only when the variable is unset. Text with no leading number reads as 0.
long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

// Uses the steady clock, so a change of the system time cannot distort a duration. Anything the
// work throws passes through to the caller.
double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples stay in round order. The list must not be empty,
// which means at least one round has to run. An even count averages the middle pair: 4, 1, 3, 2
// gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The time covers starting the program, its run and its exit, so it includes process overhead that
// the in-process contenders do not pay.
double run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer into args, which must stay alive and unchanged until the spawn call. The
  // null added after them ends the list, as the spawn call requires.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is standard output. Sending it to /dev/null keeps thousands of listed paths out
  // of the benchmark report and leaves terminal speed out of the time.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A temporary home the program's paths point at, made once for the whole run.
struct BenchHome {
  fs::path root;
  fs::path sessions;
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-outputs-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern must be a writable string and holds
    // the real folder name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    ostrel::infra::capture_process_environment();
    ostrel::infra::set_environment_value("HOME", root.string());
    ostrel::infra::set_environment_value("XDG_DATA_HOME", (root / ".local" / "share").string());
    // This must be the folder the program derives from HOME: the fixtures are written here by
    // path, while build_outputs_index takes no folder and finds it by itself.
    sessions = root / "Documents" / "Ostrel" / "sessions";
    fs::create_directories(sessions);
  }
  ~BenchHome() {
    std::error_code ec;
    // The error_code form reports a failed removal through ec rather than throwing out of a
    // destructor.
    fs::remove_all(root, ec);
  }
};

// The home is created on the first call, which is also when HOME changes. Code that resolves the
// program's paths must run after that.
BenchHome& bench_home() {
  static BenchHome home;
  return home;
}

void make_sessions(long count) {
  const fs::path& sessions = bench_home().sessions;
  std::vector<SessionIndexEntry> entries;
  // Files are placed by position in this list: 0 to 3 take the walked files, 4 and 7 the skipped
  // ones. Reordering it would change the share of files the walk skips.
  const char* folders[] = {"", "outputs/documents", "outputs/presentations/job/final", "downloads", "scripts",
                           "notes/2024", "reports/q1/draft", "tool_results/tr1"};
  const char* extensions[] = {".pdf", ".docx", ".png", ".csv", ".md", ".json"};
  for (long s = 0; s < count; ++s) {
    std::string id = "session-" + std::to_string(s);
    fs::path folder = sessions / id;
    StoredChatSession chat;
    chat.id = id;
    chat.title = "Session " + std::to_string(s);
    // Each session gets a distinct time, one millisecond after the previous one.
    chat.updated_at = 1'700'000'000'000 + s;
    ostrel::infra::OrderedJson attachments = ostrel::infra::OrderedJson::array();
    for (int f = 0; f < 50; ++f) {
      // Files 0-11 of each session lie under skipped folders (a quarter).
      const char* sub = f < 12 ? folders[4 + (f % 2) * 3] : folders[f % 4 == 0 ? 0 : 1 + f % 3];
      // For f = 13, 13 % 4 is 1 and 13 % 3 is 1, so the file is
      // outputs/presentations/job/final/file13.docx. For f = 12 the subfolder is empty and the
      // file lies directly in the session folder.
      fs::path file = folder / sub / ("file" + std::to_string(f) + extensions[f % 6]);
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "x";
      if (f >= 12 && f < 22)
        attachments.push_back({{"pathOrUrl", file.string()}, {"origin", "export_result"}});
    }
    // The ten attachments are files 12 to 21, all outside the skipped folders, so the chat record
    // names files that the walk also meets.
    chat.messages = ostrel::infra::OrderedJson::array({{{"role", "assistant"}, {"attachments", attachments}}});
    if (!write_stored_chat_session(folder / kChatSessionFileName, chat)) throw std::runtime_error("write failed");
    entries.push_back(session_index_entry_from_chat(chat));
  }
  // The index is written once, after all the chats.
  if (!persist_sessions_index(entries)) throw std::runtime_error("index write failed");
}

void BM_BuildOutputsIndex(benchmark::State& state) {
  long count = env_number("OSTREL_BENCH_SESSIONS", 2000);
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 5);
  make_sessions(count);
  const fs::path& sessions = bench_home().sessions;
  std::vector<double> build, floor, find;
  std::size_t entries = 0;
  (void)build_outputs_index();  // warms the page cache and the folder map
  for (auto _ : state) {
    // The contenders alternate within a round, so a slow spell of the disk or machine tends to
    // affect all of them instead of one.
    for (long round = 0; round < rounds; ++round) {
      build.push_back(timed([&] {
        auto index = build_outputs_index();
        if (!index) throw std::runtime_error(index.error());
        entries = index->entries.size();
      }));
      floor.push_back(timed([&] {
        std::size_t seen = 0;
        for (auto it = fs::recursive_directory_iterator(sessions); it != fs::recursive_directory_iterator(); ++it) ++seen;
        for (const auto& folder : fs::directory_iterator(sessions)) {
          // Plain files can sit beside the session folders, such as the outputs index, and have no
          // chat record to read.
          if (!folder.is_directory()) continue;
          auto bytes = ostrel::infra::read_file_bytes(folder.path() / kChatSessionFileName);
          if (bytes) seen += bytes->size();
        }
        // Keeps the compiler from dropping the count as unused.
        benchmark::DoNotOptimize(seen);
      }));
      find.push_back(run_program({"find", sessions.string(), "-type", "f"}));
    }
    state.SetIterationTime(median(build));
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["build_ms"] = median(build) * 1000;
  state.counters["floor_ms"] = median(floor) * 1000;
  state.counters["find_ms"] = median(find) * 1000;
  state.counters["build/floor"] = median(build) / median(floor);
}

SessionOutputsIndex large_index(std::uint64_t mtime) {
  SessionOutputsIndex index;
  index.sessions_index_mtime = mtime;
  // Fifty entries share a session, so i = 99,999 falls in session-1999 and the entries span 2,000
  // sessions.
  for (int i = 0; i < 100'000; ++i)
    index.entries.push_back({"session-" + std::to_string(i / 50), "Session", "file.pdf",
                             "outputs/file" + std::to_string(i) + ".pdf",
                             "/home/u/Documents/Ostrel/sessions/s/outputs/file" + std::to_string(i) + ".pdf", 1234,
                             "pdf", 1'700'000'000'000u + i, "filesystem", std::nullopt});
  return index;
}

void BM_SummaryFromMemory(benchmark::State& state) {
  const auto now = current_session_index_version();
  if (!now) throw std::runtime_error("no sessions index");
  // The file time, version and build time are all set to current values so that the unforced load
  // below can accept the stored index as fresh.
  SessionOutputsIndex index = large_index(now->file_mtime_ms);
  index.sessions_index_version = now->version;
  index.built_at_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  store_cached_outputs(index);
  std::vector<double> summary;
  for (auto _ : state) {
    summary.push_back(timed([&] {
      auto loaded = load_outputs_summary_index_with_cache_state(false);
      benchmark::DoNotOptimize(summarize_outputs(*loaded).count);
    }));
    state.SetIterationTime(summary.back());
  }
  state.counters["summary_ms"] = median(summary) * 1000;
}

void BM_SummaryFromFile(benchmark::State& state) {
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 5);
  const auto now = current_session_index_version();
  if (!now || now->file_mtime_ms == 0) throw std::runtime_error("no sessions index");
  const std::uint64_t mtime = now->file_mtime_ms;
  if (!persist_outputs_index(large_index(mtime))) throw std::runtime_error("persist failed");
  fs::path file = bench_home().sessions / std::string(kOutputsIndexFileName);
  std::vector<double> summary, floor;
  for (auto _ : state) {
    for (long round = 0; round < rounds; ++round) {
      // Empties the in-memory cache before each round, outside the timed part. Otherwise later
      // rounds could be answered from memory and not from the file.
      reset_outputs_cache_for_tests();
      summary.push_back(timed([&] {
        auto loaded = load_outputs_summary_index_with_cache_state(false);
        benchmark::DoNotOptimize(summarize_outputs(*loaded).count);
      }));
      floor.push_back(timed([&] {
        auto bytes = ostrel::infra::read_file_bytes(file);
        auto parsed = ostrel::infra::parse_ordered_json_limited(*bytes);
        benchmark::DoNotOptimize(parsed->size());
      }));
    }
    state.SetIterationTime(median(summary));
  }
  state.counters["summary_ms"] = median(summary) * 1000;
  state.counters["floor_ms"] = median(floor) * 1000;
  state.counters["summary/floor"] = median(summary) / median(floor);
}

// Manual time makes the report use the medians passed to SetIterationTime, not the whole loop. One
// iteration is enough here because the rounds run inside it, whereas the memory benchmark takes
// one sample per iteration and so asks for 20.
BENCHMARK(BM_BuildOutputsIndex)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryFromMemory)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryFromFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
