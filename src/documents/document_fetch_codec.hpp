#pragma once
// The markdown of a fetched document as the fetch service sends it: plain,
// or (with the row's compress flag) a gzip stream encoded in base64.
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::documents::document_fetch_codec {

// With `compressed` false the text comes back unchanged. Otherwise the whole
// text is strict base64 (standard alphabet, canonical padding, zero spare
// bits, nothing skipped or trimmed: a line break is a fault), then the first
// gzip member with its header and checksums verified (bytes after it are
// ignored), then UTF-8. Errors: "base64 decode failed: {reason}" or
// "gzip decode failed: {reason}" (a UTF-8 fault included).
std::expected<std::string, std::string> decode_markdown_if_needed(std::string_view markdown, bool compressed);

}  // namespace ostrel::documents::document_fetch_codec
