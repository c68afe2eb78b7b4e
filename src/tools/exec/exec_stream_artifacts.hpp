#pragma once
// Files that hold an exec run's whole output streams, under the session folder
// at tool_outputs/exec/<request>/<tool call>/<stream>.txt, offered to the model
// as read-only "@tool:<call>:<stream>" handles; and the foreground run's streams
// decoded and cut to the inline limit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/unique_fd.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_run_preparation.hpp"

namespace ostrel::tools {

struct ExecStreamArtifact {
  std::string handle;
  std::string path;
  std::string stream;  // "stdout" or "stderr"
  std::uint64_t size_bytes = 0;
  std::uint64_t size_chars = 0;

  // Readable, not writable, kind "tool_output".
  ExecPublishedPathHandle path_handle() const;

  bool operator==(const ExecStreamArtifact&) const = default;
};

std::filesystem::path exec_stream_artifact_path(const std::filesystem::path& session_dir,
                                                std::string_view request_id, std::string_view tool_call_id,
                                                std::string_view stream);

std::string exec_stream_artifact_handle(std::string_view tool_call_id, std::string_view stream);

// Creates the parent folders and an empty file (emptying one that is there).
std::expected<ExecStreamArtifact, std::string> create_empty_exec_stream_artifact(
    const std::filesystem::path& session_dir, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stream);

// The artifact's file opened for appending (close-on-exec), or none without an artifact.
std::expected<std::optional<infra::UniqueFd>, std::string> open_exec_stream_artifact_append(
    const std::optional<ExecStreamArtifact>& artifact);

// Writes the raw bytes to the stream's file only when the decoded text has more
// than `inline_limit` characters.
std::expected<std::optional<ExecStreamArtifact>, std::string> maybe_publish_exec_stream_artifact(
    const std::filesystem::path& session_dir, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stream, std::string_view raw, std::string_view decoded, std::uint64_t inline_limit);

struct ExecForegroundStreams {
  std::string stdout_text;
  std::string stderr_text;
  std::vector<ExecStreamArtifact> stream_artifacts;         // stdout's first
  std::vector<ExecPublishedPathHandle> published_handles;   // output handles, then artifacts
  std::uint64_t stdout_size_bytes = 0;
  std::uint64_t stderr_size_bytes = 0;
  std::uint64_t stdout_size_chars = 0;
  std::uint64_t stderr_size_chars = 0;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

std::expected<ExecForegroundStreams, std::string> prepare_exec_foreground_streams(
    const runtime::ToolSessionState& state, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stdout_bytes, std::string_view stderr_bytes,
    const std::vector<ExecPublishedPathHandle>& output_handles);

// Replacement-decodes UTF-8: each maximal invalid sequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ostrel::tools
