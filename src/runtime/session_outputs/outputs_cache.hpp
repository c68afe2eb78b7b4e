#pragma once
// Where the outputs index is kept between builds: one copy in memory for the
// process, tied to the change of the held sessions index it was built from,
// and one in `session_outputs.index.json` beside the sessions index, tied to
// the modification time of the sessions index file that held it; the
// background rebuild; and the two loading policies of the outputs commands.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_outputs/outputs_index.hpp"

namespace ostrel::runtime::session_outputs {

inline constexpr std::string_view kOutputsIndexFileName = "session_outputs.index.json";
inline constexpr std::uint64_t kCachedOutputsMaxAgeMs = 60'000;
// The background rebuild's wait before it builds (a slow constant).
inline constexpr std::chrono::milliseconds kRebuildDelay{1500};

// The memory copy when it was built from the sessions index's version
// `sessions_index` and is at most a minute old.
std::shared_ptr<const SessionOutputsIndex> cached_outputs_if_fresh(const SessionIndexVersionNow& sessions_index);

// The file's copy when the sessions index file holds version
// `sessions_index` and has the modification time the copy recorded; taken
// into memory with `builtAtMs` set to now.
std::shared_ptr<const SessionOutputsIndex> persisted_outputs_if_fresh(const SessionIndexVersionNow& sessions_index);

// "Failed to read {path}: {error}" or "Failed to parse {path}: {error}".
std::expected<SessionOutputsIndex, std::string> read_outputs_index_from_path(const std::filesystem::path& path);

// Writes the index file (two-space indentation, no final newline, 0600)
// through a temporary file, so a reader never sees half of it.
std::expected<void, std::string> persist_outputs_index(const SessionOutputsIndex& index);

// The text persist_outputs_index writes.
std::string outputs_index_file_text(const SessionOutputsIndex& index);

// Replaces the memory copy whole. The copy is shared, never changed in place,
// so handing it out costs no copy of its entries.
std::shared_ptr<const SessionOutputsIndex> store_cached_outputs(SessionOutputsIndex index);

// Starts one background rebuild unless one runs; the thread waits the rebuild
// delay (ended early by the exit), builds, writes the file and replaces the
// memory copy.
void schedule_outputs_index_rebuild();
bool outputs_rebuild_running();
// Rebuild threads started since the process began.
std::uint64_t outputs_rebuilds_started();

struct LoadedOutputsIndex {
  std::shared_ptr<const SessionOutputsIndex> index;  // never null
  bool cached = false;  // false only when this call built it
};

// The list's policy: a fresh copy, else a build (written to the file and memory).
std::expected<LoadedOutputsIndex, std::string> load_outputs_index_with_cache_state(bool force);

// The summary's policy: unforced, it answers a fresh copy, else a stale one
// or an empty index while a rebuild runs in the background; it never builds
// on the caller's thread and never fails.
std::expected<LoadedOutputsIndex, std::string> load_outputs_summary_index_with_cache_state(bool force);

struct SessionOutputsSummary {
  std::uint64_t count = 0;
  std::uint64_t updated_at = 0;
  bool cached = false;

  bool operator==(const SessionOutputsSummary&) const = default;

  static constexpr infra::RecordForm form{.name = "SessionOutputsSummary"};
  static void describe(auto& f, auto& r) {
    f.required("count", r.count);
    f.required("updatedAt", r.updated_at);
    f.required("cached", r.cached);
  }
};

SessionOutputsSummary summarize_outputs(const LoadedOutputsIndex& loaded);

// Test seam: forgets the memory copy (the process keeps one copy for its life).
void reset_outputs_cache_for_tests();

}  // namespace ostrel::runtime::session_outputs
