// Memory of the headless core over a long run: the built `ostrel --headless`
// driven over its bridge for many chat turns in several sessions, its chat
// role played by the out-of-process model double (`ostrel_llm_double`), so
// the core's resident memory holds nothing of the double. VmRSS (and its
// anonymous and file-backed parts) is read from /proc/<pid>/status beside the
// turn count: after the first 50 turns, every `row_every` turns, and once
// the last turn has ended and the background work is over.
//
// A run: `sessions` sessions, `parallel` of them at a time (their turns run
// side by side, on the core's chat worker threads), `turns` turns each. Every
// turn sends the session's whole conversation (as the interface does), waits
// for its "chat:done" and saves the session; every fourth turn the model
// writes a note with the files tool and reads it back before it answers. A
// finished turn's side requests (the progress curator) get a plain answer.
// Once its turns are done every other session is deleted, the rest stay.
//
// Counters: rss_after_50_mib, rss_final_mib and ratio (final over after-50);
// anon_* the same for the anonymous part; round_p50_ms the median time from a
// round's first start_chat to its last ending (its turns run side by side). Variables MALLOC_* and
// GLIBC_TUNABLES of this process are handed to the core, for trying the
// allocator's settings without a rebuild; LONG_RUN_PROGRAM runs another
// build's executable (an older tree's, side by side) in place of this tree's.
//
// Figures, 3,000 turns (BM_LongRunMemory/12/250), RelWithDebInfo on 15
// shared cores, the main build's executable and this one run side by side
// (LONG_RUN_PROGRAM), MiB after 50 turns -> turn 1,500 -> the end:
//   load 1.9-3.7: before 30.5 -> 43.3 -> 47.0 (1.54); after 31.7 -> 36.5 ->
//     35.8 (1.13); round p50 26.5 ms before, 25.7 after.
//   load 14-16: before 31.1 -> 42.9 -> 47.6 (1.53, RssAnon 6.3 -> 22.9);
//     after 31.7 -> 36.3 -> 36.5 (1.15, RssAnon 6.4 -> 11.2); round p50 33.2
//     ms before, 32.3 after.
// The cause: the allocator, not the live data. At the end of a run on
// glibc's malloc the live heap was 3.7 MiB (malloc_info, tops included) in
// 13 arenas holding 13.9 MiB resident (smaps): each thread a turn starts
// takes one of them, and every block a turn keeps (the session's handles and
// state, made among the turn's passing allocations) holds the page around
// it, so resident memory grew about sixteen times as fast as the live heap.
// The live heap itself (heaptrack, its low point after turn 15 s against the
// end) grew 1.70 MiB over 3,000 turns, 0.59 once two holders were bounded:
// the registry of folders holding temporaries (one entry per tool result
// folder) and the last-write memo of every session (a copy of its durable
// state each). What is left is the handles of the sessions that stay.
// Measured on the same build with only the allocator changed (LD_PRELOAD):
// glibc 1.32 (+2.3 MiB from turn 1,500), glibc with MALLOC_ARENA_MAX=2 1.22
// at 1.4x the round time, jemalloc with its 60 default arenas 1.18-1.23,
// jemalloc with one arena and a purge after each turn 1.14 (+0.2) at the
// same round time: that is the program's setting (src/infra/heap_memory.cpp).
// jemalloc costs 1.6 MiB at start (startup_first_call_bench: 17.9 -> 19.5
// MiB idle). The start over 10,000 stored chats a second after the
// interface's first listing (session_history_bench, listed_idle_above_mib):
// +4.18-4.29 MiB before, +3.53-3.81 after (load 2-14), +3.06-3.11 once the
// index writer let go of its copy of the listing (load 1-8).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "infra/process/process.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/test_paths.hpp"

extern char** environ;

