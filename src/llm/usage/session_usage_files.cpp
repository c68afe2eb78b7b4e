/*
 * Keeps a session's usage record in two files: an events file that gains one line per event, and a
 * summary with the token totals folded from it. The events are the source of truth; the summary
 * stores the fingerprint (size and modification time) of the events file it was made from, and is
 * rebuilt when that no longer matches. Recording appends a line, then updates a remembered fold or
 * reads the file afresh. One process-wide mutex covers recording, rebuilding and loading
 * summaries, along with the two in-memory caches.
 */
#include "llm/usage/session_usage_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/files/path_status.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "infra/files/session_record_names.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {

static_assert(infra::is_session_record_name(session_usage_events_file), "a session record missing from the read-only list");
static_assert(infra::is_session_record_name(session_usage_summary_file), "a session record missing from the read-only list");

namespace fs = std::filesystem;
using runtime::SessionUsageSummary;
using runtime::UsageEventsFingerprint;

namespace {

constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

// Not recursive: record, rebuild_usage_summary and load_usage_summary take it, so the helpers they
// call must not. append_usage_event runs without it. It covers threads of this process only;
// writes from elsewhere show up as a changed fingerprint.
std::mutex& usage_files_lock() {
  static std::mutex lock;
  return lock;
}

std::string errno_text(int error) { return infra::file_error_text(error); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, std::string> ensure_folder(const fs::path& dir) {
  if (auto made = infra::ensure_dir(dir); !made) return std::unexpected(made.error());
  return {};
}

// The bytes written: the line, its line feed, and one before it when the
// file did not end with one.
std::expected<std::uint64_t, std::string> append_event_line(const fs::path& dir, const SessionUsageEvent& event) {
  if (auto made = ensure_folder(dir); !made) return std::unexpected(made.error());
  const fs::path path = dir / session_usage_events_file;
  // O_RDWR rather than write-only because the last byte is read back below; O_APPEND puts the
  // writes at the end of the file whatever its size is by then.
  auto opened = infra::open_for_writing(path, O_RDWR | O_APPEND | O_CREAT, 0600);
  if (!opened)
    return std::unexpected(fmt::format("Failed to open {}: {}", path.string(), errno_text(opened.error())));
  Fd file{opened->release()};
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(errno_text(errno));
  std::string text;
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(file.fd, &last, 1, info.st_size - 1) != 1) return std::unexpected(errno_text(errno));
    // Closes a line that an earlier write left without its line feed, so the new event does not
    // run into it. A 100-byte event line then counts 102 bytes, against 101 normally, and record
    // relies on that exact number.
    if (last != '\n') text += '\n';
  }
  text += usage_event_line(event);
  text += '\n';
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the rest is sent from where it stopped. If an error
  // ends this halfway, part of a line can stay in the file; load_usage_events skips lines it
  // cannot parse.
  while (written < text.size()) {
    ssize_t n = ::write(file.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    written += static_cast<std::size_t>(n);
  }
  return text.size();
}

std::uint64_t millis_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(t.tv_sec);
  // Caps instead of wrapping in the multiplication below. For an ordinary time, 1 s and 999999999
  // ns give 1999: the fraction is cut, not rounded.
  if (seconds > max_count / 1000) return max_count;
  return infra::saturating_add(seconds * 1000, static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000);
}

void fold_event(SessionUsageSummary& summary, const SessionUsageEvent& event) {
  // The maximum, so lines out of time order do not move the date back. A payload_sent event
  // changes nothing else.
  summary.updated_at_ms = std::max(summary.updated_at_ms, usage_event_timestamp_ms(event));
  if (const auto* response = std::get_if<ResponseCompletedEvent>(&event))
    add_response_tokens(summary.provider_tokens, *response);
}

// What the last fold of an events file gave, and the file's fingerprint
// then. A record whose file still has that fingerprint just before its append
// and grew by exactly its own bytes folds in its one event instead of reading
// the file again; any other fingerprint reads the file afresh.
struct FoldedEvents {
  UsageEventsFingerprint fingerprint;
  SessionUsageSummary summary;
};

constexpr std::size_t max_folded_files = 64;

std::map<fs::path, FoldedEvents>& folded_events_by_file() {
  static std::map<fs::path, FoldedEvents> folded;
  return folded;
}

