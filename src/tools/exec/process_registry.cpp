/*
 * Keeps the records of background processes in one JSON file and brings them in line with what is
 * still running. A change takes the mutex, reads the file, edits the records in memory and
 * replaces the file, so two threads cannot lose each other's updates. The reconciling load works
 * the same way: it adds live records, drops those of vanished sessions, then marks lost processes
 * orphaned or exited. Reading and saving take no lock themselves, so code that does both belongs
 * inside the locked functions.
 */
#include "tools/exec/process_registry.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <system_error>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::tools {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistryFileName = "processes.json";

// Guards the read-change-save cycle between threads of this program, not between programs. It is
// not recursive: a callback run under it must not call a function that locks it again, or the
// thread deadlocks.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Moves an unreadable registry out of the way, so the save that follows
// neither destroys it nor keeps failing on it.
std::expected<void, std::string> set_aside_unreadable_registry(const std::string& reason) {
  auto path = exec_registry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The new name stays in the same folder, so the rename does not cross file systems. The time
  // plus eight characters of a UUID keep files set aside in the same millisecond apart.
  fs::path aside = path->parent_path() / fmt::format("{}.corrupt-{}-{}", kRegistryFileName, infra::now_unix_millis(),
                                                          infra::uuid_v4().substr(0, 8));
  fs::rename(*path, aside, ec);
  if (ec) {
    return std::unexpected(
        fmt::format("EXEC_REGISTRY_SET_ASIDE_FAILED: failed to set aside '{}': {} ({})", path->string(), ec.message(), reason));
  }
  infra::log_args("WARN", "[exec] Set aside unreadable process registry as {}: {}", aside.filename().string(), reason);
  return {};
}

// The registry for a cycle that saves: an unreadable file is set aside and
// the cycle starts from the empty registry.
std::expected<PersistedExecRegistry, std::string> read_registry_for_change() {
  auto registry = read_exec_registry();
  if (registry) return registry;
  // Read failures lead here as well as parse failures. If the file cannot be moved, the cycle
  // stops with an error, so the save cannot replace contents nobody could read.
  if (auto aside = set_aside_unreadable_registry(registry.error()); !aside) return std::unexpected(aside.error());
  return PersistedExecRegistry{};
}

// Whether a process with this id still exists; only a definite "no such
// process" counts as gone.
bool process_is_gone(std::uint32_t pid) {
  // Signal 0 delivers nothing and just checks the target. A process owned by another user fails
  // with EPERM, which shows that it exists and so does not count as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::expected<fs::path, std::string> exec_registry_path() {
  auto dir = infra::exec_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / std::string(kRegistryFileName);
}

std::expected<PersistedExecRegistry, std::string> read_exec_registry() {
  auto path = exec_registry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  auto status = fs::status(*path, ec);
  // A missing file is the normal first-run case and yields an empty registry below. Other errors
  // are reported, since treating them as empty would let a later save overwrite existing records.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(fmt::format("EXEC_REGISTRY_READ_FAILED: failed to read '{}': {}", path->string(), ec.message()));
  }
  if (!fs::exists(status)) return PersistedExecRegistry{};
  auto bytes = infra::read_own_record_bytes(*path);
  if (!bytes) {
    return std::unexpected(fmt::format("EXEC_REGISTRY_READ_FAILED: failed to read '{}': {}", path->string(),
                                       infra::file_error_text(bytes.error())));
  }
  if (auto fault = infra::first_utf8_fault(*bytes)) {
    return std::unexpected(fmt::format("EXEC_REGISTRY_READ_FAILED: failed to read '{}': {}", path->string(),
                                       infra::describe_utf8_fault(*fault)));
  }
  // A blank file counts as an empty registry; passed on to the parser it would come back as a
  // parse failure.
  if (infra::is_all_whitespace(*bytes)) return PersistedExecRegistry{};
  auto registry = infra::read_json_text<PersistedExecRegistry>(*bytes);
  if (!registry) {
    return std::unexpected(fmt::format("EXEC_REGISTRY_PARSE_FAILED: failed to parse '{}': {}", path->string(), registry.error()));
  }
  return registry;
}

std::expected<void, std::string> save_exec_registry(const PersistedExecRegistry& registry) {
  // Sorting, cutting and the new timestamp apply to a copy, so the caller's registry may hold more
  // records than the file, in another order.
  PersistedExecRegistry copy = registry;
  order_and_cut_exec_records(copy.processes);
  copy.updated_at_ms = infra::now_unix_millis();
  std::string text = infra::json_dump(infra::write_json(copy), 2);
  auto path = exec_registry_path();
  if (!path) return std::unexpected(path.error());
  // The atomic write leaves either the old or the new contents in place, so a reader that takes no
  // lock does not see half a file.
  if (auto written = infra::write_file_atomic(*path, text, infra::kPrivateFileMode); !written) {
    return std::unexpected("EXEC_REGISTRY_WRITE_FAILED: " + written.error());
  }
  return {};
}

void order_and_cut_exec_records(std::vector<PersistedExecRecord>& records) {
  // Sorting has to precede the cut, which then drops the records unseen for longest. Ties keep
  // their order.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a.last_seen_at_ms > b.last_seen_at_ms;
  });
  if (records.size() > kExecRegistryMaxRecords) records.resize(kExecRegistryMaxRecords);
}

void upsert_persisted_exec_record(std::vector<PersistedExecRecord>& records, PersistedExecRecord record) {
  auto same = std::find_if(records.begin(), records.end(),
                           [&](const auto& existing) { return existing.process_id == record.process_id; });
  if (same != records.end()) {
    *same = std::move(record);
  } else {
    // A new record goes to the end, so among equal last-seen times it ranks last: if the list is
    // full and every record has the same time, the new one is the one cut.
    records.push_back(std::move(record));
  }
  order_and_cut_exec_records(records);
}

