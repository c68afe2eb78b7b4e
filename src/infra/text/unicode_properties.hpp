#pragma once
// Unicode character properties (ICU's tables).

namespace ostrel::infra {

// Alphabetic (letters of any script, and the marks and numbers the Unicode
// Alphabetic property includes) or numeric (decimal digits, letter numbers
// and other numbers such as "½" or "²").
bool is_unicode_alphanumeric(char32_t c);

}  // namespace ostrel::infra
