// Cost of one log line with redaction on, in a temporary home: a typical
// free-text line, a typical structured event, a line dropped by the level
// filter, and the redaction chain alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "infra/log/log_redaction.hpp"

namespace {

using namespace ostrel::infra;

// HOME points at a fresh folder for the whole run; removed at exit.
struct TemporaryHome {
  TemporaryHome() {
    // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-log-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    set_environment_value("HOME", dir.string());
    set_environment_value("OSTREL_LOG_PROFILE", "release");
    // Comes after both variables are set, so log state built from here on finds the new values.
    reset_log_state_for_tests();
  }
  ~TemporaryHome() {
    std::error_code ec;
    // An empty dir means mkdtemp failed and there is no folder to remove.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

// The static is constructed by whichever benchmark calls first; later calls, including repeated
// runs of one benchmark, find it in place.
void ensure_home() { static TemporaryHome home; }

void BM_FreeTextLine(benchmark::State& state) {
  ensure_home();
  std::int64_t n = 0;
  for (auto _ : state) {
    // The counter makes each line differ from the one before ("after 1 ms", "after 2 ms").
    log_args("WARN", "[session] failed to save chat {} to /home/user/Documents/Ostrel/sessions/{} after {} ms: {}",
             "0f3a9c1e", "0f3a9c1e", ++n, "Permission denied (os error 13)");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeTextLine);

void BM_Event(benchmark::State& state) {
  ensure_home();
  std::int64_t n = 0;
  for (auto _ : state) {
    // The Json object and the session hash are made inside the loop, so their cost is part of the
    // figure.
    log_event("INFO", "api.response",
              Json{{"request_id", "req-8842"}, {"session_id_hash", hash_identifier("session-1")},
                   {"provider", "gateway"}, {"status_code", 200}, {"dur_ms", ++n}, {"attempt", 1},
                   {"provider_input_tokens", 1200}, {"provider_finish_reason", "stop"}, {"prompt", "dropped"}});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Event);

void BM_FilteredLine(benchmark::State& state) {
  ensure_home();
  // A fixed text with no arguments, so no formatting adds to the cost of a dropped line.
  for (auto _ : state) log_text("INFO", "[session] an info line that release does not write");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredLine);

// Calls sanitize_text directly and logs nothing, hence no ensure_home here.
void BM_RedactionChainOnly(benchmark::State& state) {
  // One text mixes a URL with a query, a bearer header, a key assignment, a home path and a line
  // break.
  std::string text =
      "[api] POST https://api.example.com/v1/chat?x=1 failed: Authorization: Bearer sk-abc.def, "
      "api_key=sk-12345 while reading /home/user/Documents/Ostrel/sessions/a/chat.md\nretrying";
  // DoNotOptimize keeps the compiler from discarding the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(sanitize_text(text, 1024));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactionChainOnly);

}  // namespace
