#pragma once
// Files that hold an exec run's output streams, under the session folder at
// tool_outputs/exec/<request>/<tool call>/<stream>.txt, offered to the model as
// read-only "@tool:<call>:<stream>" handles, each kept within a cap; and the
// foreground run's streams as its result shows them (exec_stream_capture.hpp
// takes them as they arrive).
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

// The most a stream's file keeps: the largest file the files tool reads at
// once by default, so what is kept stays readable to the model, and no
// program fills the user's disk through its output.
inline constexpr std::uint64_t exec_stream_file_max_bytes = 64ull << 20;
// Of a foreground stream longer than that, the file's last this many bytes
// are the stream's end.
inline constexpr std::uint64_t exec_stream_file_tail_bytes = 1ull << 20;

struct ExecStreamArtifact {
  std::string handle;
  std::string path;
  std::string stream;  // "stdout" or "stderr"
  // What the program wrote to the stream, whether or not the file kept it all.
  std::uint64_t size_bytes = 0;
  std::uint64_t size_chars = 0;
  // The bytes of a stream past the file's cap that the file does not hold.
  std::uint64_t left_out_bytes = 0;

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

// Writes all of `bytes` to the file; 0, or the errno of the failed write.
int write_exec_stream_bytes(const infra::UniqueFd& fd, std::string_view bytes);

// "EXEC_STREAM_ARTIFACT_WRITE_FAILED: failed to write '<path>': <system text>".
std::string exec_stream_write_failure(const ExecStreamArtifact& artifact, int error);

// Replacement-decodes UTF-8: each maximal invalid sequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ostrel::tools
