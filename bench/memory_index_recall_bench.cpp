// Long-term memory at scale: 100,000 fragments in two shapes (10,000
// sessions of 10 and 1,000 of 100) with seeded 1024-dimension vectors and
// summaries over a skewed vocabulary, written once by the store's own writer
// into a temporary folder (about 900 MB for both; removed at exit).
//
// Per shape:
// - Recall: 200 eight-token queries with a scope text through
//   `build_memory_search_query` and `query_ranked_fragments` on one open
//   connection (query embeddings made beforehand): p50 and p99, printed
//   beside the statement floor: the same SQL statements in the sqlite3 shell
//   on the same file (full-text candidates, the ten most recent, one catalog
//   read per candidate, the fragments of three sessions), per query, the
//   shell's own start-up taken off. The three sessions are the first three
//   candidates, which read as much as the three best.
// - BruteForceStore / BruteForceMemory: a cosine scan of every fragment
//   vector for the best three, read from the store per query, and held in
//   memory (the floor of a scan).
// - Write: one 10-fragment session's write phase on the full store, as the
//   ingest runs it (write lock, open, upsert, "enabled", fragment count,
//   "ready" state); WriteShell: the same statements as one shell run;
//   IngestTask: the whole ingest task of a new 10-turn transcript with the
//   model double answering the embeddings at once; IngestTask400Messages: the
//   same for a 200-turn transcript, beside the receive time of its embedding
//   answers (the floor).
//
// Not part of the test command: building the stores takes minutes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "infra/config/environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/json.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/shared_text.hpp"
#include "llm/transport/non_stream_post.hpp"
#include "memory/chat_ingest.hpp"
#include "memory/memory_recall.hpp"
#include "memory/memory_state.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/llm_double.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrel;

// The length of every generated vector. The in-memory scan cuts its flat array into rows by this
// number and the write script stores it as embedding_dimensions, so all of them change together.
constexpr std::size_t kDimensions = 1024;
// With 200 samples the p99 is the value at index 198 of the sorted times, the second slowest
// query.
constexpr std::size_t kQueries = 200;
// With 40 samples the p99 index is 39 (0.99 * 40 = 39.6, cut off), so the reported p99 is simply
// the slowest write. The same holds for the 20 ingest tasks.
constexpr std::size_t kWrites = 40;
constexpr std::size_t kIngestTasks = 20;

// One way of splitting the fragments into sessions: `fragments` is the number per session, not the
// total.
struct Shape {
  int sessions;
  int fragments;
};
// Both shapes multiply out to 100,000 fragments, so a difference between them comes from the split
// and not from the amount. The position in this array is the benchmark argument and the slot in
// `store_for`, whose array has room for exactly these two.
constexpr Shape kShapes[] = {{10000, 10}, {1000, 100}};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy because it sorts them. The index is cut off, not interpolated: for 10
// values a share of 0.5 gives index 5, the sixth smallest. The clamp keeps a share of 1.0 inside
// the array, and an empty list gives 0.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size()));
  return values[std::min(at, values.size() - 1)];
}

// Pronounceable words whose use follows a Zipf-like law: a few are in most
// summaries, most are rare.
class Vocabulary {
 public:
  // Draws from the caller's generator, so building the vocabulary moves the random stream on and
  // everything drawn later depends on it.
  explicit Vocabulary(std::mt19937& rng) {
    static constexpr const char* syllables[] = {"ka", "lo", "mi", "nur", "pe", "ri", "sa", "to", "vel", "zen",
                                                "bra", "cor", "dun", "fi", "gal", "hem", "is", "jo", "qua", "tor"};
    // Both ends of these ranges are included: 2 to 4 syllables per word, and 0 to 19 for the
    // twenty syllables above. Adding or removing a syllable means changing the 19.
    std::uniform_int_distribution<int> count(2, 4), pick(0, 19);
    std::vector<double> weights;
    // The same word can come up more than once and is then kept twice, each entry with its own
    // weight. Code that needs distinct words has to compare the text, as the query builder does.
    while (words_.size() < 4000) {
      std::string word;
      for (int i = count(rng); i > 0; --i) word += syllables[pick(rng)];
      words_.push_back(word);
      // The size after the push is the word's rank, so ranks start at 1 and the power never sees
      // 0. The first word weighs 1, the second about 0.47, the third about 0.30; the distribution
      // scales the weights to a sum of 1 itself.
      weights.push_back(1.0 / std::pow(static_cast<double>(words_.size()), 1.1));
    }
    zipf_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
  }
  // Not const, since drawing from the distribution may change its state. The reference stays valid
  // as long as the vocabulary lives, because the word list does not grow after construction.
  const std::string& word(std::mt19937& rng) { return words_[zipf_(rng)]; }
  std::string words(std::mt19937& rng, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " " : "") + word(rng);
    return text;
  }

 private:
  std::vector<std::string> words_;
  std::discrete_distribution<std::size_t> zipf_;
};

