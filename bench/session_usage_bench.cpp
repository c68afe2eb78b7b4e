// Session usage accounting at scale, each figure beside its floor on the same
// disk: recording one response into a session whose events file already holds
// 20,000 events (against one append plus one summary replace, and against
// folding the whole file again per event); loading a valid summary (against
// reading the two files' metadata and the small summary); and the stat
// tool's `last_n_days` range over 500 sessions of 2,000 events each (against
// reading and parsing every events file once).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "infra/clock.hpp"
#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"
#include "tools/stat/stat_usage.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr int large_session_events = 20000;
constexpr int range_sessions = 500;
constexpr int range_session_events = 2000;

// The lines of a session's events file: a payload and a response per step, stamped from `first_ms` on.
std::string events_text(int count, std::uint64_t first_ms) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const llm::UsageEventKey key{.session_id = "session",
                                 .request_id = "request-" + std::to_string(i / 20),
                                 .step = static_cast<std::uint32_t>(i % 20),
                                 .attempt = 1,
                                 .timestamp_ms = first_ms + static_cast<std::uint64_t>(i),
                                 .provider = "anthropic",
                                 .model = "claude-test"};
    if (i % 2 == 0) {
      text += llm::usage_event_line(llm::PayloadSentEvent{.session_id = key.session_id, .request_id = key.request_id,
                                                          .step = key.step, .attempt = 1,
                                                          .timestamp_ms = key.timestamp_ms, .provider = key.provider,
                                                          .model = key.model});
    } else {
      text += llm::usage_event_line(llm::ResponseCompletedEvent{
          .session_id = key.session_id, .request_id = key.request_id, .step = key.step, .attempt = 1,
          .timestamp_ms = key.timestamp_ms, .provider = key.provider, .model = key.model,
          .provider_input_tokens = 1200, .provider_output_tokens = 300, .provider_cache_read_input_tokens = 8000,
          .provider_cache_creation_input_tokens = 40, .provider_usage_observed = true});
    }
    text += '\n';
  }
  return text;
}

// A temporary home with one large session and `range_sessions` indexed sessions.
class UsageHome {
 public:
  UsageHome() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-usage-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    infra::set_environment_value("HOME", root_.string());
    infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
    const fs::path sessions = *infra::sessions_dir();
    const std::uint64_t now = infra::now_unix_millis();
    large_ = sessions / "large";
    fs::create_directories(large_);
    write(large_ / llm::session_usage_events_file, events_text(large_session_events, now - 3'600'000));
    for (int i = 0; i < range_sessions; ++i) {
      runtime::StoredChatSession chat;
      chat.id = "session-" + std::to_string(i);
      chat.title = "Conversation";
      chat.created_at = 1700000000000 + static_cast<std::uint64_t>(i);
      chat.updated_at = chat.created_at + 1000;
      const fs::path folder = sessions / chat.id;
      fs::create_directories(folder);
      if (!runtime::write_stored_chat_session(folder / runtime::kChatSessionFileName, chat))
        throw std::runtime_error("write failed");
      // Two hours of events, within the last seven local days.
      write(folder / llm::session_usage_events_file, events_text(range_session_events, now - 7'200'000));
      folders_.push_back(folder);
    }
    if (!runtime::load_sessions_index_or_rebuild()) throw std::runtime_error("index failed");
  }
  ~UsageHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& large() const { return large_; }
  const std::vector<fs::path>& folders() const { return folders_; }

 private:
  static void write(const fs::path& path, const std::string& text) {
    if (!infra::write_file_atomic(path, text)) throw std::runtime_error("write failed");
  }
  fs::path root_;
  fs::path large_;
  std::vector<fs::path> folders_;
};

UsageHome& home() {
  static UsageHome instance;
  return instance;
}

const llm::UsageEventKey recorded_key{.session_id = "large", .request_id = "bench", .step = 1, .attempt = 1,
                                      .timestamp_ms = 0, .provider = "anthropic", .model = "claude-test"};
