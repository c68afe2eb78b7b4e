#pragma once
// The memory state file `state.json` beside the store (setup state, backend,
// embedding model, fragment count, last change and last error), the status
// record built from it for the sidebar and the turn, and the sidebar's
// memory overview. Reading the status repairs two stale states: a rebuild
// that never finished and an index built for another embedding model. The
// file is written through the atomic writer, so a reader finds a whole file,
// and every write tells the windows (runtime::notify_memory_state_changed).
//
// A "ready" state with a `last_error` is memory that stays on after a failure
// that passes (the embedding service down, busy or slow): indexing and recall
// go on, and the next successful one clears the error. A "failed" state
// stops both until memory is enabled, cleared or rebuilt.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "memory/global_rules.hpp"

namespace ostrel::memory {

inline constexpr std::string_view memory_backend_name = "sqlite_session_index_v1";
inline constexpr std::string_view unfinished_rebuild_error =
    "Previous semantic memory rebuild did not complete. Click Rebuild to try again.";

struct LongTermMemoryState {
  std::string setup_state = "disabled";  // "disabled", "ready", "rebuilding" or "failed"
  std::string backend = std::string(memory_backend_name);
  std::string model_name;
  std::string storage_path;
  std::uint64_t entry_count = 0;  // fragment rows
  std::optional<std::string> last_updated_at;
  std::optional<std::string> last_error;

  static constexpr infra::RecordForm form{.name = "LongTermMemoryState"};
  static void describe(auto& f, auto& r) {
    f.required("setup_state", r.setup_state);
    f.required("backend", r.backend);
    f.required("model_name", r.model_name);
    f.required("storage_path", r.storage_path);
    f.required("entry_count", r.entry_count);
    f.nullable("last_updated_at", r.last_updated_at);
    f.nullable("last_error", r.last_error);
  }

  // Disabled, no fragments, the current model and store path.
  static std::expected<LongTermMemoryState, std::string> empty();
};

struct SidebarSemanticMemoryStatus {
  bool enabled = false;
  bool initialized = false;  // the store file exists
  std::string setup_state = "disabled";
  std::string backend = std::string(memory_backend_name);
  std::string model_name;
  std::uint64_t entry_count = 0;
  std::optional<std::string> last_updated_at;
  std::string storage_path;
  std::uint64_t disk_usage_bytes = 0;  // the main file only
  std::optional<std::string> last_error;

  static constexpr infra::RecordForm form{.name = "SidebarSemanticMemoryStatus"};
  static void describe(auto& f, auto& r) {
    f.required("enabled", r.enabled);
    f.required("initialized", r.initialized);
    f.required("setup_state", r.setup_state);
    f.required("backend", r.backend);
    f.required("model_name", r.model_name);
    f.required("entry_count", r.entry_count);
    f.optional("last_updated_at", r.last_updated_at);
    f.required("storage_path", r.storage_path);
    f.required("disk_usage_bytes", r.disk_usage_bytes);
    f.optional("last_error", r.last_error);
  }
};

struct SidebarMemorySummary {
  bool rules_ready = false;
  bool memory_enabled = false;
  std::string setup_state;
  std::uint64_t entry_count = 0;

  static constexpr infra::RecordForm form{.name = "SidebarMemorySummary"};
  static void describe(auto& f, auto& r) {
    f.required("rules_ready", r.rules_ready);
    f.required("memory_enabled", r.memory_enabled);
    f.required("setup_state", r.setup_state);
    f.required("entry_count", r.entry_count);
  }
};

struct SidebarMemoryListResponse {
  SidebarMemorySummary summary;
  std::optional<GlobalRulesDocument> global_rules;
  std::optional<SidebarSemanticMemoryStatus> semantic_memory;

  static constexpr infra::RecordForm form{.name = "SidebarMemoryListResponse"};
  static void describe(auto& f, auto& r) {
    f.required("summary", r.summary);
    f.optional("global_rules", r.global_rules);
    f.optional("semantic_memory", r.semantic_memory);
  }
};

// UTC with "+00:00" and the fractional digits the time needs (none, 3, 6 or 9).
std::string now_rfc3339();

// Whether the user's preferences switch long-term memory on.
bool memory_enabled_preference();

// The pretty-printed text of `state.json` (two-space indent, no final line feed).
std::string state_file_text(const LongTermMemoryState& state);

// The stored state normalised; the empty state without a file.
std::expected<LongTermMemoryState, std::string> read_state();
std::expected<LongTermMemoryState, std::string> normalize_state(LongTermMemoryState state);
std::expected<void, std::string> write_state(const LongTermMemoryState& state);

std::expected<SidebarSemanticMemoryStatus, std::string> build_status_from_state(const LongTermMemoryState& state,
                                                                                bool enabled);
// Records a state stamped now and answers its status.
std::expected<SidebarSemanticMemoryStatus, std::string> write_state_snapshot(std::string_view setup_state,
                                                                             std::uint64_t entry_count,
                                                                             std::optional<std::string> last_error);
std::expected<SidebarSemanticMemoryStatus, std::string> get_semantic_memory_status();

// Records a failure that passes while memory is on and "ready": the state
// stays "ready" with its count and `error` as its last error. Nothing is
// written when memory is off, not "ready", or (with an epoch) was cleared,
// disabled or rebuilt since that epoch was read. Holds the write lock.
void record_transient_memory_failure(const std::string& error, std::optional<std::uint64_t> epoch = std::nullopt);

// Stops memory after a refusal of the embedding service (the model missing,
// the key refused): a "ready" state becomes "failed" with `error`, keeping
// its count; any other state is left as it is. Holds the write lock.
void record_lasting_memory_failure(const std::string& error);

// Drops the last error of a "ready" state after memory worked again.
void clear_transient_memory_failure();

// Makes sure the global rules file exists, then reads the status.
std::expected<SidebarMemoryListResponse, std::string> sidebar_memory_overview(std::optional<std::string_view> language);

}  // namespace ostrel::memory
