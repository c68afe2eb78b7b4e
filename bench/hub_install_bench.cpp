// Installing a hub skill from a loopback hub double against the system's
// tools on the same URL. The package: 2,000 files of 30 KiB (60 MiB),
// Deflate, served from memory. Each iteration times install_skill (download
// streamed to a file, guarded extraction, the store update) and then
// `curl -s -o` of the export URL followed by `unzip -q` into a fresh folder;
// the counters are medians and `ratio` is ours over the pair. Goal: at most
// 1.5 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hub/hub_skill_install.hpp"
#include "infra/config/service_regions.hpp"
#include "support/hub_double.hpp"
#include "support/temp_home.hpp"
#include "support/update_packages.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string file_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> words{"value", "return", "self", "data", "result", "import", "def ",
                                              "for", "in", "range", "(", ")", ":", "=", "+", "if", "else",
                                              "print", "path", "skill", "table", "row", "column", "\n    "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[random() % words.size()];
    if (random() % 5 == 0) text += std::to_string(random() % 100000);
    text += ' ';
  }
  text.resize(size);
  return text;
}

void BM_InstallAgainstCurlAndUnzip(benchmark::State& state) {
  ostrel::test::TempHome home;
  ostrel::test::HubDouble hub;
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url());
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  ostrel::infra::set_current_env(ostrel::infra::AuthEnv::us);
  std::vector<ostrel::test::ZipEntry> entries{{"SKILL.md", "---\nname: big\ndescription: Big\n---\nBody\n"}};
  std::mt19937 random(7);
  for (int i = 1; i < 2000; ++i) {
    const char* folder = i % 3 == 0 ? "scripts" : i % 3 == 1 ? "references" : "assets";
    entries.push_back({std::string(folder) + "/part" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                       file_text(random, 30 * 1024), 0644, true});
  }
  hub.set_package("hub-big", ostrel::test::make_zip(entries));
  entries.clear();
  auto manager = ostrel::hub::HubSkillManager::create();
  auto client = ostrel::hub::new_hub_http_client();
  if (!manager || !client) return state.SkipWithError("no hub manager or client");
  const ostrel::hub::HubSkillRemoteItem item{.id = "hub-big", .name = "big", .description = "Big"};
  const std::string url = hub.base_url() + "/hub/skill/by-id/hub-big/export";
  std::vector<double> ours, theirs;
  int round = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto installed = ostrel::hub::install_skill(*manager, *client, item);
    ours.push_back(elapsed_ms(start));
    if (!installed) return state.SkipWithError(installed.error().c_str());
    if (!manager->delete_skill("big")) return state.SkipWithError("delete failed");
    const fs::path package = home.path() / ("curl-" + std::to_string(++round) + ".zip");
    const fs::path fresh = home.path() / ("unzipped-" + std::to_string(round));
    start = Clock::now();
    const std::string command = "curl -s -o '" + package.string() + "' '" + url + "' && unzip -q '" +
                                package.string() + "' -d '" + fresh.string() + "'";
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return state.SkipWithError("curl or unzip failed");
    theirs.push_back(elapsed_ms(start));
    fs::remove(package);
    fs::remove_all(fresh);
  }
  state.counters["install_ms"] = median(ours);
  state.counters["curl_unzip_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

}  // namespace

BENCHMARK(BM_InstallAgainstCurlAndUnzip)->Iterations(5)->Unit(benchmark::kMillisecond);
