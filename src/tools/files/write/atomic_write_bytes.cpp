#include "tools/files/write/atomic_write_bytes.hpp"

#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

std::expected<AtomicWriteOutcome, std::string> atomic_write_bytes(const fs::path& target, std::string_view bytes) {
  if (target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return std::unexpected(io_error_text(error));
  }
  if (auto written = infra::write_file_atomic(target, bytes); !written) return std::unexpected(written.error());
  const std::uint64_t size = bytes.size();
  const std::uint64_t chunks = size == 0 ? 1 : (size + kAtomicWriteChunkBytes - 1) / kAtomicWriteChunkBytes;
  return AtomicWriteOutcome{.chunked = chunks > 1, .chunks_written = chunks};
}

}  // namespace ostrel::tools
