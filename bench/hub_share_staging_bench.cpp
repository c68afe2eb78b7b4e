// The two sharing commands against their floors, in the same run and in turn
// so load shifts hit both alike; counters are medians, `ratio` ours over the
// floor. Goal for each: at most 1.5 times.
//   prepare: a 50 MiB HTML file of a session read for upload, against reading
//            the file whole and infra::base64_encode of it.
//   stage:   a 20 MiB package (stored, so its bytes are its size) staged from
//            base64, against base64_decode_checked and one write of the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hub/hub_shared_resources.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string random_text(std::size_t size) {
  std::mt19937 random(11);
  std::string text(size, ' ');
  for (auto& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

void BM_PrepareHtmlAgainstReadAndEncode(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path file = home.user_data_root() / "sessions" / "s1" / "report.html";
  ostrel::test::write_text(file, random_text(ostrel::hub::shared_html_max_bytes));
  const ostrel::hub::PrepareSharedResourceUploadFileRequest request{.session_id = "s1", .file_path = "report.html"};
  std::vector<double> ours, floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto prepared = ostrel::hub::prepare_shared_resource_upload_file_impl(request);
    ours.push_back(elapsed_ms(start));
    if (!prepared) return state.SkipWithError(prepared.error().c_str());
    start = Clock::now();
    auto bytes = ostrel::infra::read_file_bytes(file);
    std::string encoded = ostrel::infra::base64_encode(*bytes);
    benchmark::DoNotOptimize(encoded);
    floor.push_back(elapsed_ms(start));
  }
  state.counters["prepare_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
}

void BM_StagePackageAgainstDecodeAndWrite(benchmark::State& state) {
  ostrel::test::TempHome home;
  const std::string probe = ostrel::test::make_zip({{"SKILL.md", "---\nname: big\n---\n"}, {"pad.bin", "x"}});
  const std::string package = ostrel::test::make_zip(
      {{"SKILL.md", "---\nname: big\n---\n"},
       {"pad.bin", random_text(ostrel::hub::shared_skill_package_max_bytes - (probe.size() - 1))}});
  const ostrel::hub::StageSharedSkillPackageRequest request{.share_code = "bench", .filename = "big.skill",
                                                           .content_type = "application/zip",
                                                           .data_base64 = ostrel::infra::base64_encode(package)};
  const fs::path floor_file = home.path() / "floor.skill";
  std::vector<double> ours, floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto staged = ostrel::hub::stage_shared_skill_package_impl(request);
    ours.push_back(elapsed_ms(start));
    if (!staged) return state.SkipWithError(staged.error().c_str());
    fs::remove(staged->path);
    start = Clock::now();
    auto bytes = ostrel::infra::base64_decode_checked(request.data_base64);
    (void)ostrel::infra::write_file_in_place(floor_file, *bytes);
    floor.push_back(elapsed_ms(start));
    fs::remove(floor_file);
  }
  state.counters["stage_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
}

}  // namespace

BENCHMARK(BM_PrepareHtmlAgainstReadAndEncode)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagePackageAgainstDecodeAndWrite)->Iterations(9)->Unit(benchmark::kMillisecond);
