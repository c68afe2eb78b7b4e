#include "tools/exec/exec_stream_artifacts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <system_error>
#include <tuple>

#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/exec_stdio_limit.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

std::string artifact_display_path(const fs::path& path) { return infra::utf8_sanitize(path.native()); }

std::string errno_text(int error) { return infra::file_error_text(error); }

// Writes the whole content, replacing the file; the error is the system's text.
std::expected<void, std::string> replace_file_contents(const fs::path& path, std::string_view content) {
  auto fd = infra::open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(errno_text(fd.error()));
  while (!content.empty()) {
    ssize_t written = ::write(fd->get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(errno_text(written < 0 ? errno : EIO));
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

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
      pos += fault->invalid_length.value_or(rest.size() - valid);
    }
  }
  return out;
}

ExecPublishedPathHandle ExecStreamArtifact::path_handle() const {
  return ExecPublishedPathHandle{handle, path, true, false, "tool_output"};
}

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
  return ExecStreamArtifact{exec_stream_artifact_handle(tool_call_id, stream), artifact_display_path(*path),
                            std::string(stream), 0, 0};
}

std::expected<std::optional<infra::UniqueFd>, std::string> open_exec_stream_artifact_append(
    const std::optional<ExecStreamArtifact>& artifact) {
  if (!artifact) return std::optional<infra::UniqueFd>();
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
  if (raw.empty() || chars <= inline_limit) return std::optional<ExecStreamArtifact>();
  auto path = prepared_artifact_path(session_dir, request_id, tool_call_id, stream);
  if (!path) return std::unexpected(path.error());
  if (auto written = replace_file_contents(*path, raw); !written) {
    return std::unexpected(fmt::format("EXEC_STREAM_ARTIFACT_WRITE_FAILED: failed to write '{}': {}",
                                       artifact_display_path(*path), written.error()));
  }
  return ExecStreamArtifact{exec_stream_artifact_handle(tool_call_id, stream), artifact_display_path(*path),
                            std::string(stream), raw.size(), chars};
}

std::expected<ExecForegroundStreams, std::string> prepare_exec_foreground_streams(
    const runtime::ToolSessionState& state, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stdout_bytes, std::string_view stderr_bytes,
    const std::vector<ExecPublishedPathHandle>& output_handles) {
  std::string out = decode_utf8_lossy(stdout_bytes);
  std::string err = decode_utf8_lossy(stderr_bytes);
  std::uint64_t limit = exec_stdio_inline_max_chars();

  ExecForegroundStreams streams;
  streams.stdout_size_bytes = stdout_bytes.size();
  streams.stderr_size_bytes = stderr_bytes.size();
  streams.stdout_size_chars = infra::utf8_char_count(out);
  streams.stderr_size_chars = infra::utf8_char_count(err);
  streams.stdout_truncated = streams.stdout_size_chars > limit;
  streams.stderr_truncated = streams.stderr_size_chars > limit;

  for (auto [name, raw, decoded] : {std::tuple{"stdout", stdout_bytes, std::string_view(out)},
                                    std::tuple{"stderr", stderr_bytes, std::string_view(err)}}) {
    auto artifact =
        maybe_publish_exec_stream_artifact(state.session_dir, request_id, tool_call_id, name, raw, decoded, limit);
    if (!artifact) return std::unexpected(artifact.error());
    if (*artifact) streams.stream_artifacts.push_back(std::move(**artifact));
  }
  streams.published_handles = output_handles;
  for (const auto& artifact : streams.stream_artifacts) streams.published_handles.push_back(artifact.path_handle());
  streams.stdout_text = infra::truncate_chars(out, limit);
  streams.stderr_text = infra::truncate_chars(err, limit);
  return streams;
}

}  // namespace ostrel::tools
