// Search replay bundles: the write of one bundle per search and the read of
// the newest bundle on every patent-page fetch.
//   WriteWebBundle: a web search bundle of 2,000 rows (about 4 MB of rows).
//   WriteFloor: the same row bytes written with one write() and hashed once.
//   ReadNewestOf500: the patent rows of the newest of 500 bundle folders
//     (the 499 older ones hold small files the listing must leave unread).
//   ReadOneFileFloor: reading and parsing the newest file alone, line by line.
//   DumpRowsOnly: the compact dump of the rows, which the write floor leaves out.
// Goals: WriteWebBundle at most 2 times WriteFloor; ReadNewestOf500 at most
// 1.5 times ReadOneFileFloor.
//
// Figures (15 cores shared with other builds at load 15 to 17):
// WriteWebBundle 39 to 56 ms, of which DumpRowsOnly 34 to 37 ms (the JSON
// library's compact dump), WriteFloor 6.5 to 11 ms; the bundle's own file
// work (write, read back, hash, trace) stays within twice the floor, the
// rows' serialisation does not. ReadNewestOf500 37 to 46 ms against
// ReadOneFileFloor 33 to 34 ms (1.1 to 1.4 times).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "documents/search_canonical_entries.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/web_fetch/search_replay_bundles.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using infra::Json;

constexpr int kRows = 2'000;
constexpr int kBundles = 500;

std::vector<Json> bench_rows() {
  std::vector<Json> rows;
  const std::string snippet = test::repeat("A hinge whose pin is held by a spring clip. ", 44);
  for (int i = 0; i < kRows; ++i)
    rows.push_back(Json{{"url", fmt::format("https://patents.example.test/patent/US{}B2", 1000000 + i)},
                        {"title", fmt::format("Hinge assembly {}", i)},
                        {"patent_id", fmt::format("ID-{}", i)},
                        {"patent_number", fmt::format("US{}B2", 1000000 + i)},
                        {"source", "patent"},
                        {"snippet", snippet}});
  return rows;
}

struct Folders {
  fs::path root = test::make_temp_dir("ostrel-bench-bundles-");
  std::vector<Json> rows = bench_rows();
  std::string lines;
  fs::path search = root / "search";
  Folders() {
    for (const auto& row : rows) lines += infra::json_dump(row) + "\n";
    for (int i = 0; i < kBundles - 1; ++i)
      test::write_text(search / fmt::format("20250101T000000.{:03}Z_{}", i % 1000, i) / "results.ndjson",
                       "{\"url\": \"https://old.test\", \"patent_id\": \"OLD\"}\n");
    test::write_text(search / "20250102T000000.000Z_newest" / "results.ndjson", lines);
  }
  ~Folders() { fs::remove_all(root); }
};

const Folders& folders() {
  static const Folders instance;
  return instance;
}

void WriteWebBundle(benchmark::State& state) {
  const auto& f = folders();
  runtime::SessionState session;
  session.session_dir = f.root / "session";
  int call = 0;
  for (auto _ : state) {
    auto bundle = tools::tool_web_fetch::write_web_search_bundle(session, fmt::format("c{}", call++), Json::object(),
                                                                 "hinge", "web", f.rows, kRows, 0);
    benchmark::DoNotOptimize(bundle);
  }
  state.counters["row_bytes"] = static_cast<double>(f.lines.size());
}

void WriteFloor(benchmark::State& state) {
  const auto& f = folders();
  const fs::path path = f.root / "floor.ndjson";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto written = ::write(fd, f.lines.data(), f.lines.size());
    ::close(fd);
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(infra::sha256_hex(f.lines));
  }
}

void ReadNewestOf500(benchmark::State& state) {
  const auto& f = folders();
  for (auto _ : state) {
    auto entries = documents::load_latest_search_canonical_entries(f.search);
    if (!entries || entries->size() != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong entries");
    benchmark::DoNotOptimize(entries);
  }
}

void ReadOneFileFloor(benchmark::State& state) {
  const auto& f = folders();
  const fs::path file = f.search / "20250102T000000.000Z_newest" / "results.ndjson";
  for (auto _ : state) {
    auto bytes = infra::read_file_bytes(file);
    std::size_t parsed = 0;
    std::string_view text = *bytes;
    while (!text.empty()) {
      const std::size_t feed = text.find('\n');
      parsed += infra::json_parse(text.substr(0, feed)).has_value();
      text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    }
    benchmark::DoNotOptimize(parsed);
  }
}

// The compact dump of the rows alone: the part of a bundle write the floor leaves out.
void DumpRowsOnly(benchmark::State& state) {
  const auto& f = folders();
  for (auto _ : state) {
    std::string lines;
    for (const auto& row : f.rows) {
      lines += infra::json_dump(row);
      lines += '\n';
    }
    benchmark::DoNotOptimize(lines);
  }
}

BENCHMARK(WriteWebBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(DumpRowsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNewestOf500)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOneFileFloor)->Unit(benchmark::kMillisecond);

}  // namespace
