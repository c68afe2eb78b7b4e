#include "infra/text/streamed_dump.hpp"

#include <memory>

#include "infra/process/bounded_output.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t kDumpPieceBytes = 64u << 10;

// Thrown through the serializer when `put` wants no more.
struct DumpStopped {};

// nlohmann's serializer writes through this; what it writes is gathered
// into pieces.
class DumpPieceOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit DumpPieceOutput(const PutPiece& put) : put_(put) { buffer_.reserve(kDumpPieceBytes); }

  void write_character(char c) override {
    buffer_ += c;
    if (buffer_.size() >= kDumpPieceBytes) flush();
  }
  void write_characters(const char* text, std::size_t length) override {
    buffer_.append(text, length);
    if (buffer_.size() >= kDumpPieceBytes) flush();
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

template <class J>
void dump_in_pieces(const J& value, int indent, const PutPiece& put) {
  auto output = std::make_shared<DumpPieceOutput>(put);
  // The writer json_dump uses for the indented form, and the one whose bytes
  // its compact form reproduces.
  nlohmann::detail::serializer<J> serializer(output, ' ', J::error_handler_t::replace);
  try {
    serializer.dump(value, indent >= 0, false, indent >= 0 ? static_cast<unsigned>(indent) : 0u);
    output->flush(true);
  } catch (const DumpStopped&) {
  }
}

}  // namespace

void dump_json_in_pieces(const Json& value, int indent, const PutPiece& put) { dump_in_pieces(value, indent, put); }
void dump_json_in_pieces(const OrderedJson& value, int indent, const PutPiece& put) {
  dump_in_pieces(value, indent, put);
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
