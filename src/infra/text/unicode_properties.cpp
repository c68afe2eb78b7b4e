/*
 * Classifies a code point as letter or number, answering ASCII by range checks and the rest from
 * ICU.
 */
#include "infra/text/unicode_properties.hpp"

#include <unicode/uchar.h>

namespace ostrel::infra {

bool is_unicode_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  // Reached by characters that are not alphabetic, such as "²", which counts through its general
  // category.
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace ostrel::infra