namespace {

using ostrel::infra::OrderedJson;
using namespace std::chrono_literals;

// The out-of-process model double: its address, and its control lines.
class ModelDoubleProcess {
 public:
  ModelDoubleProcess() {
    ostrel::infra::ProcessSpec spec;
    spec.program = (ostrel::test::build_dir() / "ostrel_llm_double").string();
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.die_with_parent = true;
    ostrel::infra::ChildOutputHandlers handlers;
    // Request lines carry whole conversations: only the address and the
    // control acknowledgements are kept.
    handlers.on_stdout = [this](std::string_view chunk) {
      std::lock_guard lock(mutex_);
      partial_.append(chunk);
      for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        std::string_view line(partial_.data(), end);
        if (line.starts_with("llm double listening on ")) base_url_ = line.substr(24);
        else if (line.starts_with("control ")) {
          ++acknowledged_;
          if (!line.ends_with(" ok")) failure_ = std::string(line);
        }
        partial_.erase(0, end + 1);
      }
      changed_.notify_all();
    };
    auto child = ostrel::infra::ChildProcess::spawn(spec, std::move(handlers));
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 30s, [&] { return !base_url_.empty(); }))
      throw std::runtime_error("the model double printed no address");
  }

  std::string base_url() const {
    std::lock_guard lock(mutex_);
    return base_url_;
  }

  // Queues a script of answers; returns once the double took it.
  void enqueue(const OrderedJson& script) {
    auto sent = child_->write_stdin("enqueue " + script.dump() + "\n");
    if (!sent) throw std::runtime_error(sent.error());
    std::unique_lock lock(mutex_);
    const std::size_t wanted = ++sent_;
    if (!changed_.wait_for(lock, 30s, [&] { return acknowledged_ >= wanted; }))
      throw std::runtime_error("the model double did not acknowledge a script");
    if (!failure_.empty()) throw std::runtime_error("the model double refused a script: " + failure_);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string partial_;
  std::string base_url_;
  std::string failure_;
  std::size_t sent_ = 0;
  std::size_t acknowledged_ = 0;
  std::optional<ostrel::infra::ChildProcess> child_;
};

struct ProcessMemory {
  double rss_mib = 0;
  double anon_mib = 0;
  double file_mib = 0;
  double hwm_mib = 0;
  long threads = 0;
};

ProcessMemory read_memory(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  ProcessMemory memory;
  std::string line;
  auto kib = [](const std::string& text) { return std::strtod(text.c_str() + text.find(':') + 1, nullptr) / 1024.0; };
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) memory.rss_mib = kib(line);
    else if (line.starts_with("RssAnon:")) memory.anon_mib = kib(line);
    else if (line.starts_with("RssFile:")) memory.file_mib = kib(line);
    else if (line.starts_with("VmHWM:")) memory.hwm_mib = kib(line);
    else if (line.starts_with("Threads:")) memory.threads = std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return memory;
}

std::map<std::string, std::string> core_environment(const std::string& model_url) {
  std::map<std::string, std::string> env{{"OSTREL_REGION_US_TESSMAR_DOMAIN", model_url},
                                         {"LLM_API_KEY", "test-key"},
                                         {"LLM_CHAT_PROVIDER", "openai"},
                                         {"LLM_CHAT_MODEL", "gpt-test"}};
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    auto name = text.substr(0, equals);
    if (name.starts_with("MALLOC_") || name == "GLIBC_TUNABLES")
      env[std::string(name)] = std::string(text.substr(equals + 1));
  }
  return env;
}

// An answer of a few paragraphs, different for every turn.
std::string answer_text(const std::string& session, int turn) {
  std::string text = fmt::format("## Findings of {} turn {}\n\n", session, turn);
  for (int i = 0; i < 6; ++i)
    text += fmt::format("- measurement {} of run {} agrees with the earlier ones within {} %; the outlier is explained "
                        "by the oven warming up.\n",
                        i, turn, (turn + i) % 7);
  return text;
}

