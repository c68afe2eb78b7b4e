// Clearing a large long-term memory store with memory on: the sidebar's
// clear (rows deleted, "enabled" kept, VACUUM, state written) on a store of
// 100,000 fragments (10,000 sessions of 10, 1024-dimension vectors, texts at
// the ingest's limits; about 900 MB), built once with the store's own writer
// into a temporary folder. Side by side on a copy of the same file: the same
// deletes on a plain connection, with the foreign-key checks on (SQLite then
// deletes row by row) and the system SQLite's secure delete (every freed page
// overwritten with zeros), and VACUUM. Each run starts from a fresh copy (not
// timed).
//
// OSTREL_BENCH_MEMORY_SESSIONS overrides the number of sessions.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/sqlite/sqlite_database.hpp"
#include "memory/memory_backend_control.hpp"
#include "memory/semantic_memory_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr std::size_t kFragmentsPerSession = 10;
constexpr std::size_t kDimensions = 1024;

std::size_t session_count() {
  if (const char* value = std::getenv("OSTREL_BENCH_MEMORY_SESSIONS")) return std::stoul(value);
  return 10'000;
}

std::string words(std::mt19937& random, std::size_t chars) {
  static const std::vector<std::string> vocabulary{"queue",  "latency", "retry",   "index",  "vector", "budget",
                                                   "parser", "schema",  "cluster", "backup", "report", "tokens"};
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  std::string text;
  while (text.size() < chars) text += vocabulary[pick(random)] + " ";
  text.resize(chars);
  return text;
}

std::vector<float> vector_of(std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> vector(kDimensions);
  for (float& v : vector) v = value(random);
  return vector;
}

// A temporary home with memory on and the full store kept aside as the
// master copy that every run starts from.
class LargeStoreHome {
 public:
  LargeStoreHome() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    infra::set_environment_value("HOME", root_.string());
    infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
    fs::create_directories(root_ / ".ostrel");
    if (!infra::write_file_atomic(root_ / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})"))
      throw std::runtime_error("config write failed");
    store_ = *infra::long_term_memory_sqlite_path();
    build();
    master_ = root_ / "master.sqlite3";
    fs::rename(store_, master_);
  }
  ~LargeStoreHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& store() const { return store_; }
  double master_megabytes() const { return static_cast<double>(fs::file_size(master_)) / 1e6; }
  void restore() const {
    std::error_code ec;
    for (const char* suffix : {"", "-journal"}) fs::remove(store_.string() + suffix, ec);
    fs::copy_file(master_, store_);
  }

 private:
  void build() {
    auto db = memory::open_connection();
    if (!db) throw std::runtime_error(db.error());
    // Only for building the fixture: no syncs and a journal in memory.
    (void)db->exec("PRAGMA synchronous = OFF");
    (void)db->exec("PRAGMA journal_mode = MEMORY");
    std::mt19937 random(67);
    for (std::size_t s = 0; s < session_count(); ++s) {
      const std::string id = "session-" + std::to_string(s);
      memory::SessionSnapshotRecord record{.session_id = id,
                                           .chat_path = "/sessions/" + id + "/chat.md",
                                           .title = words(random, 40),
                                           .skill_context = "",
                                           .created_at = "2026-03-01T10:00:00+00:00",
                                           .updated_at = "2026-03-01T10:05:00+00:00",
                                           .content_hash = std::string(64, 'a'),
                                           .summary_text = words(random, 900),
                                           .summary_embedding = vector_of(random),
                                           .fragments = {},
                                           .turn_count = kFragmentsPerSession};
      for (std::size_t f = 0; f < kFragmentsPerSession; ++f)
        record.fragments.push_back({.fragment_id = id + "-" + std::to_string(f),
                                    .session_id = id,
                                    .user_text = words(random, 260),
                                    .assistant_text = words(random, 900),
                                    .fragment_text = words(random, 1400),
                                    .embedding = vector_of(random),
                                    .created_at = record.created_at,
                                    .updated_at = record.updated_at,
                                    .fragment_index = f});
      if (auto written = memory::upsert_session_snapshot(*db, record); !written)
        throw std::runtime_error(written.error());
    }
  }

  fs::path root_;
  fs::path store_;
  fs::path master_;
};

LargeStoreHome& home() {
  static LargeStoreHome instance;
  return instance;
}

void BM_clear_semantic_memory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    home().restore();
    state.ResumeTiming();
    auto cleared = memory::clear_semantic_memory();
    if (!cleared || cleared->entry_count != 0) state.SkipWithError("clear failed");
  }
  state.counters["store_MB"] = home().master_megabytes();
}

// The deletes with the connection's defaults and the foreign-key checks on, then VACUUM.
void BM_row_by_row_delete_and_vacuum(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    home().restore();
    state.ResumeTiming();
    auto db = infra::SqliteDatabase::open(home().store());
    if (!db) {
      state.SkipWithError("open failed");
      break;
    }
    auto done = db->exec(
        "PRAGMA foreign_keys = ON; BEGIN; DELETE FROM session_fragments; DELETE FROM session_catalog; "
        "DELETE FROM session_catalog_fts; DELETE FROM meta WHERE key IN ('embedding_model', 'embedding_dimensions'); "
        "COMMIT; VACUUM;");
    if (!done) state.SkipWithError(done.error().c_str());
  }
}

BENCHMARK(BM_clear_semantic_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_row_by_row_delete_and_vacuum)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
