/*
 * Stores the rows of a finished search and a trace describing them, then hands the caller the
 * paths. Both public writers take the same route: write_rows makes the folder and stores the rows,
 * the writer builds its own trace around the WrittenRows it gets back, and finish stores that
 * trace. The order matters because the trace quotes a digest of the rows file, which must be on
 * disk by then. The first step that fails ends the call with its text, and no later step runs.
 */
#include "tools/web_fetch/search_replay_bundles.hpp"

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "documents/download_support.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::tool_web_fetch {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// The tip ends up under "quick_access", both in the tool result and in the trace. Each writer
// passes its own to write_rows.
constexpr const char* web_tip = "Use tool result payload for answer; bundle is for replay and strict source URL resolution.";
constexpr const char* document_tip =
    "Primary answer path: use structured search results directly in model context. Bundle is for replay/audit.";

// The read guides go into the tool result only; finish copies them there and the trace does not
// hold them.
const std::vector<std::string> web_read_guide{
    "Default answer path: use the tool result payload or later tool_result_v2 envelope directly.",
    "For saved local follow-up, prefer exact_read_plan first, then files(path_ref=display_ref) or other canonical "
    "workspace refs before bundle recovery.",
    "Treat the replay bundle as audit/replay state, not as the primary reasoning interface.",
};
const std::vector<std::string> document_read_guide{
    "Default answer path: use patent.search/paper.search results or the later tool_result_v2 envelope directly.",
    "For replay or deeper local inspection, prefer exact_read_plan first, then files(path_ref=display_ref) or other "
    "canonical workspace refs before bundle recovery.",
    "Treat the replay bundle as audit/replay state, not as the primary reasoning interface.",
};

// "20250314T093015.042Z": UTC, exactly three millisecond digits.
std::string folder_stamp(infra::SystemTime time) {
  // A signed count of milliseconds, split by hand below because strftime has no field for
  // fractions of a second.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  long long fraction = millis % 1000;
  // Division and remainder round toward zero, so a time before 1970 has a negative fraction. For
  // -1 ms the split gives second 0 and fraction -1, which becomes second -1 and fraction 999;
  // without this step the stamp would carry a minus sign and the wrong second.
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  // gmtime_r fills this local struct, so calls on several threads do not share the static buffer
  // gmtime uses.
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // A four-digit year gives 15 characters and the terminator, well within the 32.
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%S", &utc);
  return fmt::format("{}.{:03}Z", text.data(), fraction);
}

// Clamps instead of cutting: a plain cast keeps the low 64 bits, so a latency of 2^64 + 5 would be
// recorded as 5, while here it becomes 2^64 - 1.
std::uint64_t latency_value(runtime::Uint128 latency_ms) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return latency_ms > most ? most : static_cast<std::uint64_t>(latency_ms);
}

// What every bundle's trace shares, besides its own fields.
struct WrittenRows {
  std::string bundle_dir;
  std::string results_path;
  std::string trace_path;
  // The number of rows written. The web trace gives it as "returned_count"; the document trace
  // takes that figure from the execution and gives this one as "row_count".
  std::size_t row_count = 0;
  // These blocks are built once and reused, so the trace and the tool result name the same paths.
  // The digest goes into the trace only.
  Json result_files;
  Json quick_access;
  Json result_digest;
};

// Steps shared by both writers up to the trace: the folders, the rows file
// and its digest read back from disk.
std::expected<std::pair<WrittenRows, fs::path>, std::string> write_rows(const runtime::ToolSessionState& session,
                                                                        const fs::path& root_below_downloads,
                                                                        std::string_view tool_call_id,
                                                                        const std::vector<Json>& rows, const char* tip) {
  auto downloads = documents::download_support::get_session_downloads_dir(session);
  if (!downloads) return std::unexpected(std::move(downloads.error()));
  const fs::path root = *downloads / root_below_downloads;
  // The stamp resolves to milliseconds, so the call id is what keeps apart two searches started in
  // the same one. It becomes part of a single folder name and is sanitized for that.
  const fs::path folder =
      root / (folder_stamp(infra::now()) + "_" + infra::sanitize_path_segment(tool_call_id));
  if (auto made = infra::ensure_dir(folder); !made) return std::unexpected(std::move(made.error()));
  const fs::path results = folder / "results.ndjson";
  const fs::path trace = folder / "search_trace.json";

  // Dumping replaces invalid UTF-8 rather than failing, so every row has its text.
  std::string lines;
  // A line feed follows each row, the last one too, so appending or counting lines needs no
  // special case. A search without rows still gets its file, empty, with a row count of 0.
  for (const auto& row : rows) {
    lines += infra::json_dump(row);
    lines += '\n';
  }
  if (auto written = infra::write_file_in_place(results, lines); !written) return std::unexpected(written.error());
  // The digest is taken over the bytes read back, not over the string in memory, so it describes
  // what a later reader finds on disk.
  auto read_back = infra::read_file_bytes(results);
  if (!read_back) return std::unexpected(infra::file_error_text(read_back.error()));

  WrittenRows out;
  out.bundle_dir = infra::path_text(folder);
  out.results_path = infra::path_text(results);
  out.trace_path = infra::path_text(trace);
  out.row_count = rows.size();
  out.result_files = Json{{"bundle_dir", out.bundle_dir},
                          {"results_ndjson", out.results_path},
                          {"search_trace_json", out.trace_path}};
  // "recommended_order" lists keys of this same object, not paths; a reader looks each one up
  // beside it.
  out.quick_access = Json{{"recommended_order", Json::array({"search_trace_json", "results_ndjson"})},
                          {"results_ndjson", out.results_path},
                          {"search_trace_json", out.trace_path},
                          {"tip", tip}};
  out.result_digest =
      Json{{"path", out.results_path}, {"row_count", out.row_count}, {"sha256", infra::sha256_hex(*read_back)}};
  // The trace path also travels as a real path, because finish opens the file with it; the text
  // form in `out` is meant for JSON.
  return std::pair{std::move(out), trace};
}

