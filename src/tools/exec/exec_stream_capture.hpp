#pragma once
// A foreground run's two output streams taken as they arrive, within a bound
// whatever the program writes. A stream is held in memory while it may still
// fit the inline text; past that it goes to its stream artifact as it comes,
// and only the start the inline text needs stays in memory. The artifact
// keeps at most `exec_stream_file_max_bytes`: a longer stream's file holds its
// first bytes, a line saying how many were left out, and its last
// `exec_stream_file_tail_bytes` (the end, where a failing program says why).
// The sizes count every byte and character the program wrote.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/unique_fd.hpp"
#include "infra/process/bounded_output.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_stream_artifacts.hpp"

namespace ostrel::tools {

// Counts the characters of a stream decoded as one text (each maximal invalid
// sequence one U+FFFD), fed in chunks of any size: a character split between
// two chunks counts once.
class LossyCharCounter {
 public:
  void add(std::string_view bytes);
  // The count once the stream has ended (an unfinished character at the end is one).
  std::uint64_t finish();

 private:
  std::string carry_;  // the start of a character the next chunk may finish
  std::uint64_t count_ = 0;
};

class ExecStreamCapture {
 public:
  ExecStreamCapture(std::filesystem::path session_dir, std::string request_id, std::string tool_call_id,
                    std::string stream, std::uint64_t inline_limit);

  void append(std::string_view chunk);

  struct Finished {
    std::string text;  // decoded, cut to the inline limit ("..." after a cut)
    std::optional<ExecStreamArtifact> artifact;
    std::uint64_t size_bytes = 0;
    std::uint64_t size_chars = 0;
    bool truncated = false;
  };
  // Completes the artifact; the first failure to make or write it is the error.
  std::expected<Finished, std::string> finish();

 private:
  void spill();
  void write_to_file(std::string_view bytes);

  const std::filesystem::path session_dir_;
  const std::string request_id_;
  const std::string tool_call_id_;
  const std::string stream_;
  const std::uint64_t inline_limit_;
  const std::size_t held_max_;  // bytes enough for more than the inline limit's characters

  bool spilled_ = false;  // the stream outgrew what is held and goes to its file
  std::string held_;      // the whole stream until it spills, then the start the inline text needs
  LossyCharCounter chars_;
  std::uint64_t total_bytes_ = 0;
  std::optional<ExecStreamArtifact> artifact_;
  infra::UniqueFd file_;
  std::uint64_t file_bytes_ = 0;
  infra::BoundedOutput past_file_head_;  // what came once the file's head was full: its last bytes
  std::string failure_;
};

// Both streams of a finished run as the result shows them: stdout's artifact
// first, then stderr's; the published handles are the output handles, then
// the artifacts'. A failure of stdout's file is reported before stderr's.
std::expected<ExecForegroundStreams, std::string> finish_exec_foreground_streams(
    ExecStreamCapture& stdout_capture, ExecStreamCapture& stderr_capture,
    const std::vector<ExecPublishedPathHandle>& output_handles);

// The same for two streams given whole.
std::expected<ExecForegroundStreams, std::string> prepare_exec_foreground_streams(
    const runtime::ToolSessionState& state, std::string_view request_id, std::string_view tool_call_id,
    std::string_view stdout_bytes, std::string_view stderr_bytes,
    const std::vector<ExecPublishedPathHandle>& output_handles);

}  // namespace ostrel::tools