// What the model does for one turn, each answer served only to that
// session's streamed requests.
OrderedJson turn_script(const std::string& session, int turn) {
  const std::string marker = "[" + session + "]";
  OrderedJson script = OrderedJson::array();
  auto for_session = [&](OrderedJson answer) {
    answer["for_stream"] = true;
    answer["for_body_containing"] = marker;
    script.push_back(std::move(answer));
  };
  if (turn % 4 == 3) {
    const std::string note = fmt::format("@session/notes/turn-{}.md", turn);
    for_session({{"tool_calls",
                  {{{"id", fmt::format("w{}", turn)},
                    {"name", "files"},
                    {"arguments", {{"action", "write"}, {"path_ref", note}, {"content", answer_text(session, turn)}}}}}}});
    for_session({{"tool_calls",
                  {{{"id", fmt::format("r{}", turn)},
                    {"name", "files"},
                    {"arguments", {{"action", "read"}, {"path_ref", note}}}}}}});
  }
  for_session({{"text", answer_text(session, turn)}});
  // The progress curator's side request, not streamed (a stale revision: the
  // store reads it and keeps the mission as it was).
  script.push_back({{"for_stream", false},
                    {"json",
                     {{"id", "side"},
                      {"object", "chat.completion"},
                      {"choices",
                       {{{"index", 0},
                         {"finish_reason", "stop"},
                         {"message", {{"role", "assistant"}, {"content", R"({"status":"in_progress"})"}}}}}}}}});
  return script;
}

struct Session {
  std::string id;
  OrderedJson messages = OrderedJson::array();
  std::int64_t created_at = 0;
};

// Reads frames until every id in `waiting` saw its "chat:done" (or
// "chat:error"); every other frame is dropped.
std::map<std::string, std::string> wait_for_endings(ostrel::test::BridgeClient& client,
                                                    std::vector<std::string> waiting) {
  std::map<std::string, std::string> endings;
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!waiting.empty()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("a turn did not end in time");
    auto frame = client.read_frame(5s);
    if (!frame) continue;
    auto parsed = OrderedJson::parse(*frame, nullptr, false);
    if (!parsed.is_object()) continue;
    if (parsed.contains("id") && parsed.value("ok", true) == false)
      throw std::runtime_error("a call failed: " + *frame);
    const std::string event = parsed.value("event", "");
    if (event != "chat:done" && event != "chat:error") continue;
    const auto& payload = parsed["payload"];
    const std::string request = payload.value("request_id", "");
    auto at = std::find(waiting.begin(), waiting.end(), request);
    if (at == waiting.end()) continue;
    waiting.erase(at);
    endings[request] =
        event == "chat:done" ? payload.value("content", "") : "error: " + payload.value("error", "");
  }
  return endings;
}

// A call whose answer is read among other frames (events are dropped).
OrderedJson call(ostrel::test::BridgeClient& client, const std::string& command, const OrderedJson& args) {
  auto id = client.send_call(command, args);
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(command + " got no answer");
    auto frame = client.read_frame(5s);
    if (!frame) continue;
    auto parsed = OrderedJson::parse(*frame, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("id") || parsed["id"] != id) continue;
    if (!parsed.value("ok", false)) throw std::runtime_error(command + " failed: " + *frame);
    return parsed.value("value", OrderedJson());
  }
}

