/*
 * Names, creates and fills the per-stream output files, and pairs each with the handle under which
 * it is published. There are two ways in: a whole stream is handed over at the end and stored only
 * if it is too long to show inline, or an empty file is created first and then opened for
 * appending as output arrives. Both prepare the path the same way and start from an emptied file.
 * The byte writer and the lossy decoder are shared with the capture code.
 */
#include "tools/exec/exec_stream_artifacts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <system_error>

#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

std::string artifact_display_path(const fs::path& path) { return infra::utf8_sanitize(path.native()); }

std::string errno_text(int error) { return infra::file_error_text(error); }

// Writes the whole content, replacing the file; the error is the system's text.
std::expected<void, std::string> replace_file_contents(const fs::path& path, std::string_view content) {
  // Truncation keeps old bytes from surviving behind shorter new content; mode 0600 limits a newly
  // created file to its owner.
  auto fd = infra::open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(errno_text(fd.error()));
  if (int error = write_exec_stream_bytes(*fd, content)) return std::unexpected(errno_text(error));
  return {};
}

// Creates the folder but not the file, so callers can open the returned path with O_CREAT right
// away.
std::expected<fs::path, std::string> prepared_artifact_path(const fs::path& session_dir,
                                                            std::string_view request_id,
                                                            std::string_view tool_call_id, std::string_view stream) {
  fs::path path = exec_stream_artifact_path(session_dir, request_id, tool_call_id, stream);
  if (auto made = infra::ensure_dir(path.parent_path()); !made) {
    return std::unexpected(fmt::format("EXEC_STREAM_ARTIFACT_CREATE_FAILED: failed to create '{}': {}",
                                       artifact_display_path(path.parent_path()), made.error()));
  }
  return path;
}

}  // namespace

// A single write may take only part of the data, so the loop drops what was accepted and sends the
// rest. Empty input returns 0 without a system call.
int write_exec_stream_bytes(const infra::UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    // A result of zero sets no errno and would otherwise loop forever, so it is reported as EIO.
    if (written <= 0) return written < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string exec_stream_write_failure(const ExecStreamArtifact& artifact, int error) {
  return fmt::format("EXEC_STREAM_ARTIFACT_WRITE_FAILED: failed to write '{}': {}", artifact.path, errno_text(error));
}

// Copies each valid stretch and puts a replacement after it where a fault follows. For the bytes
// 'a', FF, 'b' the first pass copies "a", adds one U+FFFD and moves to position 2; the second
// copies "b".
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::string_view rest = bytes.substr(pos);
    auto fault = infra::first_utf8_fault(rest);
    std::size_t valid = fault ? fault->valid_up_to : rest.size();
    out.append(rest.substr(0, valid));
    pos += valid;
    if (fault) {
      // One replacement per maximal invalid subpart; an unfinished sequence at the end is one.
      out.append("\xEF\xBF\xBD");
      // A fault without a length is a sequence cut off by the end of the input; skipping all that
      // remains ends the loop.
      pos += fault->invalid_length.value_or(rest.size() - valid);
    }
  }
  return out;
}

// The kind must stay equal to the name exec_path_handle_kind_name gives
// PathHandleKind::tool_output.
ExecPublishedPathHandle ExecStreamArtifact::path_handle() const {
  return ExecPublishedPathHandle{handle, path, true, false, "tool_output"};
}

// Ids and stream name are sanitized one by one, so each is meant to stay a single path segment;
// the handle below uses the same sanitized forms.
fs::path exec_stream_artifact_path(const fs::path& session_dir, std::string_view request_id,
                                   std::string_view tool_call_id, std::string_view stream) {
  return session_dir / "tool_outputs" / "exec" / infra::sanitize_path_segment(request_id) /
         infra::sanitize_path_segment(tool_call_id) / fmt::format("{}.txt", infra::sanitize_path_segment(stream));
}

std::string exec_stream_artifact_handle(std::string_view tool_call_id, std::string_view stream) {
  return fmt::format("@tool:{}:{}", infra::sanitize_path_segment(tool_call_id), infra::sanitize_path_segment(stream));
}

std::expected<ExecStreamArtifact, std::string> create_empty_exec_stream_artifact(
    const fs::path& session_dir, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stream) {
  auto path = prepared_artifact_path(session_dir, request_id, tool_call_id, stream);
  if (!path) return std::unexpected(path.error());
  if (auto written = replace_file_contents(*path, ""); !written) {
    return std::unexpected(fmt::format("EXEC_STREAM_ARTIFACT_WRITE_FAILED: failed to initialize '{}': {}",
                                       artifact_display_path(*path), written.error()));
  }
  // Both sizes start at zero; ExecStreamCapture::finish sets them when the stream has ended.
  return ExecStreamArtifact{exec_stream_artifact_handle(tool_call_id, stream), artifact_display_path(*path),
                            std::string(stream), 0, 0};
}

std::expected<std::optional<infra::UniqueFd>, std::string> open_exec_stream_artifact_append(
    const std::optional<ExecStreamArtifact>& artifact) {
  // No artifact is a success with an empty optional, so callers must check the inner value unless
  // they passed an artifact.
  if (!artifact) return std::optional<infra::UniqueFd>();
  // O_APPEND places each write at the file's current end, and leaving out O_TRUNC keeps what is
  // already there.
  auto fd = infra::open_for_writing(artifact->path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!fd) {
    return std::unexpected(fmt::format("EXEC_STREAM_ARTIFACT_OPEN_FAILED: failed to open '{}': {}", artifact->path,
                                       errno_text(fd.error())));
  }
  return std::optional<infra::UniqueFd>(std::move(*fd));
}

std::expected<std::optional<ExecStreamArtifact>, std::string> maybe_publish_exec_stream_artifact(
    const fs::path& session_dir, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stream, std::string_view raw, std::string_view decoded, std::uint64_t inline_limit) {
  std::uint64_t chars = infra::utf8_char_count(decoded);
  // The limit is in decoded characters, not bytes, and is inclusive: with a limit of 8000, a text
  // of 8000 characters makes no file and one of 8001 does.
  if (raw.empty() || chars <= inline_limit) return std::optional<ExecStreamArtifact>();
  auto path = prepared_artifact_path(session_dir, request_id, tool_call_id, stream);
  if (!path) return std::unexpected(path.error());
  // The raw bytes are stored, not the decoded text, so invalid sequences survive in the file. No
  // size cap applies here; ExecStreamCapture passes only streams small enough to have stayed in
  // memory.
  if (auto written = replace_file_contents(*path, raw); !written) {
    return std::unexpected(fmt::format("EXEC_STREAM_ARTIFACT_WRITE_FAILED: failed to write '{}': {}",
                                       artifact_display_path(*path), written.error()));
  }
  return ExecStreamArtifact{exec_stream_artifact_handle(tool_call_id, stream), artifact_display_path(*path),
                            std::string(stream), raw.size(), chars};
}

}  // namespace ostrel::tools
