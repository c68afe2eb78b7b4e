/*
 * Writes or appends one piece of content per call and reports the outcome as JSON. Both writers
 * keep the same order: check the size, note whether the file exists, put the bytes on disk, build
 * the result, then record the script's origin. Errors up to the point where the content is stored
 * fail the call; a later failure to record the origin becomes a warning in the result. The
 * existence probe stands apart and changes nothing.
 */
#include "tools/files/write/one_shot_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/write/atomic_write_bytes.hpp"
#include "tools/files/write/change_warnings.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/write/script_provenance_updates.hpp"
#include "tools/files/write/size_limits.hpp"
#include "tools/files/write/transactional_append_sink.hpp"
#include "tools/files/visualization_data_source_warning.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
namespace fs = std::filesystem;

Json write_result(const fs::path& path, std::size_t bytes, bool atomic, bool chunked, std::uint64_t chunks) {
  return Json{{"success", true},
              {"path", infra::utf8_sanitize(path.native())},
              {"bytes_written", bytes},
              {"atomic", atomic},
              {"chunked", chunked},
              {"chunks_written", chunks},
              {"chunk_size_bytes", kAtomicWriteChunkBytes}};
}

// The content is on disk by now: a bookkeeping failure is reported beside the
// success, so the model does not write it a second time.
void record_provenance(runtime::ToolSessionState& session, const fs::path& path, bool existed_before,
                       const std::optional<std::string>& source_ref, Json& result) {
  auto recorded = update_agent_written_script_provenance(session, path, existed_before, source_ref);
  if (!recorded) add_change_warning(result, recorded.error());
}

// Texts are compared exactly, so two warnings that differ in one character both stay. A result
// without a warnings array goes straight to add_change_warning.
void add_warning_once(Json& result, const std::string& warning) {
  if (auto found = result.find("warnings"); found != result.end() && found->is_array())
    for (const auto& existing : *found)
      if (existing == warning) return;
  add_change_warning(result, warning);
}

}  // namespace

std::expected<Json, std::string> fs_write(runtime::ToolSessionState& session, const fs::path& path,
                                          std::string_view content, const std::optional<std::string>& source_ref) {
  if (auto fits = check_write_size(content.size(), "write"); !fits) return std::unexpected(std::move(fits.error()));
  // Must be read before the write, which creates a missing file. Read afterwards, a new script
  // would look like one that was already there and be recorded as user_selected_existing.
  const bool existed_before = infra::path_exists(path);
  auto written = atomic_write_bytes(path, content);
  if (!written) return std::unexpected(std::move(written.error()));
  Json result = write_result(path, content.size(), true, written->chunked, written->chunks_written);
  record_provenance(session, path, existed_before, source_ref, result);
  // Runs on the content in hand once the bytes are stored, so it can add a warning but not stop
  // the write.
  if (auto warning = visualization_data_source_warning_for_script_content(session, path, content))
    add_warning_once(result, *warning);
  return result;
}

std::expected<Json, std::string> fs_append(runtime::ToolSessionState& session, const fs::path& path,
                                           std::string_view content, const std::optional<std::string>& source_ref) {
  if (auto fits = check_write_size(content.size(), "append"); !fits) return std::unexpected(std::move(fits.error()));
  // Taken before the open, since opening for append may itself create the file.
  const bool existed_before = infra::path_exists(path);
  auto opened = open_tool_file_for_append(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  infra::UniqueFd fd = std::move(*opened);
  // A failed append cuts the file back to its length before, so a retry does
  // not repeat the part that was written.
  struct stat before{};
  if (::fstat(fd.get(), &before) != 0) return std::unexpected(io_error_text(errno));
  FdAppendSink sink(fd.get());
  auto chunks = append_in_pieces(fd.get(), static_cast<std::uint64_t>(before.st_size), content,
                                 kAtomicWriteChunkBytes, sink);
  if (!chunks) return std::unexpected(std::move(chunks.error()));
  // Closes the file before the origin is recorded, a step that can read a new script back by path
  // to hash it.
  fd.reset();
  // bytes_written counts the added content, not the file's length. With 1200-byte pieces, 2500
  // bytes go out as 1200, 1200 and 100, so chunks_written is 3 and chunked is true.
  Json result = write_result(path, content.size(), false, *chunks > 1, *chunks);
  record_provenance(session, path, existed_before, source_ref, result);
  return result;
}

// The three answers are separate lookups, so a path that changes in between can give a mixed
// report.
Json fs_exists(const fs::path& path) {
  return Json{{"path", infra::utf8_sanitize(path.native())},
              {"exists", infra::path_exists(path)},
              {"is_file", infra::is_existing_file(path)},
              {"is_dir", infra::is_existing_dir(path)}};
}

}  // namespace ostrel::tools
