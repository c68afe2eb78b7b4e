/*
 * Writes the raw traffic of one streamed attempt to its own JSON-lines file. maybe_create checks
 * the conditions, opens the file and adds a line to the index; the object it hands out then takes
 * chunks, frames and the unparsed rest, which meet in write_entry and are numbered from one shared
 * counter. Without a dump the caller gets a null pointer and must test for it. Problems are logged
 * as warnings here and not returned.
 */
#include "llm/diagnostics/raw_sse_dump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/clock.hpp"
#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/user_secrets.hpp"

namespace ostrel::llm {

namespace {

void warn(std::string_view provider, std::string_view status, std::string_view error) {
  infra::log_event("WARN", "api.error",
                   {{"provider", provider},
                    {"endpoint_group", "llm_raw_sse_dump"},
                    {"status", status},
                    {"error_code", infra::truncate_value(error, 120)}});
}

}  // namespace

// An unset variable counts as off. Outer spaces and case do not matter, so " True " turns dumps
// on, while "0" or "enabled" leave them off.
bool raw_sse_dump_switched_on(std::optional<std::string_view> setting) {
  if (!setting) return false;
  auto value = infra::ascii_lowercase(infra::trim_whitespace(*setting));
  return value == "1" || value == "true" || value == "yes" || value == "on";
}

std::unique_ptr<RawSseDump> RawSseDump::maybe_create(const DumpRequest& request) {
  auto setting = infra::environment_value("OSTREL_DUMP_RAW_SSE");
  if (!raw_sse_dump_switched_on(setting ? std::optional<std::string_view>(*setting) : std::nullopt)) return nullptr;
  if (infra::current_log_profile() != infra::LogProfile::debug || !request.folder) return nullptr;
  if (auto made = infra::ensure_dir(*request.folder); !made) {
    warn(request.provider, "create_dir_failed", made.error());
    return nullptr;
  }
  // Read once, so that the time in the file name and the one in the index line are the same
  // moment.
  const auto created = infra::now();
  // Provider and request id are cleaned before they become part of a file name, while the index
  // line below keeps them as given. Step and attempt keep the tries of one request apart.
  const std::string file_name =
      fmt::format("{}_sse-{}_step{}_try{}_{}.jsonl", sanitize_filename_segment(request.provider),
                  sanitize_filename_segment(request.request_id), request.step, request.attempt,
                  dump_file_time(created));
  // Mode 0600 leaves a newly created file to its owner alone. O_APPEND puts writes at the end, so
  // a file that already has this name is added to, not cut.
  auto opened = infra::open_for_writing(*request.folder / file_name, O_WRONLY | O_APPEND | O_CREAT, 0600);
  std::FILE* file = opened ? ::fdopen(opened->get(), "a") : nullptr;
  if (!file) {
    // Two failures end here: the open itself, which carries its own error, or fdopen on an opened
    // descriptor, whose reason is in errno.
    warn(request.provider, "open_failed", infra::file_error_text(opened ? errno : opened.error()));
    return nullptr;
  }
  opened->release();  // the stream owns it now
  // Without a buffer a record goes to the file as it is written, so records made before a crash
  // are kept.
  std::setvbuf(file, nullptr, _IONBF, 0);

  infra::Json index = {
      {"attempt", request.attempt},
      {"created_at_utc", dump_rfc3339_millis(created)},
      {"enabled_by", "OSTREL_DUMP_RAW_SSE"},
      {"endpoint_group", request.endpoint_group},
      {"file_name", file_name},
      {"provider", request.provider},
      {"raw_sse", true},
      {"request_id", request.request_id},
      {"session_id", request.session_id},
      {"step", request.step},
  };
  if (request.turn_diagnostics && request.turn_diagnostics->is_object()) {
    index["turn_diagnostics"] = *request.turn_diagnostics;
  }
  if (auto written = infra::append_json_line(*request.folder / "index.jsonl", index); !written) {
    warn(request.provider, "index_write_failed", written.error());
  }
  infra::log_args("INFO", "[llm] raw_sse_dump_enabled provider={} request={} step={} attempt={} file={}",
                  request.provider, request.request_id, request.step, request.attempt, file_name);
  return std::unique_ptr<RawSseDump>(new RawSseDump(request.provider, request.request_id, file_name, file));
}

RawSseDump::RawSseDump(std::string provider, std::string request_id, std::string file_name, std::FILE* file)
    : provider_(std::move(provider)), hold_(std::move(request_id)), file_name_(std::move(file_name)), file_(file) {}

RawSseDump::~RawSseDump() {
  if (file_) std::fclose(file_);
}

void RawSseDump::record_chunk(std::string_view bytes) {
  // The length is taken from the bytes as received, before cleaning, so it can differ from the
  // size of the data beside it.
  write_entry("chunk", infra::utf8_sanitize(bytes), {{"bytes_len", bytes.size()}});
}

void RawSseDump::record_frame(std::string_view event, std::string_view data) {
  auto name = infra::trim_whitespace(event);
  write_entry("frame", data, {{"event", name.empty() ? infra::Json(nullptr) : infra::Json(name)}});
}

void RawSseDump::record_trailing(std::string_view bytes) {
  if (bytes.empty()) return;
  write_entry("trailing_buffer", infra::utf8_sanitize(bytes), {{"bytes_len", bytes.size()}});
}

void RawSseDump::write_entry(std::string_view kind, std::string_view data, const infra::Json& extra) {
  if (disabled_) return;
  // Counted up before use, so the first record has seq 1. At the largest value the number stays
  // put instead of wrapping to 0.
  if (seq_ < std::numeric_limits<std::uint64_t>::max()) ++seq_;
  // The server's words as received, but never a key of the user's they quote.
  infra::Json record = {
      {"seq", seq_}, {"ts_ms", infra::now_unix_millis()}, {"kind", kind}, {"data", infra::redact_user_secrets(data)}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) record[key] = value;
  }
  // json_dump cannot fail: invalid text is written as U+FFFD.
  const std::string line = infra::json_dump(record) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    disable_with("write_failed", std::strerror(errno));
  }
}

void RawSseDump::disable_with(std::string_view status, std::string_view error) {
  disabled_ = true;
  warn(provider_, status, error);
}

}  // namespace ostrel::llm