// Independent normal components give directions spread evenly over the sphere. Two such vectors
// have a cosine near 0, typically within a few hundredths, so no fragment stands out as an obvious
// best match. The vectors are not scaled to length 1.
std::vector<float> random_vector(std::mt19937& rng) {
  std::normal_distribution<float> value(0.0F, 1.0F);
  std::vector<float> vector(kDimensions);
  for (float& v : vector) v = value(rng);
  return vector;
}

// Wraps each part so that any non-negative input gives a valid date: days stop at 28, which every
// month has. Day 30 and second 3725 give 2025-02-03T01:02:05+00:00. After 336 days the months
// start again at January, so a higher day number is not always a later date.
std::string rfc3339_at(int day, int second) {
  return fmt::format("2025-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", 1 + (day / 28) % 12, 1 + day % 28, (second / 3600) % 24,
                     (second / 60) % 60, second % 60);
}

// Laid out as the ingest writes summaries, over the skewed vocabulary.
std::string summary_text(const std::string& title, Vocabulary& vocabulary, std::mt19937& rng) {
  return infra::truncate_chars(fmt::format("title: {}\nfirst_goal: {}\nrecent_goals: {} | {}\nsignals: {}", title,
                                           vocabulary.words(rng, 25), vocabulary.words(rng, 20),
                                           vocabulary.words(rng, 20), vocabulary.words(rng, 14)),
                               900);
}

// Makes a whole session from random text and random vectors. The vectors have no relation to the
// words, so full-text hits and vector scores are independent of each other. `order` only sets the
// dates, with `updated_at` one minute after `created_at`.
memory::SessionSnapshotRecord session_record(Vocabulary& vocabulary, std::mt19937& rng, const std::string& id,
                                             int fragments, int order) {
  memory::SessionSnapshotRecord record{.session_id = id,
                                       .chat_path = "/bench/sessions/" + id + "/chat.md",
                                       .title = "Session " + vocabulary.words(rng, 3),
                                       .skill_context = "",
                                       .created_at = rfc3339_at(order % 700, order),
                                       .updated_at = rfc3339_at(order % 700, order + 60),
                                       .content_hash = memory::compute_text_hash(id),
                                       .summary_embedding = random_vector(rng),
                                       .turn_count = static_cast<std::size_t>(fragments)};
  // Set after the record exists because the summary repeats the title that was drawn there.
  record.summary_text = summary_text(record.title, vocabulary, rng);
  for (int i = 0; i < fragments; ++i) {
    // The sanitized and shortened texts go into the fragment text below, so that text holds the
    // same user and assistant parts as the two separate fields, itself cut at 1400.
    std::string user = memory::sanitize_text(vocabulary.words(rng, 30), 260);
    std::string assistant = memory::sanitize_text(vocabulary.words(rng, 130), 900);
    std::string text = memory::sanitize_text(
        fmt::format("Session: {}\n\nUpdated: {}\n\nUser:\n{}\n\nAssistant:\n{}", record.title, record.updated_at, user,
                    assistant),
        1400);
    // The id hashes session, position and text together, so two fragments with equal text still
    // get different ids. Members are initialised in the written order, which is why the hash can
    // read `text` before a later member moves it away.
    record.fragments.push_back({.fragment_id = memory::compute_text_hash(fmt::format("{}:{}:{}", id, i, text)),
                                .session_id = id,
                                .user_text = std::move(user),
                                .assistant_text = std::move(assistant),
                                .fragment_text = std::move(text),
                                .embedding = random_vector(rng),
                                .created_at = record.created_at,
                                .updated_at = record.updated_at,
                                .fragment_index = static_cast<std::size_t>(i)});
  }
  return record;
}

// `user` and `scope` go through `build_memory_search_query` inside the timed part, while `vector`
// stands for the query's embedding and is drawn beforehand, so no embedding request enters the
// recall time.
struct BenchQuery {
  std::string user;
  std::string scope;
  std::vector<float> vector;
};

