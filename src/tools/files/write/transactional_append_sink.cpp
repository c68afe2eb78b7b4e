/*
 * Puts the content of one append on disk piece by piece and undoes the whole append when a piece
 * fails. The cutting and the rollback sit outside the sink, which only has to write one slice
 * completely.
 */
#include "tools/files/write/transactional_append_sink.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/core.h>

#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {

std::expected<void, std::string> FdAppendSink::write_chunk(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_text(errno));
    }
    if (written == 0) return std::unexpected("failed to write whole buffer");
    // If 3 of 10 bytes were taken, the next round offers the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<std::uint64_t, std::string> append_in_pieces(int fd, std::uint64_t rollback_length,
                                                          std::string_view content, std::uint64_t piece_bytes,
                                                          TransactionalAppendSink& sink) {
  if (content.empty()) return 1;
  std::uint64_t pieces = 0;
  // With piece_bytes 4, ten bytes go out as 4, 4 and 2. piece_bytes must be above 0, or the loop
  // would not advance.
  for (std::size_t at = 0; at < content.size(); at += piece_bytes) {
    auto written = sink.write_chunk(content.substr(at, std::min<std::size_t>(piece_bytes, content.size() - at)));
    if (!written) {
      // This also removes the earlier pieces of this append.
      if (::ftruncate(fd, static_cast<off_t>(rollback_length)) != 0)
        return std::unexpected(
            fmt::format("{}; rollback to {} bytes failed: {}", written.error(), rollback_length, io_error_text(errno)));
      return std::unexpected(written.error());
    }
    ++pieces;
  }
  return pieces;
}

}  // namespace ostrel::tools
