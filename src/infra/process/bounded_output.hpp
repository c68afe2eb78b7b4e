#pragma once
// What a child wrote to one output stream, kept within a bound whatever it
// writes: its first bytes up to the head's size and, of a longer stream, its
// last bytes up to the tail's size (an error output names its cause at its
// end), every byte counted. What lies between is dropped as it arrives, so
// the capture holds the two parts and one chunk at most; the child's pipe is
// still read to its end, so it never blocks on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::infra {

class BoundedOutput {
 public:
  BoundedOutput(std::size_t head_bytes, std::size_t tail_bytes);

  void append(std::string_view chunk);

  // Every byte appended, kept or not.
  std::uint64_t total_bytes() const { return total_; }
  // The bytes between the head and the tail that were not kept.
  std::uint64_t left_out_bytes() const;
  bool cut() const { return left_out_bytes() > 0; }

  std::string_view head() const { return head_; }
  // The stream's last bytes, in order: what came after the head, up to the tail's size.
  std::string_view tail() const;

  // The whole stream when nothing was left out. Otherwise its head alone when
  // no tail is kept; else the head, the line `left_out_line` names, and the
  // tail, the two cut at character boundaries.
  std::string text() const;

 private:
  std::size_t head_max_;
  std::size_t tail_max_;
  std::string head_;
  std::string tail_;  // trimmed to the tail's size once it holds twice as much
  std::uint64_t total_ = 0;
};

// "\n[... N bytes of output left out ...]\n": what stands where a stream's
// middle was dropped.
std::string left_out_line(std::uint64_t bytes);

// The bytes of `text` without an unfinished character at its end / without
// the continuation bytes of a character begun before its start.
std::string_view without_cut_character_at_end(std::string_view text);
std::string_view without_cut_character_at_start(std::string_view text);

}  // namespace ostrel::infra
