/*
 * Checks the decoder that turns a fetched document's text back into markdown. A small zlib helper
 * builds a valid gzip member, from which the test derives damaged variants; each runs through the
 * decoder and is compared with the expected text or the start of the error. With the compressed
 * flag off, the text passes through untouched. With it on, base64, gzip and UTF-8 are checked in
 * that order, and the first failure names its stage.
 */
#include "documents/document_fetch_codec.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "infra/hashing.hpp"

namespace ostrel::documents {
namespace {

using document_fetch_codec::decode_markdown_if_needed;

// One gzip member of `bytes`, as the fetch service compresses a document.
std::string gzip(std::string_view bytes) {
  z_stream stream{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own zlib
  // wrapping.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest possible output, so one deflate call with Z_FINISH can complete
  // the stream and must return Z_STREAM_END.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(DocumentFetchCodec, DecodesStrictBase64GzipAndReportsEachFault) {
  const std::string markdown = "# Título\n\nBody line ✓\n";
  const std::string member = gzip(markdown);
  std::string flipped_crc = member;
  // A gzip trailer is eight bytes, the CRC-32 and then the length, so the sixth byte from the end
  // belongs to the CRC. The compressed data stays intact and only the final comparison can fail.
  flipped_crc[flipped_crc.size() - 6] ^= 0x01;  // a byte of the CRC-32 of the trailer
  const std::string encoded = infra::base64_encode(member);
  std::string split = encoded;
  split.insert(split.size() / 2, "\n");
  std::string url_safe = encoded;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;

  struct Case {
    const char* name;
    std::string text;
    bool compressed;
    std::string want;  // the text, or the error's start
    bool ok;
  };
  // "QQ" has 2 symbols where base64 needs a multiple of 4. In "QR==" the R stands for 17, binary
  // 010001, whose last four bits lie outside the single decoded byte and must be zero. An empty
  // text is valid base64 of nothing, so it fails at the gzip stage. In the Latin-1 case three
  // ASCII bytes precede the bad one, hence index 3.
  const Case cases[] = {
      {"flag false keeps any text", "not base64 at all ==", false, "not base64 at all ==", true},
      {"gzip member", encoded, true, markdown, true},
      {"junk after the member is ignored", infra::base64_encode(member + "trailing junk bytes"), true, markdown, true},
      {"base64 split over two lines", split, true, "base64 decode failed: ", false},
      {"padding left off", "QQ", true, "base64 decode failed: length 2", false},
      {"spare bits set", "QR==", true, "base64 decode failed: invalid last symbol 'R' at offset 1", false},
      {"leading blank", " " + encoded, true, "base64 decode failed: ", false},
      {"not gzip", infra::base64_encode("plain bytes"), true, "gzip decode failed: incorrect header check", false},
      {"checksum flipped", infra::base64_encode(flipped_crc), true, "gzip decode failed: incorrect data check", false},
      {"stream cut", infra::base64_encode(member.substr(0, member.size() - 4)), true,
       "gzip decode failed: unexpected end of stream", false},
      {"nothing", "", true, "gzip decode failed: unexpected end of stream", false},
      {"Latin-1 bytes", infra::base64_encode(gzip("caf\xe9\n")), true,
       "gzip decode failed: invalid utf-8 sequence of 1 bytes from index 3", false},
  };
  for (const auto& c : cases) {
    auto got = decode_markdown_if_needed(c.text, c.compressed);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().starts_with(c.want)) << c.name << ": " << got.error();
    }
  }
  // The URL-safe alphabet differs only where the encoding holds "+" or "/".
  if (url_safe != encoded) {
    EXPECT_FALSE(decode_markdown_if_needed(url_safe, true).has_value());
  }
  // This fixed text does not depend on what the compressor produced, so the URL-safe alphabet is
  // refused here in each run.
  EXPECT_EQ(decode_markdown_if_needed("-_-_", true).error(), "base64 decode failed: invalid character '-' at offset 0");
}

}  // namespace
}  // namespace ostrel::documents
