/*
 * Writes or appends a text to a file in one call, or looks up a path, and answers in JSON.
 * fs_write hands the content to atomic_write_bytes, while fs_append writes it chunk by chunk to
 * the end of the file. Both note whether the path existed before touching it, build the same kind
 * of result, and then record provenance. Failing to write is an error; failing to record is only a
 * warning in the result.
 */
#include "tools/files/one_shot_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/atomic_write_bytes.hpp"
#include "tools/files/change_warnings.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/script_provenance_updates.hpp"
#include "tools/files/visualization_data_source_warning.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
namespace fs = std::filesystem;

// What a write of the standard library layer says when the system took no bytes.
constexpr std::string_view write_zero_text = "failed to write whole buffer";

Json write_result(const fs::path& path, std::size_t bytes, bool atomic, bool chunked, std::uint64_t chunks) {
  return Json{{"success", true},
              {"path", infra::utf8_sanitize(path.native())},
              {"bytes_written", bytes},
              {"atomic", atomic},
              {"chunked", chunked},
              {"chunks_written", chunks},
              {"chunk_size_bytes", kAtomicWriteChunkBytes}};
}

// Writes all of `bytes`, retrying interrupted calls.
std::expected<void, std::string> write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_text(errno));
    }
    // Without this exit a call that takes no bytes would be repeated forever.
    if (written == 0) return std::unexpected(std::string(write_zero_text));
    // A write may take only part of the bytes: after 4 of 10, the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The content is on disk by now: a bookkeeping failure is reported beside the
// success, so the model does not write it a second time.
void record_provenance(runtime::SessionState& session, const fs::path& path, bool existed_before,
                       const std::optional<std::string>& source_ref, Json& result) {
  auto recorded = update_agent_written_script_provenance(session, path, existed_before, source_ref);
  if (!recorded) add_change_warning(result, recorded.error());
}

void add_warning_once(Json& result, const std::string& warning) {
  // Only an exactly equal text counts as a duplicate. Without a warnings array there is nothing to
  // compare, and the warning is added directly.
  if (auto found = result.find("warnings"); found != result.end() && found->is_array())
    for (const auto& existing : *found)
      if (existing == warning) return;
  add_change_warning(result, warning);
}

}  // namespace

std::expected<Json, std::string> fs_write(runtime::SessionState& session, const fs::path& path,
                                          std::string_view content, const std::optional<std::string>& source_ref) {
  // This must be asked before the write, since afterwards the file exists in any case.
  const bool existed_before = infra::path_exists(path);
  auto written = atomic_write_bytes(path, content);
  if (!written) return std::unexpected(std::move(written.error()));
  Json result = write_result(path, content.size(), true, written->chunked, written->chunks_written);
  record_provenance(session, path, existed_before, source_ref, result);
  if (auto warning = visualization_data_source_warning_for_script_content(session, path, content))
    add_warning_once(result, *warning);
  return result;
}

std::expected<Json, std::string> fs_append(runtime::SessionState& session, const fs::path& path,
                                           std::string_view content, const std::optional<std::string>& source_ref) {
  const bool existed_before = infra::path_exists(path);
  // A bare name such as "notes.txt" has no parent, and there is no directory to create.
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(io_error_text(error));
  }
  // O_APPEND makes the system place each write at the current end of the file. The mode applies
  // only to a newly created file and is narrowed by the umask.
  infra::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(io_error_text(errno));
  std::uint64_t chunks = 0;
  std::string_view rest = content;
  // The body runs at least once, so empty content reports one chunk and chunked false; one byte
  // more than two full chunks reports three.
  do {
    const std::string_view chunk = rest.substr(0, kAtomicWriteChunkBytes);
    // Chunks written before a failure stay in the file, which is why the result reports atomic as
    // false.
    if (auto done = write_whole(fd.get(), chunk); !done) return std::unexpected(std::move(done.error()));
    rest.remove_prefix(chunk.size());
    ++chunks;
  } while (!rest.empty());
  // Closes the file before the bookkeeping, which works from the path.
  fd.reset();
  Json result = write_result(path, content.size(), false, chunks > 1, chunks);
  record_provenance(session, path, existed_before, source_ref, result);
  return result;
}

// A path that does not exist is an answer here, not an error, so the result is plain JSON with no
// error case.
Json fs_exists(const fs::path& path) {
  return Json{{"path", infra::utf8_sanitize(path.native())},
              {"exists", infra::path_exists(path)},
              {"is_file", infra::is_existing_file(path)},
              {"is_dir", infra::is_existing_dir(path)}};
}

}  // namespace ostrel::tools