void remember_fold(const fs::path& dir, const SessionUsageSummary& summary) {
  auto& folded = folded_events_by_file();
  const fs::path key = dir / session_usage_events_file;
  // A 65th file empties the entire map instead of evicting one entry; the cost is a fresh read for
  // the files forgotten. Replacing a known key does not trigger this.
  if (!folded.contains(key) && folded.size() >= max_folded_files) folded.clear();
  folded.insert_or_assign(key, FoldedEvents{*summary.source_events, summary});
}

// Steps of a rebuild short of writing the summary.
std::expected<SessionUsageSummary, std::string> fold_events_file(const fs::path& dir) {
  auto first = usage_events_fingerprint(dir);
  if (!first) return std::unexpected(first.error());
  auto events = load_usage_events(dir);
  if (!events) return std::unexpected(events.error());
  auto second = usage_events_fingerprint(dir);
  if (!second) return std::unexpected(second.error());
  if (*first != *second) {
    // Changed during the read: read once more, and keep the later fingerprint.
    events = load_usage_events(dir);
    if (!events) return std::unexpected(events.error());
  }
  SessionUsageSummary summary = fold_usage_events(*events);
  // After a second read this fingerprint is older than that read. Should the file have grown in
  // the meantime, it no longer matches and the next use reads again; a fingerprint taken after the
  // read could cover events the summary lacks.
  summary.source_events = *second;
  remember_fold(dir, summary);
  return summary;
}

// Summaries read whole and found current, by the version of the file they
// came from: a reconcile reads every session's summary, and most are as they
// were the last time. Each keeps the events file's fingerprint it was checked
// against (its source_events).
infra::KeptFileReadings<SessionUsageSummary>& read_summaries() {
  static infra::KeptFileReadings<SessionUsageSummary> read(20000);
  return read;
}

// The caller holds usage_files_lock.
std::expected<SessionUsageSummary, std::string> rebuild_unlocked(const fs::path& dir) {
  auto summary = fold_events_file(dir);
  if (!summary) return summary;
  if (auto written = write_usage_summary(dir, *summary); !written) return std::unexpected(written.error());
  return summary;
}

// An older layout's cache-read count, at `tokens` / `key` of the summary's JSON.
const infra::OrderedJson* older_cache_read(const infra::OrderedJson& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto tokens = value.find("tokens");
  if (tokens == value.end() || !tokens->is_object()) return nullptr;
  auto found = tokens->find(key);
  return found == tokens->end() ? nullptr : &*found;
}

// True when the count was carried over.
bool migrate_cache_read(const infra::OrderedJson& value, SessionUsageSummary& summary) {
  if (summary.provider_tokens.cache_read_input != 0) return false;
  // The second spelling is tried only when the first key is absent, not when its value is
  // unusable.
  const auto* found = older_cache_read(value, "cached_input");
  if (!found) found = older_cache_read(value, "cachedInput");
  if (!found || !found->is_number_integer()) return false;
  std::uint64_t count = 0;
  // Unsigned values are read as such, since one above the signed 64-bit maximum would not survive
  // the signed read. Zero and negative counts carry nothing over.
  if (found->is_number_unsigned()) {
    count = found->get<std::uint64_t>();
  } else {
    const auto signed_count = found->get<std::int64_t>();
    if (signed_count < 1) return false;
    count = static_cast<std::uint64_t>(signed_count);
  }
  if (count < 1) return false;
  summary.provider_tokens.cache_read_input = count;
  summary.provider_tokens.observed = true;
  return true;
}

// With skip the summary file lags behind the events until a response completes; its stored
// fingerprint then differs, so load_usage_summary rebuilds it when asked in between.
enum class SummaryWrite { skip, write };

