#include "infra/text/streamed_dump.hpp"

#include <algorithm>

#include "infra/process/bounded_output.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t kDumpPieceBytes = 64u << 10;

// Thrown through the writer when `put` wants no more.
struct DumpStopped {};

// What the writer hands on, gathered into pieces of whole characters: a long
// part is cut across pieces, never held whole a second time.
class PieceGatherer {
 public:
  explicit PieceGatherer(const PutPiece& put) : put_(put) { buffer_.reserve(kDumpPieceBytes + 4); }

  void take(std::string_view part) {
    while (!part.empty()) {
      const std::size_t room = kDumpPieceBytes - std::min(buffer_.size(), kDumpPieceBytes);
      buffer_.append(part.substr(0, room));
      part.remove_prefix(std::min(room, part.size()));
      if (buffer_.size() >= kDumpPieceBytes) flush();
    }
  }
  // Hands on what is gathered; a character not yet whole waits for the next
  // piece, so every piece is whole characters.
  void flush(bool last = false) {
    const std::size_t whole = last ? buffer_.size() : without_cut_character_at_end(buffer_).size();
    if (whole == 0) return;
    const bool more = put_(std::string_view(buffer_).substr(0, whole));
    buffer_.erase(0, whole);
    if (!more) throw DumpStopped{};
  }

 private:
  const PutPiece& put_;
  std::string buffer_;
};

template <class Write>
void in_pieces(const PutPiece& put, const Write& write) {
  PieceGatherer gatherer(put);
  try {
    write([&](std::string_view part) { gatherer.take(part); });
    gatherer.flush(true);
  } catch (const DumpStopped&) {
  }
}

}  // namespace

void dump_json_in_pieces(const Json& value, int indent, const PutPiece& put) {
  in_pieces(put, [&](const JsonTextPart& part) { write_json_text(value, indent, part); });
}

void dump_json_in_pieces(const OrderedJson& value, int indent, const PutPiece& put) {
  in_pieces(put, [&](const JsonTextPart& part) { write_json_text(value, indent, part); });
}

void dump_json_string_in_pieces(std::string_view text, const PutPiece& put) {
  in_pieces(put, [&](const JsonTextPart& part) { write_json_string_text(text, part); });
}

std::string json_dump_prefix(const Json& value, std::size_t max_chars) {
  std::string prefix;
  std::size_t chars = 0;
  if (max_chars == 0) return prefix;
  dump_json_in_pieces(value, -1, [&](std::string_view piece) {
    const std::string_view kept = utf8_prefix(piece, max_chars - chars);
    prefix.append(kept);
    chars += utf8_char_count(kept);
    return chars < max_chars;
  });
  return prefix;
}

}  // namespace ostrel::infra