// Last step of both writers. The trace is written before the result is assembled, so a caller
// receives paths only when both files were written.
std::expected<mcp::DocumentSearchBundleFiles, std::string> finish(const WrittenRows& rows, const fs::path& trace_path,
                                                                  const Json& trace,
                                                                  const std::vector<std::string>& read_guide) {
  if (auto written = infra::write_file_in_place(trace_path, infra::json_dump(trace, 2)); !written)
    return std::unexpected(written.error());
  return mcp::DocumentSearchBundleFiles{
      .result_files = rows.result_files,
      .quick_access = rows.quick_access,
      .read_guide = read_guide,
      .bundle_dir = rows.bundle_dir,
  };
}

// An absent count is written as null, which keeps its key in the trace and tells "not known" from
// 0.
Json optional_number(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::expected<WebSearchBundleOutput, std::string> write_web_search_bundle(
    const runtime::ToolSessionState& session, std::string_view tool_call_id, const Json& raw_input,
    std::string_view query, std::string_view search_type, const std::vector<Json>& rows, std::uint32_t total_available,
    runtime::Uint128 latency_ms) {
  auto written = write_rows(session, fs::path("web") / "search", tool_call_id, rows, web_tip);
  if (!written) return std::unexpected(std::move(written.error()));
  // These names refer into `written` without copying, so `written` has to live until finish
  // returns.
  const auto& [files, trace_path] = *written;
  // "generated_at" reads the clock again after the rows are stored, so it can be later than the
  // folder's stamp. "returned_count" counts the rows at hand and "total_available" is the caller's
  // figure: 10 rows out of 57 are recorded as 10 and 57.
  const Json trace{
      {"generated_at", infra::format_rfc3339(infra::now())},
      {"latency_ms", latency_value(latency_ms)},
      {"query", query},
      {"quick_access", files.quick_access},
      {"raw_input", raw_input},
      {"result_digest", files.result_digest},
      {"result_files", files.result_files},
      {"returned_count", files.row_count},
      {"search_type", search_type},
      {"tool_call_id", tool_call_id},
      {"total_available", total_available},
  };
  return finish(files, trace_path, trace, web_read_guide);
}

std::expected<DocumentSearchBundleOutput, std::string> write_document_search_bundle(
    const runtime::ToolSessionState& session, std::string_view tool_call_id, const Json& raw_input,
    const mcp::DocumentSearchExecution& execution, runtime::Uint128 latency_ms) {
  auto written = write_rows(session, "document-search", tool_call_id, execution.rows, document_tip);
  if (!written) return std::unexpected(std::move(written.error()));
  const auto& [files, trace_path] = *written;
  // "raw_input" is the input as the caller passed it and "executed_input" the arguments the
  // execution prepared, so the two can be compared. An absent query is written as an empty string,
  // whereas absent numbers become null.
  const Json trace{
      {"executed_input", execution.prepared_arguments},
      {"generated_at", infra::format_rfc3339(infra::now())},
      {"latency_ms", latency_value(latency_ms)},
      {"matched_total", optional_number(execution.matched_total)},
      {"query", execution.query.value_or("")},
      {"quick_access", files.quick_access},
      {"raw_input", raw_input},
      {"result_digest", files.result_digest},
      {"result_files", files.result_files},
      {"result_summary",
       Json{{"matched_total", optional_number(execution.matched_total)},
            {"returned_count", execution.returned_count},
            {"row_count", files.row_count}}},
      {"retry_trace", execution.retry_trace},
      {"returned_count", execution.returned_count},
      {"route_decision",
       Json{{"retry_trace_count", execution.retry_trace.size()},
            {"sources", execution.sources},
            {"tool_name", execution.tool_name}}},
      {"sources", execution.sources},
      {"tool_call_id", tool_call_id},
      {"tool_name", execution.tool_name},
      {"topk_limit", optional_number(execution.topk_limit)},
      {"total_found", files.row_count},
      {"warnings", execution.warnings},
  };
  return finish(files, trace_path, trace, document_read_guide);
}

}  // namespace ostrel::tools::tool_web_fetch
