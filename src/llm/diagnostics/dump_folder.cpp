/*
 * Keeps a folder of JSON dumps within an age and a total size, and makes the time stamps and
 * sanitised id segments that go with them. A DumpRequestHold registers its request's id in one
 * process-wide, mutex-guarded table for as long as it lives. The clean-up copies that table's ids,
 * less the caller's own, and passes over files named after them. Both limits are read from the
 * environment on every clean-up, with defaults where a setting is unusable. Files past the age go
 * first; the size cap then takes the oldest of the rest.
 */
#include "llm/diagnostics/dump_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "infra/config/environment.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

namespace {

constexpr std::int64_t kDefaultRetentionDays = 3;
constexpr std::uint64_t kDefaultMaxTotalMb = 100;
constexpr std::int64_t kMillisPerDay = 86'400'000;
constexpr std::uint64_t kBytesPerMb = 1'048'576;

struct RunningRequests {
  std::mutex mutex;
  std::map<std::string, std::size_t> counts;  // sanitised id -> holders
};

// Never deleted, so a hold released while static objects are being destroyed still finds the mutex
// and the map.
RunningRequests& running_requests() {
  static auto* running = new RunningRequests;
  return *running;
}

// The text on both sides of the id makes it match whole: a running "ab" protects
// "x_req-ab_step1.json" but not "x_req-abc_step1.json". The ids must already be sanitised, as file
// names are compared with them directly.
bool belongs_to_running_request(const std::string& name, const std::vector<std::string>& running) {
  return std::ranges::any_of(running, [&](const std::string& id) {
    return name.find("_req-" + id + "_step") != std::string::npos ||
           name.find("_sse-" + id + "_step") != std::string::npos;
  });
}

// Returns a copy, so the lock is not held while the folder is scanned. The caller's own id is
// sanitised first because the table's keys are; its files stay open to removal.
std::vector<std::string> other_running_requests(std::string_view own_request_id) {
  auto own = sanitize_filename_segment(own_request_id);
  auto& running = running_requests();
  std::lock_guard lock(running.mutex);
  std::vector<std::string> ids;
  for (const auto& [id, holders] : running.counts) {
    if (holders > 0 && id != own) ids.push_back(id);
  }
  return ids;
}

struct UtcParts {
  std::tm tm{};
  long long millis = 0;
};

// Rounds down rather than toward zero, so millis stays within 0 to 999 even before 1970: -1 ms
// becomes second -1 and 999 ms.
UtcParts utc_parts(infra::SystemTime t) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(t.time_since_epoch());
  auto secs = floor<seconds>(ms);
  UtcParts parts;
  parts.millis = (ms - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  gmtime_r(&tt, &parts.tm);
  return parts;
}

struct DumpFile {
  std::filesystem::path path;
  std::int64_t modified_ms = 0;
  std::uint64_t size = 0;
};

// The index is neither removed nor counted toward the cap. Only the text after the last dot
// decides, case-sensitively: "a.json.tmp" is no dump.
bool is_dump_file_name(const std::string& name) {
  if (name == "index.jsonl") return false;
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  auto extension = std::string_view(name).substr(dot + 1);
  return extension == "json" || extension == "jsonl";
}

}  // namespace

std::string sanitize_filename_segment(std::string_view text) { return infra::sanitize_path_segment(text, "unknown"); }

// Without colons, and zero-padded so that names sort by time: 5 March 2024, 07:08:09.042 gives
// "20240305T070809.042Z".
std::string dump_file_time(infra::SystemTime t) {
  auto p = utc_parts(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", p.tm.tm_year + 1900, p.tm.tm_mon + 1, p.tm.tm_mday,
                     p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.millis);
}

std::string dump_rfc3339_millis(infra::SystemTime t) {
  auto p = utc_parts(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                     p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.millis);
}

// The sign is taken off by hand because from_chars accepts no '+'. "+7" gives 7, while "", "0",
// "-7", "7d" and a number too large for 64 bits give the default of 3.
std::int64_t dump_retention_days(std::string_view setting) {
  auto text = infra::trim_whitespace(setting);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultRetentionDays;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || negative || value < 1) return kDefaultRetentionDays;
  return value;
}