const llm::ProviderUsage recorded_usage{.input_tokens = 1200, .output_tokens = 300, .usage_observed = true};

void BM_RecordResponseInto20000Events(benchmark::State& state) {
  const fs::path& folder = home().large();
  // The first record of a process folds the file once; every later one folds in its own line.
  if (!llm::record_response_completed(folder, recorded_key, recorded_usage)) state.SkipWithError("record failed");
  for (auto _ : state) {
    auto summary = llm::record_response_completed(folder, recorded_key, recorded_usage);
    if (!summary) state.SkipWithError(summary.error().c_str());
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_RecordResponseInto20000Events)->Unit(benchmark::kMicrosecond);

// Floor: the same append and the same summary replace, with no fold at all.
void BM_RecordFloorAppendAndReplace(benchmark::State& state) {
  const fs::path& folder = home().large();
  auto summary = llm::load_usage_summary(folder);
  const llm::SessionUsageEvent event = llm::ResponseCompletedEvent{.session_id = "large", .request_id = "bench",
                                                                   .provider = "anthropic", .model = "claude-test"};
  for (auto _ : state) {
    if (!llm::append_usage_event(folder, event) || !llm::write_usage_summary(folder, *summary))
      state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_RecordFloorAppendAndReplace)->Unit(benchmark::kMicrosecond);

// What a record costs when it folds the whole file again.
void BM_RebuildFrom20000Events(benchmark::State& state) {
  const fs::path& folder = home().large();
  for (auto _ : state) {
    auto summary = llm::rebuild_usage_summary(folder);
    if (!summary) state.SkipWithError(summary.error().c_str());
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_RebuildFrom20000Events)->Unit(benchmark::kMillisecond);

void BM_LoadValidSummary(benchmark::State& state) {
  const fs::path& folder = home().large();
  if (!llm::rebuild_usage_summary(folder)) state.SkipWithError("rebuild failed");
  for (auto _ : state) {
    auto summary = llm::load_usage_summary(folder);
    if (!summary) state.SkipWithError(summary.error().c_str());
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_LoadValidSummary)->Unit(benchmark::kMicrosecond);

// Floor: the metadata of both files and the summary's bytes.
void BM_LoadSummaryFloor(benchmark::State& state) {
  const fs::path& folder = home().large();
  const fs::path events = folder / llm::session_usage_events_file;
  const fs::path summary = folder / llm::session_usage_summary_file;
  for (auto _ : state) {
    struct stat info {};
    ::stat(events.c_str(), &info);
    ::stat(summary.c_str(), &info);
    auto bytes = infra::read_file_bytes(summary);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_LoadSummaryFloor)->Unit(benchmark::kMicrosecond);

void BM_StatRangeLast7Days500Sessions(benchmark::State& state) {
  home();
  const infra::Json input = {{"action", "usage"}, {"scope", "range"}, {"preset", "last_n_days"}, {"days", 7}};
  for (auto _ : state) {
    auto answer = tools::stat_usage_for_input("session-0", input);
    if (!answer) state.SkipWithError(answer.error().c_str());
    else if ((*answer)["sessions"] != range_sessions) state.SkipWithError("a session was not counted");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_StatRangeLast7Days500Sessions)->Unit(benchmark::kMillisecond)->MinTime(3);

// Floor: every events file read once and each line parsed as JSON.
void BM_StatRangeFloorReadAndParse(benchmark::State& state) {
  const auto& folders = home().folders();
  for (auto _ : state) {
    std::size_t parsed = 0;
    for (const auto& folder : folders) {
      auto text = infra::read_file_bytes(folder / llm::session_usage_events_file);
      if (!text) state.SkipWithError("read failed");
      const std::string_view all = *text;
      for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        auto line = infra::json_parse(all.substr(start, end - start));
        parsed += line ? 1 : 0;
        start = end + 1;
      }
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_StatRangeFloorReadAndParse)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
