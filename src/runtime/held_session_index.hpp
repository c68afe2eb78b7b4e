#pragma once
// The session index held in memory: every read and change of the index goes
// through this copy, and a background writer brings `sessions.index.json` up to
// date (atomically; changes made while a write runs go into the next one).
//
// The file stays the truth between runs: the copy is read from it on first use,
// and again whenever the file changed on disk behind this process while none of
// its own changes is unwritten (a hand edit, a removal).
//
// A marker file beside the index exists from just before a change reaches the
// session folders until the index file holds it. A process killed in between
// leaves the marker, and the next one finds its copy `needs_repair`: the index
// may list deleted sessions or miss saved ones until it is rebuilt from the
// folders.
//
// Every function here but flush_held_session_index expects the caller to hold
// lock_sessions_index().
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "runtime/session_index.hpp"
#include "runtime/session_listing_text.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kSessionsIndexUnsavedMarkerName = ".sessions.index.unsaved";

// Why the file gave no entries when last read.
struct SessionIndexFileFault {
  enum class Kind { missing, unreadable, unparsable };
  Kind kind = Kind::missing;
  std::string message;  // the read or parse error; empty when missing
};

struct HeldSessionIndex {
  std::filesystem::path path;
  std::expected<std::vector<SessionIndexEntry>, SessionIndexFileFault> entries =
      std::unexpected(SessionIndexFileFault{});
  bool needs_repair = false;

  // Changes so far (this process's, and each read of the file); which ids
  // this process's changes touched, so a slow reconcile started at an earlier
  // count keeps what was saved or deleted meanwhile.
  std::uint64_t generation = 0;
  std::uint64_t all_changed_at = 0;
  std::unordered_map<std::string, std::uint64_t> entry_changed_at;

  // The listing the interface asks for (session_listing_text.hpp), as JSON
  // text brought up to date with change number `listing_generation`, and
  // reused until the next change.
  std::shared_ptr<std::string> listing_json;
  std::uint64_t listing_generation = 0;
  // The ids changed since then by `listing_changes` changes of one entry
  // each (each id once); the listing is mended for them while
  // `listing_mendable` (every id listed once, no other kind of change since,
  // no more than kListingMendLimit ids).
  std::vector<std::string> listing_changed_ids;
  std::uint64_t listing_changes = 0;
  bool listing_mendable = false;
  // The length of each entry's text in that listing, in its order.
  ListingPieces listing_pieces;

  // The writer's side.
  // The file's version as last read or written here (none when it was
  // missing), and whether that copy may stand for it: a version read while
  // it was still within one clock tick of its change is read again next time.
  std::optional<infra::FileVersion> stamp;
  bool stamp_kept = false;
  std::uint64_t written_generation = 0;  // the change the file holds
  std::uint64_t failed_generation = 0;   // the last change whose write failed
  bool writer_running = false;
  std::string writer_listing;  // the listing the running writes are made of (kept while they run)
  std::chrono::steady_clock::time_point next_write_at{};  // the earliest start of the next write
  int changes_coming = 0;
  bool marker_made = false;  // the marker is on disk
};

// The copy of the index file at `path` (normally sessions_index_path()).
HeldSessionIndex& held_session_index(const std::filesystem::path& path);

// After changing `held.entries`: counts the change (of the one id given, or of
// any) and has the writer write the file. Clears `needs_repair`.
void note_held_session_index_changed(HeldSessionIndex& held, std::optional<std::string_view> changed_id);

// Whether this process changed the id's entry (or every entry) after change
// number `generation`; a read of the file changes none.
bool held_session_index_entry_changed_since(const HeldSessionIndex& held, std::string_view id,
                                            std::uint64_t generation);

// Waits until every change made so far is written (or has failed to be), at
// most until `deadline`; false when the deadline came first. Takes the lock
// itself: call it without holding it.
bool flush_held_session_index(infra::Deadline deadline = infra::no_deadline);

// Held from just before a change reaches the session folders (a stored chat
// written, a folder deleted) until the matching index change is made or given
// up: the marker exists meanwhile. Creating the marker is best effort (logged).
class SessionIndexChangeComing {
 public:
  SessionIndexChangeComing();
  ~SessionIndexChangeComing();
  SessionIndexChangeComing(const SessionIndexChangeComing&) = delete;
  SessionIndexChangeComing& operator=(const SessionIndexChangeComing&) = delete;

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace ostrel::runtime