// A minus sign fails the digit check, so no sign has to be remembered. "0" gives the default of
// 100, not an unlimited or empty folder.
std::uint64_t dump_max_total_mb(std::string_view setting) {
  auto text = infra::trim_whitespace(setting);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultMaxTotalMb;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return kDefaultMaxTotalMb;
  return value;
}

DumpRequestHold::DumpRequestHold(std::string request_id) : segment_(sanitize_filename_segment(request_id)) {
  auto& running = running_requests();
  std::lock_guard lock(running.mutex);
  // Counted rather than flagged: several holds may share an id, and its files stay protected until
  // the last one ends.
  ++running.counts[segment_];
}

DumpRequestHold::~DumpRequestHold() {
  auto& running = running_requests();
  std::lock_guard lock(running.mutex);
  auto found = running.counts.find(segment_);
  if (found != running.counts.end() && --found->second == 0) running.counts.erase(found);
}

std::expected<void, std::string> cleanup_payload_dump_dir(const std::filesystem::path& folder,
                                                          std::string_view own_request_id) {
  const std::int64_t retention_days =
      dump_retention_days(infra::environment_value("LLM_DEBUG_DUMP_RETENTION_DAYS").value_or(""));
  const std::uint64_t max_mb = dump_max_total_mb(infra::environment_value("LLM_DEBUG_DUMP_MAX_TOTAL_MB").value_or(""));
  // Settings too large for the arithmetic saturate: nothing is old, no cap is reached.
  const std::int64_t now_ms = static_cast<std::int64_t>(infra::now_unix_millis());
  // Tested by division before multiplying, since signed overflow is undefined; beyond
  // 106,751,991,167 days the product would not fit.
  const std::int64_t retention_ms = retention_days > std::numeric_limits<std::int64_t>::max() / kMillisPerDay
                                        ? std::numeric_limits<std::int64_t>::max()
                                        : retention_days * kMillisPerDay;
  // A retention reaching back past 1970 turns the age check off altogether, so the 0 below is
  // never compared with a file's time.
  const bool nothing_is_old = retention_ms > now_ms;
  const std::int64_t cutoff_ms = nothing_is_old ? 0 : now_ms - retention_ms;
  const std::uint64_t cap = max_mb > std::numeric_limits<std::uint64_t>::max() / kBytesPerMb
                                ? std::numeric_limits<std::uint64_t>::max()
                                : max_mb * kBytesPerMb;
  const auto running = other_running_requests(own_request_id);

  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::optional<std::string> first_error;
  std::vector<DumpFile> kept;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      if (!first_error) first_error = ec.message();
      break;  // the listing itself failed: no further entry can be reached
    }
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    // Files of other running requests are left out of the total as well, so the folder may hold
    // more than the cap while they run.
    if (!is_dump_file_name(name) || belongs_to_running_request(name, running)) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0) {
      // Vanished (another clean-up got there first) or unreadable: skip it.
      if (errno != ENOENT && !first_error) first_error = std::strerror(errno);
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    const std::int64_t modified_ms =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    // Strictly older only: with 3 days, a file exactly 259,200,000 ms old is kept.
    if (!nothing_is_old && modified_ms < cutoff_ms) {
      (void)infra::remove_file(entry.path());  // beneath the session folder, never through a link out
      continue;
    }
    kept.push_back({entry.path(), modified_ms, static_cast<std::uint64_t>(info.st_size)});
  }

  std::uint64_t total = 0;
  // The sum sticks at the maximum instead of wrapping to a small total that would pass the cap.
  for (const auto& file : kept) total = total > std::numeric_limits<std::uint64_t>::max() - file.size
                                            ? std::numeric_limits<std::uint64_t>::max()
                                            : total + file.size;
  if (total > cap) {
    std::ranges::stable_sort(kept, {}, &DumpFile::modified_ms);
    // Oldest first, until the total fits: with a cap of 100 MB and files of 60, 50 and 30 MB,
    // removing the first leaves 80 and ends the loop.
    for (const auto& file : kept) {
      if (total <= cap) break;
      // Only a removal that succeeded lowers the total; after a failed one the next newer file is
      // tried.
      if (infra::remove_file(file.path)) total -= std::min(total, file.size);
    }
  }
  // Reported only now, so that one unreadable file does not keep the others from being cleaned up.
  if (first_error) return std::unexpected(*first_error);
  return {};
}

}  // namespace ostrel::llm