void wait_until_idle(ostrel::test::BridgeClient& client) {
  for (int i = 0; i < 2000; ++i) {
    if (call(client, "get_running_requests", OrderedJson::object()).empty()) return;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("requests still running");
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

static void BM_LongRunMemory(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const int turns = static_cast<int>(state.range(1));
  const int parallel = static_cast<int>(state.range(2));
  const int row_every = static_cast<int>(state.range(3));
  for (auto _ : state) {
    ModelDoubleProcess model;
    const char* program = std::getenv("LONG_RUN_PROGRAM");
    ostrel::test::HeadlessApp app(
        {.extra_env = core_environment(model.base_url()), .program = program ? program : std::filesystem::path()});
    auto client = ostrel::test::connect(app);
    const pid_t pid = app.pid();
    const ProcessMemory start = read_memory(pid);
    fmt::print("{:>6} {:>9} {:>9} {:>9} {:>8}\n", "turns", "rss_mib", "anon_mib", "file_mib", "threads");
    auto row = [&](int done, const ProcessMemory& m) {
      fmt::print("{:>6} {:>9.1f} {:>9.1f} {:>9.1f} {:>8}\n", done, m.rss_mib, m.anon_mib, m.file_mib, m.threads);
      std::fflush(stdout);
    };
    row(0, start);
    std::optional<ProcessMemory> after_50;
    int done = 0;
    int failed = 0;
    std::vector<double> round_ms;  // from the first start_chat of a round to its last ending
    for (int first = 0; first < sessions; first += parallel) {
      std::vector<Session> open;
      for (int s = first; s < std::min(sessions, first + parallel); ++s)
        open.push_back({.id = fmt::format("long-run-{}", s), .created_at = now_ms()});
      for (int turn = 0; turn < turns; ++turn) {
        std::vector<std::string> requests;
        const auto round_started = ostrel::bench::Clock::now();
        for (auto& session : open) {
          model.enqueue(turn_script(session.id, turn));
          const std::string request = fmt::format("{}-t{}", session.id, turn);
          session.messages.push_back(
              {{"role", "user"},
               {"content", fmt::format("[{}] Question {}: what did run {} show, and what should we change?",
                                       session.id, turn, turn)}});
          call(*client, "start_chat",
               {{"request",
                 {{"request_id", request},
                  {"session_id", session.id},
                  {"permission_mode", "default_permissions"},
                  {"ui_language", "en"},
                  {"messages", session.messages}}}});
          requests.push_back(request);
        }
        auto endings = wait_for_endings(*client, requests);
        round_ms.push_back(ostrel::bench::elapsed_ms(round_started));
        for (const auto& [request, ending] : endings) failed += ending.starts_with("error: ");
        for (std::size_t i = 0; i < open.size(); ++i) {
          auto& session = open[i];
          session.messages.push_back({{"role", "assistant"}, {"content", endings[requests[i]]}});
          call(*client, "save_chat_session",
               {{"request",
                 {{"session",
                   {{"id", session.id},
                    {"title", "Long run " + session.id},
                    {"createdAt", session.created_at},
                    {"updatedAt", now_ms()},
                    {"messages", session.messages}}}}}});
          ++done;
          if (done == 50) row(done, *(after_50 = read_memory(pid)));
          else if (done > 50 && done % row_every == 0) row(done, read_memory(pid));
        }
        call(*client, "list_chat_sessions", OrderedJson::object());
      }
      for (std::size_t i = 0; i < open.size(); ++i)
        if ((first + static_cast<int>(i)) % 2 == 1)
          call(*client, "delete_chat_session", {{"sessionId", open[i].id}});
    }
    wait_until_idle(*client);
    std::this_thread::sleep_for(2s);  // the last turns' side requests
    const ProcessMemory final = read_memory(pid);
    row(done, final);
    if (!after_50) return state.SkipWithError("fewer than 50 turns");
    state.counters["turns"] = done;
    state.counters["failed_turns"] = failed;
    state.counters["rss_start_mib"] = start.rss_mib;
    state.counters["rss_after_50_mib"] = after_50->rss_mib;
    state.counters["rss_final_mib"] = final.rss_mib;
    state.counters["ratio"] = final.rss_mib / after_50->rss_mib;
    state.counters["anon_after_50_mib"] = after_50->anon_mib;
    state.counters["anon_final_mib"] = final.anon_mib;
    state.counters["anon_ratio"] = final.anon_mib / after_50->anon_mib;
    state.counters["hwm_mib"] = final.hwm_mib;
    state.counters["round_p50_ms"] = ostrel::bench::median(round_ms);
  }
}
// sessions, turns per session, sessions at a time, turns between rows
BENCHMARK(BM_LongRunMemory)->Args({6, 200, 2, 100})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// 3,000 turns, to see whether what is left levels off
BENCHMARK(BM_LongRunMemory)->Args({12, 250, 2, 250})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// a short run, to check the set-up
BENCHMARK(BM_LongRunMemory)->Args({2, 30, 2, 20})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