// Writes a SQL string literal by doubling each single quote: it's becomes 'it''s'. Line breaks
// pass through unchanged, which SQLite accepts inside a literal, so the multi-line summaries and
// fragment texts need no further escaping.
std::string sql_text(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Writes a SQL blob literal with two hex digits per byte, high half first. It starts from
// `encode_vector_blob`, the counterpart of the decoder that the scans use on this column.
std::string sql_blob(const std::vector<float>& vector) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::string bytes = infra::encode_vector_blob(vector);
  std::string hex = "X'";
  // The byte has to be unsigned: as a signed char, values from 0x80 up would be negative and the
  // shift would index before the digit table.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "'";
}

// Runs a script in the sqlite3 shell on the store and answers its wall time.
double shell_ms(const fs::path& db, const std::string& script) {
  // The time covers the whole process, from start to exit. Callers that want only the statements
  // subtract a run of a trivial script.
  const auto start = Clock::now();
  // HOME points to the store's folder so that a personal .sqliterc does not change the shell's
  // settings. The script goes in through standard input, because the write scripts with their hex
  // vectors are far too long for an argument. Rows are still produced and formatted, but go to
  // /dev/null.
  auto result = infra::run_process({.program = "/usr/bin/sqlite3",
                                    .arguments = {db.string()},
                                    .environment = {{"HOME", db.parent_path().string()}},
                                    .stdin_data = ".output /dev/null\n" + script,
                                    .max_output_bytes = 4096});
  const double elapsed = ms_since(start);
  // Text on standard error counts as a failure even with exit code 0. A script with a rejected
  // statement does less work, and its time would look like a fast run.
  if (!result || result->status.exit_code != 0 || !result->stderr_text.empty())
    throw std::runtime_error("sqlite3 shell: " + (result ? result->stderr_text : result.error()));
  return elapsed;
}

// A temporary home holding the store of one shape, with its queries.
class ShapeStore {
 public:
  // The seed differs per shape but is fixed, so each run of the program draws from the same random
  // stream for a given shape. The constructor does all the slow work: it fills the store and then
  // prepares the queries.
  explicit ShapeStore(Shape shape) : shape_(shape), rng_(20261219 + shape.sessions), vocabulary_(rng_) {
    std::string pattern = (fs::temp_directory_path() / "ostrel-memory-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Has to come before the first call into the memory code, which finds its configuration and
    // its database through these environment variables.
    activate();
    test::write_text(root_ / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})");
    auto db = memory::open_connection();
    if (!db) throw std::runtime_error(db.error());
    // Building only: the measured writes run on connections the store opens as usual.
    (void)db->exec("PRAGMA synchronous = OFF");
    (void)db->exec("PRAGMA journal_mode = MEMORY");
    const auto start = Clock::now();
    // The session number is also the `order` of its record, so it decides the dates. The
    // zero-padded ids, such as session-00042, all have the same length.
    for (int s = 0; s < shape.sessions; ++s) {
      auto written =
          memory::upsert_session_snapshot(*db, session_record(vocabulary_, rng_, fmt::format("session-{:05}", s),
                                                              shape.fragments, s));
      if (!written) throw std::runtime_error(written.error());
    }
    // Leaves the store in the state an ingest leaves behind: fragments counted, memory enabled,
    // state "ready". `write_phase` ends with the same steps.
    auto fragments = memory::count_fragment_entries(*db);
    (void)memory::set_meta_value(*db, "enabled", "true");
    (void)memory::write_state_snapshot("ready", fragments.value_or(0), std::nullopt);
    // The build wrote without syncing: flush it now, so the first measured
    // write does not pay for the whole file.
    if (const int fd = ::open(db_path().c_str(), O_RDONLY); fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    }
    // Goes to standard error so that it stays out of the benchmark results on standard output. The
    // time includes the flush above.
    std::fprintf(stderr, "built %d x %d in %.0f s: %.0f MB\n", shape.sessions, shape.fragments,
                 ms_since(start) / 1000, static_cast<double>(fs::file_size(db_path())) / 1e6);
    // Drawn from the same vocabulary as the summaries, so the queries contain both words found in
    // most summaries and rare ones. That gives full-text matches of very different size.
    for (std::size_t q = 0; q < kQueries; ++q) {
      // Eight distinct words, and a scope text like the one turn setup builds.
      std::vector<std::string> words;
      // Draws again until eight different words are found. Repeats are frequent because the common
      // words come up so often, and the comparison is by text because the vocabulary itself can
      // hold a word twice.
      while (words.size() < 8) {
        std::string word = vocabulary_.word(rng_);
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
      }
      queries_.push_back({.user = fmt::format("{}", fmt::join(words, " ")),
                          .scope = "Session " + vocabulary_.words(rng_, 2) +
                                   " | related_skills_for_recall: docx, pdf | " + vocabulary_.words(rng_, 3),
                          .vector = random_vector(rng_)});
    }
  }
  // The variant with an error code is used so that a failed removal does not throw out of the
  // destructor.
  ~ShapeStore() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The variables belong to the whole process, so only one store is active at a time. Opening a
  // connection after the other shape was activated would reach the other file.
  void activate() const {
    infra::set_environment_value("HOME", root_.string());
    infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
  }
  // Has to name the same file that `open_connection` uses under this home. The flush, the size
  // report and the shell runs go to this path directly and not through the memory code.
  fs::path db_path() const { return root_ / "Documents" / "Ostrel" / "memory" / "long_term" / "session_memory.sqlite3"; }
  const std::vector<BenchQuery>& queries() const { return queries_; }
  // Gives 10 fragments whatever the shape, so write times compare between shapes. The running
  // number continues after the built sessions: in the shape with 1,000 sessions the first new one
  // gets order 1001.
  memory::SessionSnapshotRecord new_session(const std::string& id) {
    return session_record(vocabulary_, rng_, id, 10, shape_.sessions + static_cast<int>(++added_));
  }
  Vocabulary& vocabulary() { return vocabulary_; }
  // Shared by the build and the benchmarks. Every draw moves it on, so the data a benchmark gets
  // depends on which ones ran before it in the same process.
  std::mt19937& rng() { return rng_; }

