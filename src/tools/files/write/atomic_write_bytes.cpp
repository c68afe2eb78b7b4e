/*
 * Hands all bytes to the atomic writer in one call and then works out a chunk count from the size
 * alone.
 */
#include "tools/files/write/atomic_write_bytes.hpp"


#include "tools/files/confined_open.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

std::expected<AtomicWriteOutcome, std::string> atomic_write_bytes(const fs::path& target, std::string_view bytes) {
  if (auto written = write_tool_file_atomic(target, bytes); !written) return std::unexpected(written.error());
  const std::uint64_t size = bytes.size();
  // Rounds up: 2500 bytes give (2500 + 1199) / 1200 = 3, exactly 1200 give 1, and empty content
  // counts as 1.
  const std::uint64_t chunks = size == 0 ? 1 : (size + kAtomicWriteChunkBytes - 1) / kAtomicWriteChunkBytes;
  return AtomicWriteOutcome{.chunked = chunks > 1, .chunks_written = chunks};
}

}  // namespace ostrel::tools
