// Reading a 5,000-item hub catalogue reply (about 2 MB) as the client does,
// duplicate keys refused at every level, against a plain parse of the same
// text in the same run, in turn. Counters are medians; `ratio` is ours over
// the plain parse. Goal: at most 2 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hub/hub_skill_client.hpp"
#include "infra/text/json.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

using Clock = std::chrono::steady_clock;

std::string catalogue_text() {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    items.push_back({{"id", "hub-skill-" + n},
                     {"name", "skill-" + n},
                     {"version", "1." + n},
                     {"published_version", "1." + n},
                     {"intro", "A short introduction to skill number " + n},
                     {"description", "What skill " + n + " does, told in a sentence or two for the drawer, with the "
                                     "kinds of files it reads and the reports it writes: "
                                     "reads files, writes reports, checks tables."},
                     {"source", "official"},
                     {"status", "published"}});
  }
  return nlohmann::ordered_json{{"status", true}, {"data", {{"total", 5000}, {"items", items}}}}.dump();
}

void BM_CatalogueReplyAgainstPlainParse(benchmark::State& state) {
  const std::string text = catalogue_text();
  std::vector<double> ours, plain;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = ostrel::infra::read_json_text<ostrel::hub::HubSkillListResponse>(text);
    ours.push_back(elapsed_ms(start));
    if (!reply || reply->data.items.size() != 5000) return state.SkipWithError("reply not read");
    start = Clock::now();
    auto parsed = ostrel::infra::parse_ordered_json_limited(text);
    plain.push_back(elapsed_ms(start));
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["reply_ms"] = median(ours);
  state.counters["plain_ms"] = median(plain);
  state.counters["ratio"] = median(ours) / median(plain);
}

}  // namespace

BENCHMARK(BM_CatalogueReplyAgainstPlainParse)->Iterations(15)->Unit(benchmark::kMillisecond);