std::expected<SessionUsageSummary, std::string> record(const fs::path& dir, const SessionUsageEvent& event,
                                                       SummaryWrite write) {
  std::lock_guard lock(usage_files_lock());
  // Taken before the append and under the same lock, to tell whether the remembered fold covers
  // the file as it was. An error here is tolerated: it only rules out the shortcut.
  const auto before = usage_events_fingerprint(dir);
  auto appended = append_event_line(dir, event);
  if (!appended) return std::unexpected(appended.error());
  // From here on an error does not mean the event is lost: its line is already in the file.
  auto after = usage_events_fingerprint(dir);
  if (!after) return std::unexpected(after.error());

  auto& folded = folded_events_by_file();
  // Used in the first branch only: fold_events_file may clear the map, which would leave this
  // iterator invalid.
  auto cached = folded.find(dir / session_usage_events_file);
  std::expected<SessionUsageSummary, std::string> summary;
  // With 500 bytes before and 120 appended, 620 after means the file grew by this event alone,
  // which is folded in. At 650 another writer was there too, so the file is read again.
  if (cached != folded.end() && before && cached->second.fingerprint == *before &&
      after->bytes == before->bytes + *appended) {
    fold_event(cached->second.summary, event);
    // Both fingerprints move together with the totals; a stale one here would make the next record
    // read the whole file again.
    cached->second.fingerprint = *after;
    cached->second.summary.source_events = *after;
    summary = cached->second.summary;
  } else {
    summary = fold_events_file(dir);
    if (!summary) return summary;
  }
  if (write == SummaryWrite::write) {
    if (auto written = write_usage_summary(dir, *summary); !written) return std::unexpected(written.error());
  }
  return summary;
}

SessionUsageEvent response_event(const UsageEventKey& e, const ProviderUsage& usage) {
  // type is not named, so it keeps its default, "response_completed".
  return ResponseCompletedEvent{.session_id = e.session_id,
                                .request_id = e.request_id,
                                .step = e.step,
                                .attempt = e.attempt,
                                .timestamp_ms = e.timestamp_ms,
                                .provider = e.provider,
                                .model = e.model,
                                .provider_input_tokens = usage.input_tokens,
                                .provider_output_tokens = usage.output_tokens,
                                .provider_cache_read_input_tokens = usage.cache_read_input_tokens,
                                .provider_cache_creation_input_tokens = usage.cache_creation_input_tokens,
                                .provider_usage_observed = usage.usage_observed};
}

}  // namespace

// Leaves the summary and the remembered fold alone; both are found out of date later through the
// changed fingerprint.
std::expected<void, std::string> append_usage_event(const fs::path& session_dir, const SessionUsageEvent& event) {
  auto appended = append_event_line(session_dir, event);
  if (!appended) return std::unexpected(appended.error());
  return {};
}

std::expected<UsageEventsFingerprint, std::string> usage_events_fingerprint(const fs::path& session_dir) {
  const std::string path = infra::child_path_text(session_dir, session_usage_events_file);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // A missing file has the default fingerprint, which goes with load_usage_events giving no
    // events, so a session without events can still have a matching summary.
    if (errno == ENOENT || errno == ENOTDIR) return UsageEventsFingerprint{};
    return std::unexpected(fmt::format("Failed to stat {}: {}", path, errno_text(errno)));
  }
  return UsageEventsFingerprint{.bytes = static_cast<std::uint64_t>(info.st_size), .modified_ms = millis_of(info.st_mtim)};
}

std::expected<std::vector<SessionUsageEvent>, std::string> load_usage_events(const fs::path& session_dir) {
  const fs::path path = session_dir / session_usage_events_file;
  std::vector<SessionUsageEvent> events;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return events;
  auto opened = infra::open_for_reading(path, O_RDONLY, &info);
  if (!opened)
    return std::unexpected(fmt::format("Failed to open {}: {}", path.string(), errno_text(opened.error())));
  Fd file{opened->release()};
  auto text = infra::read_fd_bytes(file.fd, infra::kDefaultReadMaxBytes, &info);
  if (!text) return std::unexpected(infra::read_limit_error_text(text.error(), infra::kDefaultReadMaxBytes));
  const std::string_view all = *text;
  if (auto fault = infra::first_utf8_fault(all)) {
    const auto line = 1 + std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(fault->valid_up_to), '\n');
    return std::unexpected(fmt::format("{} at line {}", infra::describe_utf8_fault(*fault), line));
  }
  std::size_t line_number = 0;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    ++line_number;
    const std::string_view line = infra::trim_whitespace(all.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    auto event = parse_usage_event_line(line);
    if (!event) {
      infra::log_args("INFO", "[session_usage] Skipping malformed usage event in {} at line {}: {}", path.string(),
                      line_number, event.error());
      continue;
    }
    events.push_back(std::move(*event));
  }
  return events;
}

