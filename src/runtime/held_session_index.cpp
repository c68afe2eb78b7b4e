#include "runtime/held_session_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <system_error>

#include "infra/concurrency/background_thread.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/heap_memory.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_listing_text.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// One copy per index path, never destroyed: a writer may still hold one, and a
// process has one sessions folder (tests have a few hundred small ones).
std::map<fs::path, std::unique_ptr<HeldSessionIndex>>& held_copies() {
  static auto* copies = new std::map<fs::path, std::unique_ptr<HeldSessionIndex>>();
  return *copies;
}

std::condition_variable_any& written_cv() {
  static auto* cv = new std::condition_variable_any();
  return *cv;
}

fs::path marker_path(const HeldSessionIndex& held) { return held.path.parent_path() / kSessionsIndexUnsavedMarkerName; }

bool has_unsaved_changes(const HeldSessionIndex& held) {
  return held.needs_repair || held.changes_coming > 0 || held.generation != held.written_generation;
}

// Makes the marker exist exactly while something is unsaved.
void settle_marker(HeldSessionIndex& held) {
  bool& made = held.marker_made;
  fs::path marker = marker_path(held);
  if (has_unsaved_changes(held) && !made) {
    // The first save of a new home comes before its sessions folder.
    if (auto made_dir = infra::ensure_dir(held.path.parent_path()); !made_dir) {
      infra::log_args("INFO", "[session] Failed to create index marker {}: {}", marker.string(), made_dir.error());
      return;
    }
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      infra::log_args("INFO", "[session] Failed to create index marker {}: {}", marker.string(),
                      std::system_category().message(errno));
      return;
    }
    ::close(fd);
    made = true;
  } else if (!has_unsaved_changes(held) && made) {
    std::error_code ec;
    fs::remove(marker, ec);
    made = false;
  }
}

void load_from_file(HeldSessionIndex& held) {
  held.stamp = infra::file_version_at(held.path);
  held.stamp_kept = !held.stamp || infra::may_keep_reading_of(*held.stamp);
  if (!held.stamp) {
    held.entries = std::unexpected(SessionIndexFileFault{SessionIndexFileFault::Kind::missing, {}});
  } else if (auto text = infra::read_own_record_to_string(held.path); !text) {
    held.entries = std::unexpected(SessionIndexFileFault{SessionIndexFileFault::Kind::unreadable, text.error()});
  } else if (auto entries = parse_sessions_index(*text); !entries) {
    held.entries = std::unexpected(SessionIndexFileFault{SessionIndexFileFault::Kind::unparsable, entries.error()});
  } else {
    keep_session_index_order(*entries);  // a stable sort of a sorted list moves every entry twice
    held.entries = std::move(*entries);
  }
  // A read counts as a change of the listing, but of no entry: a reconcile
  // surveying the folders meanwhile is newer than any file it would replace.
  ++held.generation;
  held.written_generation = held.generation;
}

// The text of the file for the held entries. In index order (as they are
// kept) it is the listing's text, indented: under the lock the listing is
// brought up to date and copied into the writer's own storage (so the next
// change mends it in place), and it is indented after. In another order (an
// index persisted so) the entries are written as they are.
std::function<std::string()> file_text_of(HeldSessionIndex& held) {
  if (!held.entries) return [] { return std::string("[]"); };
  if (std::is_sorted(held.entries->begin(), held.entries->end(), session_index_order)) {
    held.writer_listing.assign(*held_session_listing_json(held));
    return [&held] { return infra::indented_json_text(held.writer_listing, 2); };
  }
  return [entries = *held.entries] { return infra::json_dump(session_index_entries_to_json(entries), 2); };
}

// While changes keep coming, a write starts no sooner than this after the
// one before it started, nor sooner than three times that write's length
// after it ended: a run of saves is written in a few writes, and the writes
// and syncs of the index leave the disk to the saves' own most of the time.
constexpr auto index_write_spacing = std::chrono::milliseconds(50);

// A file text this long (some five thousand conversations) hands the
// allocator's free pages back once the writes are done.
constexpr std::size_t kTrimAfterWriteBytes = 1u << 20;

