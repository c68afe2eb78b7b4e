// Refreshing the URLs of a continuation state over a 500-figure document
// against its floor, in the same run: loading the same manifest file with
// the reader alone. Goals: the refresh under 20 ms and within 3x the floor.
//
// Each iteration is one round that times both contenders once, in turn; the
// counters are medians over the rounds.
//
//   OSTREL_BENCH_FIGURES  figures of the document (default 500)
//   OSTREL_BENCH_ROUNDS   rounds (default 21)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/document_fetch_runtime.hpp"
#include "infra/text/json.hpp"
#include "tools/images/image_scope.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ostrel::infra::Json;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

// Returns seconds, the unit SetIterationTime expects; the counters multiply by 1000 for
// milliseconds.
double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured.
// Needs at least one value: 21 rounds give the sorted value at index 10, and an even count gives
// the mean of the middle two.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Replaces any manifest already at the path. Two calls with the same figure count differ only in
// the signature part of each URL, so figure 0 keeps its path while its full URL changes.
void write_manifest(const fs::path& path, long figures, const std::string& signature) {
  Json urls = Json::array();
  for (long i = 0; i < figures; ++i)
    urls.push_back("https://figures.example/US1/fig" + std::to_string(i) + ".png?signature=" + signature);
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // anyone reads it.
  std::ofstream(path, std::ios::binary)
      << Json{{"items", Json::array({Json{{"id", "US1"}, {"image_urls", urls}}})}}.dump(2);
}

void BM_RefreshContinuationState(benchmark::State& state) {
  long figures = env_number("OSTREL_BENCH_FIGURES", 500);
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 21);
  std::string pattern = (fs::temp_directory_path() / "ostrel-scope-bench-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so from here on the string holds the real folder
  // name, which serves as the session folder and is removed at the end.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ostrel::runtime::ToolSessionState session;
  session.session_dir = pattern;
  fs::path manifest = ostrel::documents::default_document_fetch_manifest_path(session);
  write_manifest(manifest, figures, "old");

  // Must run while the manifest still carries the old signature, since the lookup uses an old URL.
  // The outer check catches a failed lookup, the inner one a lookup that found no item.
  auto match = ostrel::documents::maybe_find_manifest_item_for_image_urls(
      session, {"https://figures.example/US1/fig0.png?signature=old"});
  if (!match || !*match) throw std::runtime_error("no match");
  auto base = ostrel::tools::images::build_image_analysis_continuation_state(
      **match, {"https://figures.example/US1/fig0.png?signature=old"}, "full_sweep", "i", "r");
  if (!base) throw std::runtime_error("no state");
  write_manifest(manifest, figures, "new");  // every stored URL now fails validation

  std::vector<double> refresh, floor;
  for (auto _ : state) {
    for (long round = 0; round < rounds; ++round) {
      // A refresh updates the state it is given, so each round starts from a new copy of the stale
      // one, with the session's image assets emptied; otherwise later rounds could find work
      // already done. Both steps stay outside the timing.
      auto copy = *base;
      session.image_assets.clear();
      refresh.push_back(timed([&] {
        auto refreshed = ostrel::tools::images::refresh_continuation_state_urls_if_needed(session, copy);
        if (!refreshed) throw std::runtime_error(refreshed.error());
      }));
      // Guards against timing a refresh that did nothing: the state was built from a single URL,
      // yet must end with one reference for each figure.
      if (copy.image_refs.size() != static_cast<std::size_t>(figures)) throw std::runtime_error("not refreshed");
      floor.push_back(timed([&] {
        auto items = ostrel::documents::load_document_fetch_manifest_items(session);
        if (!items) throw std::runtime_error(items.error());
        benchmark::DoNotOptimize(items->size());
      }));
    }
    // One iteration holds all the rounds, so the reported time is set to the median refresh
    // instead of their sum.
    state.SetIterationTime(median(refresh));
  }
  state.counters["refresh_ms"] = median(refresh) * 1000;
  state.counters["floor_ms"] = median(floor) * 1000;
  state.counters["refresh/floor"] = median(refresh) / median(floor);
  fs::remove_all(pattern);
}

// Repetition comes from the rounds loop, so a single iteration is enough.
BENCHMARK(BM_RefreshContinuationState)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
