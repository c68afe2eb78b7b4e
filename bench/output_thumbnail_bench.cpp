// The output thumbnail request against its floor, in the same run.
//
// A session's 40 MB .pptx (incompressible media) carrying a 200 KB
// docProps/thumbnail.png is asked for its thumbnail with the cache warm
// (read_session_output_thumbnail_preview: the folder lookup, the path check,
// the ZIP directory, the part, the cache check and the data URL). The floor
// is `unzip -p deck.pptx docProps/thumbnail.png > /dev/null` run in the same
// loop. Goal: ours within 2x the floor and under 30 ms.
// Counters: ours_ms, floor_ms (medians), ratio.
//   OSTREL_BENCH_ROUNDS  rounds (default 20)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_outputs/output_thumbnails.hpp"
#include "support/session_store_fixture.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

void BM_OutputThumbnailWarm(benchmark::State& state) {
  ostrel::test::TempHome home;
  ostrel::runtime::SessionStore live;
  ostrel::runtime::StoredChatSession chat;
  chat.id = "bench";
  chat.title = "bench";
  chat.updated_at = 1'700'000'000'000;
  if (!ostrel::runtime::save_chat_session_impl(live, chat)) throw std::runtime_error("session not saved");
  const fs::path folder = **ostrel::runtime::select_canonical_session_folder("bench");
  const fs::path deck = folder / "deck.pptx";
  {
    auto writer = ostrel::infra::ZipWriter::create(deck, std::chrono::system_clock::now());
    (void)writer->add_file("[Content_Types].xml", "<Types/>");
    for (unsigned i = 0; i < 8; ++i)
      (void)writer->add_file("ppt/media/image" + std::to_string(i) + ".bin", random_bytes(5 * 1024 * 1024, i));
    (void)writer->add_file("docProps/thumbnail.png", random_bytes(200 * 1024, 99));
    (void)writer->finish();
  }
  auto warm = ostrel::runtime::session_outputs::read_session_output_thumbnail_preview("bench", "deck.pptx");
  if (!warm) throw std::runtime_error(warm.error());

  const char* rounds_text = std::getenv("OSTREL_BENCH_ROUNDS");
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 20;
  const std::string floor_command = "unzip -p '" + deck.string() + "' docProps/thumbnail.png > /dev/null";
  std::vector<double> ours, floor;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      auto answer = ostrel::runtime::session_outputs::read_session_output_thumbnail_preview("bench", "deck.pptx");
      benchmark::DoNotOptimize(answer);
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      start = Clock::now();
      (void)std::system(floor_command.c_str());
      floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
  state.counters["deck_mb"] = static_cast<double>(fs::file_size(deck)) / 1e6;
}
BENCHMARK(BM_OutputThumbnailWarm)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
