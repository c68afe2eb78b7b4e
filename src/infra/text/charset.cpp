/*
 * Picks the charset and media type out of a Content-Type value, and turns bytes in a charset into
 * UTF-8. Decoding takes one of two paths: UTF-8, or a charset that gives no converter, is
 * validated and repaired directly, while any other charset is streamed through a pair of ICU
 * converters with a UTF-16 buffer between them.
 */
#include "infra/text/charset.hpp"

#include <unicode/ucnv.h>

#include <memory>
#include <string_view>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// UTF-8 is read without ICU: faster, and a leading U+FEFF stays a character.
bool is_utf8_name(const char* name) { return std::string_view(name) == "UTF-8"; }

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    std::size_t end = rest.find(';');
    std::string_view parameter = trim_blanks(rest.substr(0, end));
    // Moves on before the checks below can `continue`. `end` counts from `at + 1`: in "a;b;c",
    // `at` 1 and `end` 1 give 3, the second ";".
    at = end == std::string_view::npos ? end : at + 1 + end;
    std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignore_ascii_case(trim_blanks(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim_blanks(parameter.substr(equals + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    value = trim_blanks(value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string content_type_media_type(std::string_view content_type) {
  return ascii_lowercase(trim_blanks(content_type.substr(0, content_type.find(';'))));
}

std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& charset) {
  Converter source = charset ? open_converter(*charset) : nullptr;
  UErrorCode name_status = U_ZERO_ERROR;
  // ICU's own name for the converter, so an alias such as "utf8" also takes the direct path below.
  const char* name = source ? ucnv_getName(source.get(), &name_status) : nullptr;
  if (!source || U_FAILURE(name_status) || !name || is_utf8_name(name))
    return is_valid_utf8(bytes) ? std::string(bytes) : utf8_decode_lossy(bytes);
  Converter target = open_converter("UTF-8");
  if (!target) return utf8_decode_lossy(bytes);

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::vector<UChar> pivot(4096);
  // Both positions live outside the loop: UTF-16 that did not fit into `buffer` waits in `pivot`
  // for the next call.
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* in = bytes.data();
  const char* in_end = bytes.data() + bytes.size();
  char buffer[16384];
  bool reset = true;
  while (true) {
    char* out_at = buffer;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &out_at, buffer + sizeof buffer, &in, in_end, pivot.data(),
                   &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, true, &status);
    // Only the first call resets; a later reset would discard the converters' state and what
    // `pivot` still holds.
    reset = false;
    out.append(buffer, out_at - buffer);
    // A full `buffer` is no failure: `in` has advanced, so the next round goes on from there.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    break;  // done, or a converter error: what was converted stays
  }
  return out;
}

}  // namespace ostrel::infra
