#pragma once
// How an append of a transactional write reaches the disk: the content goes
// out in pieces of a fixed size, and a failed piece cuts the file back to its
// length before the append, so a failed append leaves the file as it was.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::tools {

class TransactionalAppendSink {
 public:
  virtual ~TransactionalAppendSink() = default;
  // Writes the whole slice or fails with the I/O error's text.
  virtual std::expected<void, std::string> write_chunk(std::string_view bytes) = 0;
};

// Writes to an open descriptor: repeats partial writes, retries a write a
// signal interrupted, and fails on a write that accepts no bytes.
class FdAppendSink final : public TransactionalAppendSink {
 public:
  explicit FdAppendSink(int fd) : fd_(fd) {}
  std::expected<void, std::string> write_chunk(std::string_view bytes) override;

 private:
  int fd_;
};

// Writes `content` through the sink in pieces of at most `piece_bytes` and
// answers the number of pieces (1 for empty content, which writes nothing).
// On a failed piece `fd` is truncated to `rollback_length`; the failure text
// also says when that truncation failed.
std::expected<std::uint64_t, std::string> append_in_pieces(int fd, std::uint64_t rollback_length,
                                                          std::string_view content, std::uint64_t piece_bytes,
                                                          TransactionalAppendSink& sink);

}  // namespace ostrel::tools
