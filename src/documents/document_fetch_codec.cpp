/*
 * Turns the markdown field of a fetched row into plain text, undoing base64 and then gzip when the
 * row is flagged as compressed. Decompression runs in fixed-size chunks under a total size cap,
 * and the decoder state is released on each path out once it has been set up. Failures come back
 * as text naming the failed stage.
 */
#include "documents/document_fetch_codec.hpp"

#include <array>

#include <zlib.h>

#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_fetch_codec {

namespace {

// A fetched document's text is never allowed to expand past this: the
// server's bytes cannot drive the core's memory.
constexpr std::size_t max_markdown_bytes = 64u * 1024u * 1024u;

std::expected<std::string, std::string> gunzip_first_member(std::string_view bytes) {
  z_stream stream{};
  // 16 + the largest window: gzip framing only, header and trailer checked.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("cannot start the decoder"));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  std::array<char, 64 * 1024> chunk{};
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the unused part of the chunk, so the difference is what this call produced.
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    // Checked after each chunk, so the buffer passes the cap by at most one chunk of 64 KiB before
    // decoding stops.
    if (out.size() > max_markdown_bytes) {
      inflateEnd(&stream);
      return std::unexpected(std::string("the text expands past ") + std::to_string(max_markdown_bytes) + " bytes");
    }
    // Has to come before the error tests, since the end status is not Z_OK either and would be
    // reported as a failure.
    if (status == Z_STREAM_END) break;
    // Input used up with output space left means the stream was cut short. A full chunk is
    // different: more output may be pending, so the loop runs again.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      inflateEnd(&stream);
      return std::unexpected(std::string("unexpected end of stream"));
    }
    if (status != Z_OK) {
      std::string reason = stream.msg ? stream.msg : zError(status);
      inflateEnd(&stream);
      return std::unexpected(std::move(reason));
    }
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace

std::expected<std::string, std::string> decode_markdown_if_needed(std::string_view markdown, bool compressed) {
  // Plain text is passed on without a UTF-8 or size check here.
  if (!compressed) return std::string(markdown);
  auto bytes = infra::base64_decode_checked(markdown);
  if (!bytes) return std::unexpected("base64 decode failed: " + bytes.error());
  auto text = gunzip_first_member(*bytes);
  if (!text) return std::unexpected("gzip decode failed: " + text.error());
  if (auto fault = infra::first_utf8_fault(*text)) {
    return std::unexpected("gzip decode failed: " + infra::describe_utf8_fault(*fault));
  }
  return std::move(*text);
}

}  // namespace ostrel::documents::document_fetch_codec