 private:
  Shape shape_;
  // Must stay declared before `vocabulary_`: members are initialised in declaration order, and the
  // vocabulary draws from this generator in its constructor.
  std::mt19937 rng_;
  Vocabulary vocabulary_;
  fs::path root_;
  std::vector<BenchQuery> queries_;
  std::size_t added_ = 0;
};

// Builds a store on first use and keeps it until the program exits, so the minutes of building are
// paid once per shape. The benchmarks call it before their timing loop. Activation happens on
// every call, because the previous benchmark may have used the other shape.
ShapeStore& store_for(int shape) {
  static std::unique_ptr<ShapeStore> stores[2];
  if (!stores[shape]) stores[shape] = std::make_unique<ShapeStore>(kShapes[shape]);
  stores[shape]->activate();
  return *stores[shape];
}

void name_shape(benchmark::State& state) {
  const Shape shape = kShapes[state.range(0)];
  state.SetLabel(fmt::format("{} sessions x {} fragments", shape.sessions, shape.fragments));
}

// The statements one recall runs, per query, in the sqlite3 shell.
double statement_floor_ms(ShapeStore& store, infra::SqliteDatabase& db) {
  // The statements of each query, with the candidates this store gives it.
  std::string script;
  // One script for all queries, so the shell starts once and its start-up is spread over 200
  // queries.
  for (const auto& q : store.queries()) {
    const memory::MemorySearchQuery query = memory::build_memory_search_query(q.user, q.scope);
    std::vector<std::string> ids;
    // Runs a candidate statement on the open connection and adds its session ids in order,
    // skipping those already present. The script below then reads each candidate once, even if it
    // is both a text match and recent.
    auto collect = [&](std::string sql, std::optional<std::string> bound) {
      auto statement = db.prepare(sql);
      if (bound) statement.bind(1, *bound);
      while (statement.step() == SQLITE_ROW) {
        std::string id(statement.column_text(0).value_or(""));
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
    };
    // Up to 16 text matches and 10 recent sessions give at most 26 candidates, fewer when the two
    // lists overlap.
    collect("SELECT session_id FROM session_catalog_fts WHERE session_catalog_fts MATCH ?1 LIMIT 16", query.fts_query);
    collect("SELECT session_id FROM session_catalog ORDER BY updated_at DESC LIMIT 10", std::nullopt);
    // The query text must hold a value here. It is written into the script as a literal, since the
    // script has no bound parameters.
    script += "SELECT session_id FROM session_catalog_fts WHERE session_catalog_fts MATCH " +
              sql_text(*query.fts_query) + " LIMIT 16;\n";
    script += "SELECT session_id FROM session_catalog ORDER BY updated_at DESC LIMIT 10;\n";
    for (const auto& id : ids)
      script += "SELECT session_id, updated_at, summary_text, summary_embedding FROM session_catalog WHERE session_id = " +
                sql_text(id) + ";\n";
    // The second condition covers queries with fewer than three candidates.
    for (std::size_t i = 0; i < 3 && i < ids.size(); ++i)
      script += "SELECT c.session_id, c.title, c.skill_context, c.updated_at, f.fragment_index, f.user_text, "
                "f.assistant_text, f.fragment_embedding FROM session_fragments f JOIN session_catalog c ON "
                "c.session_id = f.session_id WHERE f.session_id = " +
                sql_text(ids[i]) + " ORDER BY f.fragment_index ASC;\n";
  }
  (void)shell_ms(store.db_path(), script);  // warm
  // Measured after the warming run, so that both this and the full run find the shell and the file
  // in the system's cache.
  const double startup = shell_ms(store.db_path(), "SELECT 1;\n");
  const double all = shell_ms(store.db_path(), script);
  // For example, 905 ms for the script and 5 ms for start-up give 900 / 200 = 4.5 ms per query.
  return (all - startup) / static_cast<double>(store.queries().size());
}

// The results are the counters. The time the benchmark library reports also contains the warming
// pass, which runs all queries once before any is measured.
void BM_Recall(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  auto db = memory::open_connection();
  if (!db) return state.SkipWithError(db.error().c_str());
  auto run = [&](const BenchQuery& q) {
    const memory::MemorySearchQuery query = memory::build_memory_search_query(q.user, q.scope);
    // Fewer than three results would mean less work and a flattering time, so it stops the run
    // instead of being counted.
    auto ranked = memory::query_ranked_fragments(*db, query, q.vector, 3);
    if (!ranked || ranked->size() != 3) throw std::runtime_error(ranked ? "short recall" : ranked.error());
  };
  std::vector<double> ms;
  for (auto _ : state) {
    for (const auto& q : store.queries()) run(q);  // warm
    for (const auto& q : store.queries()) {
      const auto start = Clock::now();
      run(q);
      ms.push_back(ms_since(start));
    }
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  // Computed after the loop, so the shell runs do not enter the reported time. It uses the same
  // file and the same connection as the recall.
  state.counters["statement_floor_ms"] = statement_floor_ms(store, *db);
}

// `index` is the row's position in the scan, not a fragment id.
struct Best {
  float score;
  std::size_t index;
};

// Keeps at most three entries, best first. With 0.9, 0.5 and 0.3 held, a 0.6 pushes out the 0.3,
// while another 0.3 returns at once, so on a tie with the last place the earlier row stays. The
// early return spares nearly all rows of a long scan the sort.
void keep_best(std::vector<Best>& best, Best candidate) {
  if (best.size() == 3 && candidate.score <= best.back().score) return;
  best.push_back(candidate);
  std::sort(best.begin(), best.end(), [](const Best& a, const Best& b) { return a.score > b.score; });
  if (best.size() > 3) best.pop_back();
}

void BM_BruteForceStore(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  auto db = memory::open_connection();
  if (!db) return state.SkipWithError(db.error().c_str());
  std::vector<double> ms;
  for (auto _ : state) {
    // Six scans, five of them counted, so the p50 is the middle one. Few are enough, because each
    // reads the vectors of the whole store.
    for (std::size_t q = 0; q < 6; ++q) {
      const auto start = Clock::now();
      std::vector<Best> best;
      // Preparing, reading, decoding and scoring all fall inside the measured time. That is the
      // difference to the in-memory scan, which measures scoring alone.
      auto statement = db->prepare("SELECT fragment_embedding FROM session_fragments");
      std::size_t index = 0;
      while (statement.step() == SQLITE_ROW) {
        auto vector = infra::decode_vector_blob(statement.column_blob(0).value_or(""));
        // A pair without a defined similarity counts as 0 and still takes its row number, so the
        // numbering follows the rows.
        keep_best(best, {infra::cosine_similarity(*vector, store.queries()[q].vector).value_or(0), index++});
      }
      if (q > 0) ms.push_back(ms_since(start));  // the first warms the cache
    }
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
}

void BM_BruteForceMemory(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  auto db = memory::open_connection();
  if (!db) return state.SkipWithError(db.error().c_str());
  // All vectors one after the other in a single block, about 410 MB for 100,000 fragments. It is
  // filled before the timing loop.
  std::vector<float> all;
  auto statement = db->prepare("SELECT fragment_embedding FROM session_fragments");
  while (statement.step() == SQLITE_ROW) {
    auto vector = infra::decode_vector_blob(statement.column_blob(0).value_or(""));
    all.insert(all.end(), vector->begin(), vector->end());
  }
  // Right only while each stored vector has exactly `kDimensions` values; one of another length
  // would shift every row after it.
  const std::size_t rows = all.size() / kDimensions;
  std::vector<double> ms;
  for (auto _ : state) {
    for (std::size_t q = 0; q < 10; ++q) {
      const auto start = Clock::now();
      std::vector<Best> best;
      // Each row is a view into the block without a copy: row 2 starts at value 2048.
      for (std::size_t r = 0; r < rows; ++r)
        keep_best(best, {infra::cosine_similarity(std::span<const float>(all.data() + r * kDimensions, kDimensions),
                                                  store.queries()[q].vector)
                             .value_or(0),
                         r});
      // Keeps the result in use, so the compiler cannot drop the scan.
      benchmark::DoNotOptimize(best);
      ms.push_back(ms_since(start));
    }
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
}

// The ingest's write phase for one record.
void write_phase(const memory::SessionSnapshotRecord& record) {
  // Declared before the connection, so it is released after it: locals are destroyed in reverse
  // order, and the database is closed while the lock is still held.
  auto lock = memory::acquire_memory_db_write_lock();
  // Opened anew for each record on purpose, since the opening is part of the phase being measured.
  auto db = memory::open_connection();
  if (!db) throw std::runtime_error(db.error());
  // Each step throws on failure, so a time is recorded only for a phase that ran to its end.
  if (auto written = memory::upsert_session_snapshot(*db, record); !written) throw std::runtime_error(written.error());
  if (auto enabled = memory::set_meta_value(*db, "enabled", "true"); !enabled) throw std::runtime_error(enabled.error());
  auto fragments = memory::count_fragment_entries(*db);
  if (!fragments) throw std::runtime_error(fragments.error());
  if (auto state = memory::write_state_snapshot("ready", *fragments, std::nullopt); !state)
    throw std::runtime_error(state.error());
}

// Builds the SQL of one session's write as plain text. It has no counterpart to the lock or to
// `write_state_snapshot`, so the shell time covers the database work only.
std::string write_script(const memory::SessionSnapshotRecord& r) {
  std::string s = "PRAGMA foreign_keys = ON;\nBEGIN DEFERRED;\n";
  // Deleting first makes the write a replacement if the session exists. Fragments go before the
  // catalog row here and after it below, the order a reference from fragment to session needs. The
  // full-text table needs its own delete, as foreign keys do not reach virtual tables.
  for (const char* table : {"session_fragments", "session_catalog", "session_catalog_fts"})
    s += fmt::format("DELETE FROM {} WHERE session_id = {};\n", table, sql_text(r.session_id));
  s += fmt::format(
      "INSERT INTO session_catalog(session_id, chat_path, title, skill_context, created_at, updated_at, content_hash, "
      "turn_count, summary_text, summary_embedding) VALUES({}, {}, {}, {}, {}, {}, {}, {}, {}, {});\n",
      sql_text(r.session_id), sql_text(r.chat_path), sql_text(r.title), sql_text(r.skill_context),
      sql_text(r.created_at), sql_text(r.updated_at), sql_text(r.content_hash), r.turn_count, sql_text(r.summary_text),
      sql_blob(r.summary_embedding));
  // The full-text table holds the session id beside the summary, so a match leads straight to the
  // catalog row.
  s += fmt::format("INSERT INTO session_catalog_fts(session_id, summary_text) VALUES({}, {});\n", sql_text(r.session_id),
                   sql_text(r.summary_text));
  // The vectors arrive as hex text that the shell has to read and parse, 11 of them for a session
  // of 10 fragments. That work is part of the shell time.
  for (const auto& f : r.fragments)
    s += fmt::format(
        "INSERT INTO session_fragments(fragment_id, session_id, fragment_index, user_text, assistant_text, "
        "fragment_text, fragment_embedding, created_at, updated_at) VALUES({}, {}, {}, {}, {}, {}, {}, {}, {});\n",
        sql_text(f.fragment_id), sql_text(f.session_id), f.fragment_index, sql_text(f.user_text),
        sql_text(f.assistant_text), sql_text(f.fragment_text), sql_blob(f.embedding), sql_text(f.created_at),
        sql_text(f.updated_at));
  // The conflict clause keeps one row per key: the first write inserts it, later ones overwrite
  // the value.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"embedding_model", memory::current_embedding_model_name()},
                                   {"embedding_dimensions", std::to_string(kDimensions)}})
    s += fmt::format(
        "INSERT INTO meta(key, value) VALUES({}, {}) ON CONFLICT(key) DO UPDATE SET value = excluded.value;\n",
        sql_text(key), sql_text(value));
  s += "COMMIT;\n";
  // Stands after COMMIT and so runs as a transaction of its own. The shell run therefore commits
  // twice per session.
  s += "INSERT INTO meta(key, value) VALUES('enabled', 'true') ON CONFLICT(key) DO UPDATE SET value = "
       "excluded.value;\nSELECT COUNT(*) FROM session_fragments;\n";
  return s;
}

void BM_Write(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  std::vector<double> ms, shell;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kWrites; ++i) {
      // The record is made before the clock starts, so drawing its text and vectors is not
      // counted.
      const auto record = store.new_session(fmt::format("bench-write-{:03}", i));
      const auto start = Clock::now();
      write_phase(record);
      ms.push_back(ms_since(start));
    }
    // One start-up time is taken off every shell run below, so small differences between starts
    // remain in those values.
    const double startup = shell_ms(store.db_path(), "SELECT 1;\n");
    // The ids differ from those written above, so these runs add new sessions too and do not
    // replace the ones just written. The script is built before `shell_ms` starts its clock.
    for (std::size_t i = 0; i < kWrites; ++i)
      shell.push_back(shell_ms(store.db_path(), write_script(store.new_session(fmt::format("bench-shell-{:03}", i)))) -
                      startup);
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["shell_p50_ms"] = percentile(shell, 0.5);
  state.counters["shell_p99_ms"] = percentile(shell, 0.99);
}

// Answers in the form of an OpenAI embeddings response: a `data` list whose entries carry their
// position and vector. The positions start at 0 in each answer, so they count within one request
// and not over the whole ingest.
test::ScriptedResponse embeddings(std::mt19937& rng, std::size_t count) {
  infra::Json data = infra::Json::array();
  for (std::size_t i = 0; i < count; ++i) data.push_back({{"index", i}, {"embedding", random_vector(rng)}});
  return test::json_response(infra::Json({{"data", data}}).dump());
}

void BM_IngestTask(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  test::LlmDouble model;
  // Points the embedding requests at the local double. This has to happen before the first ingest.
  infra::set_environment_value("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
  infra::set_environment_value("LLM_API_KEY", "bench-key");
  // Ten turns and the summary make 11 texts, sent as a batch of 8 and one of 3. Both answers are
  // made once and used for every task, which keeps drawing and serialising 11 vectors out of the
  // measured time.
  const auto first_batch = embeddings(store.rng(), 8), second_batch = embeddings(store.rng(), 3);
  std::vector<double> ms;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kIngestTasks; ++i) {
      const std::string id = fmt::format("bench-ingest-{:03}", i);
      const fs::path folder = store.db_path().parent_path() / "bench-sessions" / id;
      std::string chat = "# Ingest " + id + "\n\n";
      // The headings mark who speaks; the ingest splits the chat into turns by them. The file is
      // complete before the clock starts.
      for (int t = 0; t < 10; ++t)
        chat += "## [USER]\n" + store.vocabulary().words(store.rng(), 30) + "\n\n## [ASSISTANT]\n" +
                store.vocabulary().words(store.rng(), 130) + "\n\n";
      test::write_text(folder / "chat.md", chat);
      // Queued in the order in which the requests come. Each task uses up both answers, so they
      // are queued again for the next one.
      model.enqueue(test::LlmRoute::openai_embeddings, first_batch);
      model.enqueue(test::LlmRoute::openai_embeddings, second_batch);
      const auto start = Clock::now();
      auto written = memory::sync_chat_markdown_snapshot({.session_id = id, .session_dir = folder},
                                                         memory::memory_write_epoch().load());
      ms.push_back(ms_since(start));
      // Ten is the number of turns written above. Another count means the task did different work,
      // and its time would not compare.
      if (!written || *written != 10) return state.SkipWithError(written ? "nothing written" : written.error().c_str());
    }
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}

// A 400-message chat (200 turns: the summary and 200 fragments to embed, in
// 26 requests) ingested whole, beside its floor: the same 26 embedding answers
// received from the same double over loopback, posted and read but not parsed.
void BM_IngestTask400Messages(benchmark::State& state) {
  ShapeStore& store = store_for(static_cast<int>(state.range(0)));
  test::LlmDouble model;
  infra::set_environment_value("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
  infra::set_environment_value("LLM_API_KEY", "bench-key");
  constexpr int kTurns = 200;
  // One text per turn and one for the summary.
  constexpr std::size_t kTexts = kTurns + 1;
  std::vector<test::ScriptedResponse> answers;
  // Starts run 0, 8, 16 and so on up to 200. The minimum matters for the last batch, which holds
  // the single text left over: 25 * 8 + 1 = 201.
  for (std::size_t start = 0; start < kTexts; start += memory::embedding_chunk_size) {
    answers.push_back(embeddings(store.rng(), std::min(memory::embedding_chunk_size, kTexts - start)));
  }
  // One short text, whatever the size of the answer. The floor thus measures receiving the large
  // answers and hardly any sending.
  const infra::Json request{{"model", "bench"}, {"input", infra::Json::array({"text"})}, {"encoding_format", "float"}};
  std::vector<double> ms, floor_ms;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    // Five chats, a quarter of the small benchmark's count, since each one is twenty times as
    // long. The p50 is then the third of the five times.
    for (std::size_t i = 0; i < kIngestTasks / 4; ++i) {
      const std::string id = fmt::format("bench-ingest-400-{:03}", i);
      const fs::path folder = store.db_path().parent_path() / "bench-sessions" / id;
      std::string chat = "# Ingest " + id + "\n\n";
      for (int t = 0; t < kTurns; ++t)
        chat += "## [USER]\n" + store.vocabulary().words(store.rng(), 30) + "\n\n## [ASSISTANT]\n" +
                store.vocabulary().words(store.rng(), 130) + "\n\n";
      test::write_text(folder / "chat.md", chat);
      for (const auto& answer : answers) model.enqueue(test::LlmRoute::openai_embeddings, answer);
      auto start = Clock::now();
      auto written = memory::sync_chat_markdown_snapshot({.session_id = id, .session_dir = folder},
                                                         memory::memory_write_epoch().load());
      ms.push_back(ms_since(start));
      if (!written || *written != kTurns) {
        return state.SkipWithError(written ? "not every turn written" : written.error().c_str());
      }
      // The ingest has used up the first set, so the same answers are queued a second time for the
      // floor.
      for (const auto& answer : answers) model.enqueue(test::LlmRoute::openai_embeddings, answer);
      // Reset for each chat, so the counter shows the bytes of one round of 26 answers and not the
      // sum of all rounds.
      answer_bytes = 0;
      start = Clock::now();
      // The requests go out one after the other, so the floor is the sum of the single receive
      // times.
      for (std::size_t a = 0; a < answers.size(); ++a) {
        auto received = llm::post_llm_text(llm::LlmProvider::OpenAi, model.base_url() + "/v1/embeddings", "bench-key",
                                           true, request, std::nullopt);
        if (!received) return state.SkipWithError(received.error().message.c_str());
        answer_bytes += received->text.size();
      }
      floor_ms.push_back(ms_since(start));
    }
  }
  name_shape(state);
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["receive_p50_ms"] = percentile(floor_ms, 0.5);
  // A ratio of 1.5 means that the whole ingest takes half as long again as receiving its answers
  // one by one.
  state.counters["ratio"] = percentile(ms, 0.5) / percentile(floor_ms, 0.5);
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

// The argument is the position in `kShapes`. One iteration is enough because each benchmark
// repeats its work inside the loop, and a second one would write the same session ids again in the
// benchmarks that write.
#define OSTREL_PER_SHAPE(bench) BENCHMARK(bench)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)
// The benchmarks run in this order. Recall and the scans come first and see the store as built,
// before the write and ingest benchmarks add sessions to it.
OSTREL_PER_SHAPE(BM_Recall);
OSTREL_PER_SHAPE(BM_BruteForceStore);
OSTREL_PER_SHAPE(BM_BruteForceMemory);
OSTREL_PER_SHAPE(BM_Write);
OSTREL_PER_SHAPE(BM_IngestTask);
OSTREL_PER_SHAPE(BM_IngestTask400Messages);

}  // namespace
