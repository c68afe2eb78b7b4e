#pragma once
// Text in a declared character set turned into UTF-8 through ICU.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// The "charset" parameter of a Content-Type value ("text/html; charset=\"Shift_JIS\""),
// unquoted; none when absent or empty. The parameter name is matched in any case.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The media type of a Content-Type value: before any ";", trimmed, ASCII
// lower-cased ("text/html").
std::string content_type_media_type(std::string_view content_type);

// `bytes` decoded by `charset` (any name or alias ICU knows) and encoded as
// UTF-8. No charset, or one ICU does not know, means UTF-8. Invalid sequences
// become U+FFFD; a byte-order mark is kept as a character.
std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& charset);

}  // namespace ostrel::infra
