#pragma once
// The files tool's whole-file writer: parent folders made, then the bytes
// written through the shared atomic writer (temporary file beside the target,
// synced, renamed over it), so a reader sees the old or the new content and a
// failed replace keeps the old one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::tools {

inline constexpr std::uint64_t kAtomicWriteChunkBytes = 1200;

struct AtomicWriteOutcome {
  bool chunked = false;             // more than one chunk
  std::uint64_t chunks_written = 1;  // pieces of at most kAtomicWriteChunkBytes, at least one

  bool operator==(const AtomicWriteOutcome&) const = default;
};

std::expected<AtomicWriteOutcome, std::string> atomic_write_bytes(const std::filesystem::path& target,
                                                                  std::string_view bytes);

}  // namespace ostrel::tools