void add_response_tokens(runtime::ProviderTokenUsageSummary& totals, const ResponseCompletedEvent& response) {
  totals.input = infra::saturating_add(totals.input, response.provider_input_tokens);
  totals.output = infra::saturating_add(totals.output, response.provider_output_tokens);
  totals.cache_read_input = infra::saturating_add(totals.cache_read_input, response.provider_cache_read_input_tokens);
  totals.cache_creation_input =
      infra::saturating_add(totals.cache_creation_input, response.provider_cache_creation_input_tokens);
  // Non-zero counts are taken as proof of reported usage even if the flag is unset. The flag by
  // itself keeps a reported zero apart from no report at all.
  if (response.provider_usage_observed || response.provider_input_tokens != 0 ||
      response.provider_output_tokens != 0 || response.provider_cache_read_input_tokens != 0 ||
      response.provider_cache_creation_input_tokens != 0)
    totals.observed = true;
}

SessionUsageSummary fold_usage_events(const std::vector<SessionUsageEvent>& events) {
  SessionUsageSummary summary;
  for (const auto& event : events) fold_event(summary, event);
  return summary;
}

std::expected<SessionUsageSummary, std::string> rebuild_usage_summary(const fs::path& session_dir) {
  std::lock_guard lock(usage_files_lock());
  return rebuild_unlocked(session_dir);
}

// Takes no lock itself, because record and rebuild_unlocked call it with the lock held.
std::expected<void, std::string> write_usage_summary(const fs::path& session_dir, const SessionUsageSummary& summary) {
  if (auto made = ensure_folder(session_dir); !made) return made;
  // Derived from the events and rebuilt from them when it does not match, so
  // replaced without a sync.
  auto text = infra::json_dump(runtime::session_usage_summary_to_json(summary), 2);
  return infra::write_file_atomic_unsynced(session_dir / session_usage_summary_file, text);
}

std::expected<SessionUsageSummary, std::string> load_usage_summary(const fs::path& session_dir) {
  std::lock_guard lock(usage_files_lock());
  auto current = usage_events_fingerprint(session_dir);
  if (!current) return std::unexpected(current.error());
  const std::string path_text = infra::child_path_text(session_dir, session_usage_summary_file);
  struct stat info {};
  if (::stat(path_text.c_str(), &info) != 0) return rebuild_unlocked(session_dir);
  const infra::FileVersion version = infra::file_version(info);
  const bool keep = infra::may_keep_reading_of(version);
  auto& read = read_summaries();
  // An unchanged summary file is not enough: the events may have grown since it was read, so the
  // kept reading must match their fingerprint too.
  if (const auto* kept = read.find(version); kept && kept->source_events == *current) return *kept;
  const fs::path path = path_text;
  // Read errors and invalid UTF-8 are reported, whereas JSON that cannot be parsed or accepted
  // leads to a rebuild.
  auto bytes = infra::read_file_bytes(path);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to read {}: {}", path.string(),
                                       infra::read_limit_error_text(bytes.error(), infra::kDefaultReadMaxBytes)));
  if (auto fault = infra::first_utf8_fault(*bytes))
    return std::unexpected(fmt::format("Failed to read {}: {}", path.string(), infra::describe_utf8_fault(*fault)));

  auto parsed = infra::record_detail::parse_json_text(*bytes, &infra::record_detail::owned_keys<SessionUsageSummary>());
  if (!parsed) return rebuild_unlocked(session_dir);
  auto summary = runtime::session_usage_summary_from_json(*parsed);
  if (!summary) return rebuild_unlocked(session_dir);
  const bool migrated = migrate_cache_read(*parsed, *summary);
  // A summary of another schema version or of other events is dropped together with a migrated
  // count, since the rebuild starts from the events.
  if (summary->schema_version != 4 || summary->source_events != *current) return rebuild_unlocked(session_dir);
  // The rewrite replaces the file, so the version read above no longer describes it and is not
  // kept; the next load reads the new file.
  if (migrated) {
    if (auto written = write_usage_summary(session_dir, *summary); !written) return std::unexpected(written.error());
  } else if (keep) {
    read.keep(version, *summary);
  }
  return summary;
}

std::expected<SessionUsageSummary, std::string> record_payload_sent(const fs::path& session_dir,
                                                                    const UsageEventKey& event) {
  return record(session_dir, event, SummaryWrite::skip);
}

std::expected<SessionUsageSummary, std::string> record_response_completed(const fs::path& session_dir,
                                                                          const UsageEventKey& event,
                                                                          const ProviderUsage& usage) {
  return record(session_dir, response_event(event, usage), SummaryWrite::write);
}

}  // namespace ostrel::llm