bool reconcile_unmanaged_registry_records(std::vector<PersistedExecRecord>& records,
                                          const std::set<std::string>& live_process_ids) {
  bool changed = false;
  for (auto& record : records) {
    bool live = live_process_ids.contains(record.process_id);
    // Both steps can apply in one pass: a running record with no live process becomes orphaned
    // here, and if its process id no longer exists the next step turns it into exited.
    if (record.background && record.status == "running" && !live) {
      record.status = "orphaned";
      record.stdin_open = false;
      record.orphaned = true;
      record.last_seen_at_ms = infra::now_unix_millis();
      if (!record.recovery_note) record.recovery_note = std::string(kExecRecoveryNote);
      changed = true;
    }
    // The range check protects the kill call: 0 would address the caller's own process group, and
    // a value above INT_MAX could turn negative in the cast and address another group.
    if (record.orphaned && record.background && !live && record.pid && *record.pid >= 1 &&
        *record.pid <= static_cast<std::uint32_t>(INT_MAX) && process_is_gone(*record.pid)) {
      auto now = infra::now_unix_millis();
      record.status = "exited";
      record.stdin_open = false;
      record.orphaned = false;
      // The true end is unknown, so the finish time is the moment the loss was noticed; the exit
      // code is left as recorded.
      record.finished_at_ms = now;
      record.last_seen_at_ms = now;
      record.recovery_note.reset();
      changed = true;
    }
  }
  // After a change the records are not sorted or cut here; saving does that on its own copy.
  if (changed) return true;
  auto before = records.size();
  order_and_cut_exec_records(records);
  // A mere reordering returns false, so it does not cause the file to be rewritten.
  return records.size() != before;
}

std::expected<void, std::string> upsert_exec_registry_record(const PersistedExecRecord& record) {
  std::lock_guard lock(registry_mutex());
  auto registry = read_registry_for_change();
  if (!registry) return std::unexpected(registry.error());
  upsert_persisted_exec_record(registry->processes, record);
  return save_exec_registry(*registry);
}

std::expected<void, std::string> change_exec_registry(const std::function<bool(PersistedExecRegistry&)>& change) {
  std::lock_guard lock(registry_mutex());
  auto registry = read_registry_for_change();
  if (!registry) return std::unexpected(registry.error());
  // False from the callback means nothing is written and its edits are discarded, though an
  // unreadable file has been moved aside by then.
  if (!change(*registry)) return {};
  return save_exec_registry(*registry);
}

std::expected<std::size_t, std::string> forget_exec_records_for_session(const std::string& session_id) {
  std::lock_guard lock(registry_mutex());
  auto registry = read_registry_for_change();
  if (!registry) return std::unexpected(registry.error());
  auto removed = std::erase_if(registry->processes, [&](const auto& record) { return record.session_id == session_id; });
  // With no match the file is left alone, and its update time with it.
  if (removed == 0) return std::size_t{0};
  if (auto saved = save_exec_registry(*registry); !saved) return std::unexpected(saved.error());
  return removed;
}

std::expected<PersistedExecRegistry, std::string> load_exec_registry_reconciled(
    const std::function<std::set<std::string>()>& live_process_ids, UnparsableExecRegistry unparsable,
    std::span<const PersistedExecRecord> live_records) {
  std::lock_guard lock(registry_mutex());
  auto registry = read_exec_registry();
  // Writing live records sets an unparsable file aside, as every change does.
  const bool set_aside = unparsable == UnparsableExecRegistry::set_aside || !live_records.empty();
  // Just parse failures are recovered from here. A file that could not be read at all stays in
  // place and its error is returned below.
  if (!registry && set_aside && registry.error().starts_with("EXEC_REGISTRY_PARSE_FAILED")) {
    if (auto aside = set_aside_unreadable_registry(registry.error()); !aside) return std::unexpected(aside.error());
    registry = PersistedExecRegistry{};
  }
  if (!registry) return registry;
  for (const auto& record : live_records) upsert_persisted_exec_record(registry->processes, record);
  // Asked for under the lock and after the read. Gathered earlier, the set could miss a process
  // whose record was written in between, and that record would be marked orphaned.
  std::set<std::string> live = live_process_ids();

  bool dropped = false;
  // If the sessions folder cannot be determined, no record is dropped and the load goes on.
  if (auto sessions = infra::sessions_dir()) {
    // Many records share a session: its folders are looked up once.
    std::map<std::string, bool, std::less<>> session_gone;
    std::erase_if(registry->processes, [&](const auto& record) {
      auto [known, inserted] = session_gone.try_emplace(record.session_id, false);
      if (inserted) {
        auto folders = runtime::session_folders_by_id_in_dir(*sessions, record.session_id);
        // A session counts as gone only when the lookup succeeds and finds no folder; a failed
        // lookup keeps its records.
        known->second = folders && folders->empty();
      }
      dropped = dropped || known->second;
      return known->second;
    });
  }
  // Run as its own statement, because inside the condition below a true earlier operand would skip
  // the reconciling.
  bool reconciled = reconcile_unmanaged_registry_records(registry->processes, live);
  // A load that changed nothing leaves the file untouched. When a save is needed and fails, the
  // whole load fails.
  if (!live_records.empty() || dropped || reconciled) {
    if (auto saved = save_exec_registry(*registry); !saved) return std::unexpected(saved.error());
  }
  return registry;
}

}  // namespace ostrel::tools
