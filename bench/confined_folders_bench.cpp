// What keeping beneath a session folder costs the core's own file calls: a
// whole-file read and an unsynced replace of a small record, once in a
// session folder (resolved beneath it, no link out followed) and once in a
// folder beside the sessions folder (the plain calls), the rest equal.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"

namespace {

namespace fs = std::filesystem;

// HOME points at a fresh folder for the whole run; removed at exit.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-confined-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) home = pattern;
    ostrel::infra::set_environment_value("HOME", home.string());
    session = *ostrel::infra::sessions_dir() / "s1";
    plain = *ostrel::infra::user_data_root_dir() / "plain";
    fs::create_directories(session);
    fs::create_directories(plain);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // 0: beside the sessions folder, 1: in a session folder.
  fs::path folder(std::int64_t in_session) const { return in_session ? session : plain; }

  fs::path home;
  fs::path session;
  fs::path plain;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

const std::string kRecord(2048, 'r');

void BM_ReadRecord(benchmark::State& state) {
  const fs::path file = fixture().folder(state.range(0)) / "chat.session.json";
  (void)ostrel::infra::write_file_atomic(file, kRecord);
  for (auto _ : state) {
    auto bytes = ostrel::infra::read_file_bytes(file);
    if (!bytes) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadRecord)->ArgName("in_session")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReplaceRecordUnsynced(benchmark::State& state) {
  const fs::path file = fixture().folder(state.range(0)) / "session_usage_summary.json";
  for (auto _ : state) {
    if (!ostrel::infra::write_file_atomic_unsynced(file, kRecord)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_ReplaceRecordUnsynced)->ArgName("in_session")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
