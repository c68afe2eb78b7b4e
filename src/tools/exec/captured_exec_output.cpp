#include "tools/exec/captured_exec_output.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::tools {

CapturedExecOutput::CapturedExecOutput(std::optional<ExecStreamArtifact> artifact) : artifact_(std::move(artifact)) {}

bool trim_output_tail(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return false;
  std::size_t cut = text.size() - max_bytes;
  // Continuation bytes (10xxxxxx) never start a character.
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  text.erase(0, cut);
  return true;
}

void CapturedExecOutput::push_lossy(std::string_view bytes) {
  std::string decoded = decode_utf8_lossy(bytes);
  total_bytes_.fetch_add(bytes.size());
  total_chars_.fetch_add(infra::utf8_char_count(decoded));
  std::lock_guard lock(tail_mutex_);
  tail_.append(decoded);
  if (trim_output_tail(tail_, kExecOutputTailBytes)) truncated_ = true;
}

CapturedExecOutputSnapshot snapshot_of(const std::shared_ptr<CapturedExecOutput>& capture) {
  return capture ? capture->snapshot() : CapturedExecOutputSnapshot{};
}

CapturedExecOutputSnapshot CapturedExecOutput::snapshot() const {
  std::lock_guard lock(tail_mutex_);
  return CapturedExecOutputSnapshot{tail_, artifact_, total_bytes_.load(), total_chars_.load(), truncated_.load()};
}

std::function<void(std::string_view)> spawn_output_capture(std::shared_ptr<CapturedExecOutput> capture,
                                                          std::optional<infra::UniqueFd> file) {
  struct File {
    std::optional<infra::UniqueFd> fd;
    std::uint64_t kept = 0;  // bytes given to the file, written or lost
  };
  auto shared_file = std::make_shared<File>(File{std::move(file)});
  return [capture = std::move(capture), shared_file](std::string_view chunk) {
    File& file = *shared_file;
    if (file.fd && file.kept < exec_stream_file_max_bytes) {
      // A failed write loses this chunk from the file only.
      const auto room =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), exec_stream_file_max_bytes - file.kept));
      (void)write_exec_stream_bytes(*file.fd, chunk.substr(0, room));
      file.kept += room;
      if (file.kept == exec_stream_file_max_bytes)
        (void)write_exec_stream_bytes(*file.fd, fmt::format("\n[... output past {} bytes is not kept in this file; the "
                                                            "process's status shows its latest output ...]\n",
                                                            exec_stream_file_max_bytes));
    }
    capture->push_lossy(chunk);
  };
}

}  // namespace ostrel::tools
