#pragma once
// The in-memory capture of one background stream: the last 16000 bytes of the
// decoded text and counters of everything read. Shared between the process
// record and the capture that feeds it from the child's output.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "infra/files/unique_fd.hpp"
#include "tools/exec/exec_stream_artifacts.hpp"

namespace ostrel::tools {

inline constexpr std::size_t kExecOutputTailBytes = 16000;

struct CapturedExecOutputSnapshot {
  std::string tail;
  std::optional<ExecStreamArtifact> artifact;  // as created (sizes 0 for a background file)
  std::uint64_t total_bytes = 0;
  std::uint64_t total_chars = 0;
  bool truncated = false;
};

class CapturedExecOutput {
 public:
  explicit CapturedExecOutput(std::optional<ExecStreamArtifact> artifact);

  // Decodes the chunk by itself (a character split between chunks becomes
  // replacement characters) and appends it to the tail.
  void push_lossy(std::string_view bytes);

  CapturedExecOutputSnapshot snapshot() const;

  const std::optional<ExecStreamArtifact>& artifact() const { return artifact_; }

 private:
  const std::optional<ExecStreamArtifact> artifact_;
  mutable std::mutex tail_mutex_;
  std::string tail_;
  std::atomic<std::uint64_t> total_bytes_ = 0;
  std::atomic<std::uint64_t> total_chars_ = 0;
  std::atomic<bool> truncated_ = false;
};

// The capture's snapshot, or an empty one when the stream is not captured.
CapturedExecOutputSnapshot snapshot_of(const std::shared_ptr<CapturedExecOutput>& capture);

// Cuts the text's beginning so at most `max_bytes` remain, starting at a
// character boundary; true when something was cut.
bool trim_output_tail(std::string& text, std::size_t max_bytes);

// The output handler of one background stream (for infra::ChildOutputHandlers):
// each chunk goes whole to the file when there is one (a failed write loses the
// chunk from the file only), then into the capture. The file keeps the first
// `exec_stream_file_max_bytes` of the stream and a line saying the rest is
// not kept; the capture's tail goes on with the latest. The file closes when
// the handler is destroyed.
std::function<void(std::string_view)> spawn_output_capture(std::shared_ptr<CapturedExecOutput> capture,
                                                          std::optional<infra::UniqueFd> file);

}  // namespace ostrel::tools
