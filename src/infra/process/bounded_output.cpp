/*
 * Keeps the first and last bytes of a stream of unknown length in bounded memory. append fills the
 * head, then lets the tail slide over what follows, while a running total counts everything; the
 * dropped count is derived from these rather than stored. Only text() trims split characters;
 * head() and tail() give raw bytes.
 */
#include "infra/process/bounded_output.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace ostrel::infra {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length a lead byte announces; 1 for ASCII and for a byte that leads nothing.
std::size_t announced_length(char byte) {
  const auto lead = static_cast<unsigned char>(byte);
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

BoundedOutput::BoundedOutput(std::size_t head_bytes, std::size_t tail_bytes)
    : head_max_(head_bytes), tail_max_(tail_bytes) {}

void BoundedOutput::append(std::string_view chunk) {
  total_ += chunk.size();
  // head_ never exceeds head_max_, so the subtraction cannot wrap; once the head is full it gives
  // 0.
  const std::size_t into_head = std::min(chunk.size(), head_max_ - head_.size());
  head_.append(chunk.substr(0, into_head));
  chunk.remove_prefix(into_head);
  if (chunk.empty() || tail_max_ == 0) return;
  // A chunk this large pushes out the whole old tail.
  if (chunk.size() >= tail_max_) {
    tail_.assign(chunk.substr(chunk.size() - tail_max_));
    return;
  }
  tail_.append(chunk);
  // Trimmed in bulk, so a stream of small chunks moves each byte once or twice.
  if (tail_.size() >= 2 * tail_max_) tail_.erase(0, tail_.size() - tail_max_);
}

std::string_view BoundedOutput::tail() const {
  std::string_view kept(tail_);
  return kept.size() > tail_max_ ? kept.substr(kept.size() - tail_max_) : kept;
}

// With a head of 4 and a tail of 3, ten bytes leave out 10 - 4 - 3 = 3. It must use tail(), as
// tail_ may hold more than its limit.
std::uint64_t BoundedOutput::left_out_bytes() const { return total_ - head_.size() - tail().size(); }

std::string BoundedOutput::text() const {
  if (!cut()) return head_ + std::string(tail());
  if (tail_max_ == 0) return head_;
  const std::string_view head = without_cut_character_at_end(head_);
  const std::string_view tail = without_cut_character_at_start(this->tail());
  // Counted anew after trimming, so the bytes of split characters are included.
  const std::uint64_t dropped = total_ - head.size() - tail.size();
  std::string out;
  out.reserve(head.size() + tail.size() + 64);
  out.append(head);
  out.append(left_out_line(dropped));
  out.append(tail);
  return out;
}

std::string left_out_line(std::uint64_t bytes) {
  return fmt::format("\n[... {} bytes of output left out ...]\n", bytes);
}

std::string_view without_cut_character_at_end(std::string_view text) {
  // A character is at most four bytes: its lead is among the last four.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, text.size()); ++back) {
    const char byte = text[text.size() - back];
    if (is_continuation(byte)) continue;
    // A lead of three bytes found at back 2 lacks one, so both bytes go; at back 3 the character
    // is complete and stays.
    return announced_length(byte) > back ? text.substr(0, text.size() - back) : text;
  }
  return text;
}

std::string_view without_cut_character_at_start(std::string_view text) {
  std::size_t skip = 0;
  while (skip < std::min<std::size_t>(3, text.size()) && is_continuation(text[skip])) ++skip;
  return text.substr(skip);
}

}  // namespace ostrel::infra