// Writes until the file holds the latest change; the lock is free while
// writing, and while waiting for the next write's time (on the writer's own
// thread, whose stop at exit ends the wait but no write).
std::size_t write_until_current(HeldSessionIndex& held, std::unique_lock<std::recursive_mutex>& lock,
                                std::optional<std::stop_token> stop) {
  using Clock = std::chrono::steady_clock;
  std::size_t largest = 0;
  while (held.generation != held.written_generation && held.generation != held.failed_generation) {
    if (stop && !stop->stop_requested() && Clock::now() < held.next_write_at) {
      const Clock::time_point at = held.next_write_at;
      written_cv().wait_until(lock, *stop, at, [] { return false; });
      continue;
    }
    const Clock::time_point started = Clock::now();
    std::uint64_t generation = held.generation;
    std::function<std::string()> text_of = file_text_of(held);
    lock.unlock();
    std::string text = text_of();
    largest = std::max(largest, text.size());
    auto written = infra::write_file_atomic(held.path, text, infra::kPrivateFileMode);
    std::optional<infra::FileVersion> stamp = infra::file_version_at(held.path);
    const Clock::time_point ended = Clock::now();
    lock.lock();
    held.next_write_at = std::max(started + index_write_spacing, ended + 3 * (ended - started));
    if (written) {
      // What the file holds is this copy's own: it stands for the version
      // just written.
      held.written_generation = generation;
      held.stamp = stamp;
      held.stamp_kept = true;
    } else {
      held.failed_generation = generation;
      infra::log_args("INFO", "[session] Failed to write sessions index {}: {}", held.path.string(), written.error());
    }
  }
  // The copy goes once the file is current: kept from one run of saves to
  // the next, a long history's listing would be held twice.
  held.writer_listing.clear();
  held.writer_listing.shrink_to_fit();
  held.writer_running = false;
  settle_marker(held);
  written_cv().notify_all();
  return largest;
}

void start_writer(HeldSessionIndex& held) {
  if (held.writer_running) return;
  held.writer_running = true;
  auto started = infra::BackgroundThread::start("session index writer", [&held](std::stop_token stop) {
    // A stop request at exit does not cut the write short: it is what the
    // time-limited shutdown waits for.
    std::size_t largest = 0;
    {
      auto lock = lock_sessions_index();
      largest = write_until_current(held, lock, stop);
    }
    // A long history's file text and the listing's copy were made and let go
    // here: their pages go back now rather than at the end of the next turn.
    if (largest >= kTrimAfterWriteBytes) infra::trim_heap();
  });
  if (!started) {
    infra::log_args("INFO", "[session] No thread for the index writer, writing now: {}", started.error());
    auto lock = lock_sessions_index();
    write_until_current(held, lock, std::nullopt);
  }
}

}  // namespace

HeldSessionIndex& held_session_index(const fs::path& path) {
  auto& slot = held_copies()[path];
  if (!slot) {
    slot = std::make_unique<HeldSessionIndex>();
    slot->path = path;
    load_from_file(*slot);
    std::error_code ec;
    bool marker_found = fs::exists(marker_path(*slot), ec);
    slot->marker_made = marker_found;
    slot->needs_repair = marker_found;
    return *slot;
  }
  HeldSessionIndex& held = *slot;
  bool all_written = held.generation == held.written_generation && !held.writer_running;
  if (all_written && (!held.stamp_kept || infra::file_version_at(path) != held.stamp)) load_from_file(held);
  return held;
}

void note_held_session_index_changed(HeldSessionIndex& held, std::optional<std::string_view> changed_id) {
  ++held.generation;
  if (changed_id) {
    held.entry_changed_at[std::string(*changed_id)] = held.generation;
  } else {
    held.all_changed_at = held.generation;
  }
  // The listing is mended from the entries as they are then, so an id changed
  // again (a session saved over and over) is listed once.
  auto& ids = held.listing_changed_ids;
  ++held.listing_changes;
  if (!changed_id) {
    held.listing_mendable = false;
  } else if (std::find(ids.begin(), ids.end(), *changed_id) == ids.end()) {
    if (ids.size() < kListingMendLimit) ids.emplace_back(*changed_id);
    else held.listing_mendable = false;
  }
  held.needs_repair = false;
  settle_marker(held);
  start_writer(held);
}

bool held_session_index_entry_changed_since(const HeldSessionIndex& held, std::string_view id,
                                            std::uint64_t generation) {
  if (held.all_changed_at > generation) return true;
  auto found = held.entry_changed_at.find(std::string(id));
  return found != held.entry_changed_at.end() && found->second > generation;
}

bool flush_held_session_index(infra::Deadline deadline) {
  auto lock = lock_sessions_index();
  auto all_written = [] {
    for (const auto& [path, held] : held_copies()) {
      if (held->writer_running) return false;
    }
    return true;
  };
  if (deadline == infra::no_deadline) {
    written_cv().wait(lock, all_written);
    return true;
  }
  return written_cv().wait_until(lock, deadline, all_written);
}

SessionIndexChangeComing::SessionIndexChangeComing() {
  auto path = sessions_index_path();
  if (!path) return;
  auto lock = lock_sessions_index();
  HeldSessionIndex& held = held_session_index(*path);
  ++held.changes_coming;
  settle_marker(held);
  path_ = std::move(*path);
}

SessionIndexChangeComing::~SessionIndexChangeComing() {
  if (!path_) return;
  auto lock = lock_sessions_index();
  HeldSessionIndex& held = *held_copies().at(*path_);
  --held.changes_coming;
  settle_marker(held);
}

}  // namespace ostrel::runtime
