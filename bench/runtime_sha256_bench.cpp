// The digest the uv bootstrap takes of the packaged uv and its runtime copy
// on every call: compute_sha256_hex over a 40 MB file (the size of a real uv
// build), beside `sha256sum` on the same file as the anchor. Bytes per second
// are reported for both.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "infra/process/process.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t file_size = 40u << 20;

struct BigFile {
  BigFile() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-sha-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    path = dir / "uv";
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += block.size()) out.write(block.data(), block.size());
  }
  ~BigFile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  fs::path path;
};

const BigFile& big_file() {
  static BigFile file;
  return file;
}

void BM_ComputeSha256Hex(benchmark::State& state) {
  const auto& file = big_file();
  for (auto _ : state) {
    auto digest = ostrel::runtime::compute_sha256_hex(file.path);
    if (!digest) state.SkipWithError(digest.error().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_ComputeSha256Hex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumAnchor(benchmark::State& state) {
  const auto& file = big_file();
  for (auto _ : state) {
    auto ran = ostrel::infra::run_process({.program = "/usr/bin/sha256sum", .arguments = {file.path.string()}});
    if (!ran || ran->status.exit_code != 0) state.SkipWithError("sha256sum failed");
    benchmark::DoNotOptimize(ran);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_Sha256sumAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
