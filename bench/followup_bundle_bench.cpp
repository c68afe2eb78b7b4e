// A follow-up bundle is written after every tool call. In one run: the bundle
// of a 5 MB rows result beside the floor of writing the same rows text once
// with one write; and the bundle of a 1 KB result beside the floor of making
// the two folders and writing three small files with plain writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/text/json.hpp"
#include "runtime/path_handles.hpp"
#include "tools/followup_bundle/tool_followup_bundle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using infra::Json;

// Holds the temporary home, the session and both payloads. The large result and rows_text are
// built from the same rows, so the bundle and its floor handle the same content.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-followup-bundle-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path only after the call. If it
    // fails, dir stays empty, which the destructor checks before removing anything.
    if (mkdtemp(pattern.data())) dir = pattern;
    // This changes HOME for the whole process, so later lookups of it lead into the temporary
    // folder.
    infra::set_environment_value("HOME", dir.string());
    session.session_dir = dir / "session";
    fs::create_directories(session.session_dir);
    runtime::register_path_handle(
        session, "@session", runtime::PathHandleEntry{session.session_dir, runtime::PathHandleKind::session, true, true, false});
    Json rows = Json::array();
    // The size is tested before a row is added, so the text ends at or just past 5,000,000 bytes.
    // At roughly 480 bytes a row that takes a little over 10,000 rows, with ids counting up from
    // 0.
    while (rows_text.size() < 5 * 1000 * 1000) {
      Json row{{"id", rows.size()}, {"title", fmt::format("Row {}", rows.size())}, {"text", std::string(440, 't')}};
      if (!rows_text.empty()) rows_text += '\n';
      // The row must be dumped before it is moved into the array, since the move leaves it without
      // its content. The newline goes in front of every row but the first, so the text does not
      // end in one.
      rows_text += row.dump();
      rows.push_back(std::move(row));
    }
    large = Json{{"results", std::move(rows)}};
    small = Json{{"status", "ok"}, {"text", std::string(1000, 's')}};
  }
  ~Fixture() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  runtime::SessionState session;
  Json large, small;
  std::string rows_text;
};

// Built on the first call and shared by the four benchmarks, then destroyed at program exit, which
// removes the folder. The library may call a benchmark function several times, and this keeps the
// 5 MB payload from being built again each time.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void write_file(const fs::path& path, std::string_view text) {
  // O_TRUNC lets the rows floor write the same path in each iteration without the file growing.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void BM_BundleOf5MBRows(benchmark::State& s) {
  auto& f = fixture();
  // Gives each iteration its own call id: c1, c2 and so on. The count starts again whenever the
  // library calls the function anew, so ids repeat between such calls.
  int n = 0;
  for (auto _ : s) {
    auto written = tools::tool_followup_bundle::write_tool_followup_bundle(
        f.session, "r_large", 1, {fmt::format("c{}", ++n), "lookup", Json::object()}, f.large, Json{{"status", "ok"}});
    if (!written) s.SkipWithError(written.error().c_str());
  }
}

void BM_Write5MBRowsFloor(benchmark::State& s) {
  auto& f = fixture();
  // Made before the loop, so the floor times only opening, writing and closing the file.
  fs::create_directories(f.dir / "floor");
  for (auto _ : s) write_file(f.dir / "floor" / "rows.ndjson", f.rows_text);
}

void BM_BundleOf1KBResult(benchmark::State& s) {
  auto& f = fixture();
  int n = 0;
  for (auto _ : s) {
    auto written = tools::tool_followup_bundle::write_tool_followup_bundle(
        f.session, "r_small", 1, {fmt::format("c{}", ++n), "lookup", Json::object()}, f.small, Json{{"status", "ok"}});
    if (!written) s.SkipWithError(written.error().c_str());
  }
}

void BM_SmallFilesFloor(benchmark::State& s) {
  auto& f = fixture();
  // The manifest and summary are filler of fixed size, while primary is the real small result,
  // indented by 2. All three are prepared outside the timed loop.
  const std::string manifest(700, 'm'), summary(200, 's'), primary = f.small.dump(2);
  int n = 0;
  for (auto _ : s) {
    const fs::path folder = f.dir / "small_floor" / fmt::format("c{}", ++n);
    // One call makes both the call folder and primary inside it, and the new name per iteration
    // means the folders have to be created each time within a run.
    fs::create_directories(folder / "primary");
    write_file(folder / "primary" / "result.json", primary);
    write_file(folder / "summary.md", summary);
    write_file(folder / "manifest.json", manifest);
  }
}

// Real time is used because CPU time would leave out the time spent waiting for the disk.
BENCHMARK(BM_BundleOf5MBRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write5MBRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BundleOf1KBResult)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallFilesFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
