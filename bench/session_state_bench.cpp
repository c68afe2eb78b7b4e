// Cost of fetching one session's state while 2,000 sessions are live: the
// copy of the whole state and the path-handle sync done under the map's lock
// on every fetch. Each session carries a realistic amount of state (loaded
// skills, a mount, durable handles, provenance records).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "runtime/session_store.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

constexpr int kSessions = 2000;

// HOME points at a fresh folder for the whole run; removed at exit.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-session-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    ostrel::infra::set_environment_value("HOME", dir.string());
    fs::path mount = dir / "mounted";
    fs::path upload = dir / "upload.txt";
    fs::create_directories(mount);
    std::ofstream(upload) << "x";
    for (int i = 0; i < kSessions; ++i) {
      std::string id = fmt::format("session-{:04}", i);
      SessionState state = get_session_state(store, id).value();
      state.skills.loaded_skills = {"pdf", "report"};
      state.folder_mounts = {SessionFolderMount{"docs", "Docs", mount.string(), true, 1}};
      for (int h = 0; h < 20; ++h) {
        register_path_handle(state, fmt::format("@upload:{}", h),
                             PathHandleEntry{upload, PathHandleKind::upload, true, false, false});
      }
      for (int p = 0; p < 10; ++p) {
        std::string path = fmt::format("scripts/s{}.py", p);
        state.script_provenance[path] = {path, SessionScriptProvenanceKind::agent_authored,
                                         std::string(64, 'a'), 1, std::nullopt, std::nullopt, false};
      }
      update_session_state(store, id, state);
    }
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  SessionStore store;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_GetSessionStateAmong2000(benchmark::State& state) {
  Fixture& f = fixture();
  int i = 0;
  for (auto _ : state) {
    SessionState copy = get_session_state(f.store, fmt::format("session-{:04}", (i++ * 7919) % kSessions)).value();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_GetSessionStateAmong2000);

void BM_PersistSessionRuntimeState(benchmark::State& state) {
  Fixture& f = fixture();
  SessionState session = get_session_state(f.store, "session-0001").value();
  for (auto _ : state) {
    auto written = persist_session_runtime_state(session);
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_PersistSessionRuntimeState);

}  // namespace
