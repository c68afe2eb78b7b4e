#pragma once
// The shared parts of the debug dumps of a session's "payload_dumps" folder:
// file-name segments, the two time formats, the running-request registry and
// the clean-up by age and total size.
//
// Requests of one session share the folder and each one's clean-up walks all
// of it, so a request holds its id as running (hold_dump_request) while it
// sends and streams: another request's clean-up never deletes the files of a
// running request. A raw stream dump holds its request itself.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/clock.hpp"

namespace ostrel::llm {

// ASCII letters, digits, "-" and "_" kept, every other character one "_";
// "_" removed from both ends; "unknown" when nothing is left.
std::string sanitize_filename_segment(std::string_view text);

// "20250301T101502.123Z" (file names) and "2025-03-01T10:15:02.123Z".
std::string dump_file_time(infra::SystemTime t);
std::string dump_rfc3339_millis(infra::SystemTime t);

// The setting texts as the clean-up reads them: days of at least 1 (else 3)
// and MiB above 0 (else 100).
std::int64_t dump_retention_days(std::string_view setting);
std::uint64_t dump_max_total_mb(std::string_view setting);

// While alive, files of this request id are spared by other requests' clean-ups.
class DumpRequestHold {
 public:
  explicit DumpRequestHold(std::string request_id);
  ~DumpRequestHold();
  DumpRequestHold(const DumpRequestHold&) = delete;
  DumpRequestHold& operator=(const DumpRequestHold&) = delete;

 private:
  std::string segment_;
};

// Deletes "json" / "jsonl" files (never "index.jsonl") older than the
// retention, then the oldest until the total is within the cap. Files of
// running requests other than `own_request_id` are neither deleted nor
// counted. An entry that cannot be read is skipped and the walk goes on; the
// first such error is returned after the whole clean-up has run.
std::expected<void, std::string> cleanup_payload_dump_dir(const std::filesystem::path& folder,
                                                          std::string_view own_request_id = {});

}  // namespace ostrel::llm
