#include "tools/exec/captured_exec_output.hpp"

#include <unistd.h>

#include <cerrno>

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
  auto shared_file = std::make_shared<std::optional<infra::UniqueFd>>(std::move(file));
  return [capture = std::move(capture), shared_file](std::string_view chunk) {
    if (*shared_file) {
      std::string_view rest = chunk;
      while (!rest.empty()) {
        ssize_t written = ::write((*shared_file)->get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;  // this chunk is lost from the file only
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
    }
    capture->push_lossy(chunk);
  };
}

}  // namespace ostrel::tools
