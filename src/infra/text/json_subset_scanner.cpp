/*
 * Walks JSON text with a single forward position, at_, which the methods share and which never
 * passes the end of the text. Public readers skip white space before their token, while the
 * private helpers for escapes, words and numbers start exactly where the position stands. A reader
 * that fails partway does not move the position back, so after such a failure the scan is to be
 * given up, not resumed. Skipping and decoding strings share one routine, so both accept the same
 * strings.
 */
#include "infra/text/json_subset_scanner.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// Eighteen nines stay below the signed maximum 9223372036854775807, while nineteen digits could
// pass it.
constexpr std::size_t max_integer_digits = 18;  // always fits a 64-bit integer

}  // namespace

void JsonSubsetScanner::skip_space() {
  while (at_ < text_.size()) {
    char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

// On a mismatch only white space has been consumed, so callers can try one character after
// another, such as a comma and then a closing bracket.
bool JsonSubsetScanner::take(char c) {
  skip_space();
  if (at_ >= text_.size() || text_[at_] != c) return false;
  ++at_;
  return true;
}

bool JsonSubsetScanner::at_end() {
  skip_space();
  return at_ == text_.size();
}

bool JsonSubsetScanner::string(std::string& out) { return read_string(&out); }

// The view borrows from the scanned text and must not outlive it. It is set before the UTF-8
// check, so it means something only when the result is true.
bool JsonSubsetScanner::plain_string(std::string_view& out) {
  if (!take('"')) return false;
  std::size_t start = at_;
  bool wide = false;
  for (; at_ < text_.size(); ++at_) {
    auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      out = text_.substr(start, at_ - start);
      ++at_;
      return !wide || !first_utf8_fault(out);
    }
    if (c == '\\' || c < 0x20) return false;
    wide = wide || c >= 0x80;
  }
  return false;
}

// With a null `out` the string is checked in full but not stored. On failure `out` may hold the
// part decoded so far.
bool JsonSubsetScanner::read_string(std::string* out) {
  if (!take('"')) return false;
  if (out) out->clear();
  std::size_t run = at_;
  bool wide = false;
  // Escapes and the closing quote are ASCII, so a run of raw bytes between
  // them holds whole characters when the text is valid.
  auto take_run = [&] {
    std::string_view raw = text_.substr(run, at_ - run);
    if (wide && first_utf8_fault(raw)) return false;
    // A string new to its room is made to its size (an append to an empty one
    // would take twice the room it had); one that has room keeps it.
    if (out && out->empty() && out->capacity() < raw.size()) *out = std::string(raw);
    else if (out) out->append(raw);
    // Each run is checked for itself, so a plain ASCII run after a non-ASCII one skips the UTF-8
    // check.
    wide = false;
    return true;
  };
  while (at_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      if (!take_run()) return false;
      ++at_;
      return true;
    }
    if (c == '\\') {
      // The raw bytes before the backslash must be stored before the escape adds its character, or
      // the order would be lost. The next run then starts behind the escape.
      if (!take_run()) return false;
      ++at_;
      if (!read_escape(out)) return false;
      run = at_;
      continue;
    }
    if (c < 0x20) return false;
    wide = wide || c >= 0x80;
    ++at_;
  }
  return false;
}

bool JsonSubsetScanner::read_escape(std::string* out) {
  if (at_ >= text_.size()) return false;
  char plain = 0;
  switch (text_[at_++]) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      unsigned unit = 0;
      if (!read_hex4(unit)) return false;
      // A unit outside the surrogate range is the character itself. A high surrogate needs a low
      // one directly behind it, and a low one on its own is refused.
      char32_t code = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        unsigned low = 0;
        if (text_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return false;
      }
      if (out) append_utf8(*out, code);
      return true;
    }
    default: return false;
  }
  if (out) out->push_back(plain);
  return true;
}

bool JsonSubsetScanner::read_hex4(unsigned& value) {
  // The subtraction cannot wrap, as at_ is at most the size. Testing the length here lets the loop
  // read four bytes without further checks.
  if (text_.size() - at_ < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[at_++];
    unsigned digit = 0;
    if (is_ascii_digit(c))
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    value = value * 16 + digit;
  }
  return true;
}

// The position moves only on a full match, so boolean can try "false" after "true" has failed.
// What follows the word is left for the next read to judge.
bool JsonSubsetScanner::take_word(std::string_view word) {
  if (text_.substr(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

bool JsonSubsetScanner::null() {
  skip_space();
  return take_word("null");
}

bool JsonSubsetScanner::boolean(bool& out) {
  skip_space();
  if (take_word("true")) {
    out = true;
    return true;
  }
  if (!take_word("false")) return false;
  out = false;
  return true;
}

bool JsonSubsetScanner::skip_scalar() {
  skip_space();
  if (at_ >= text_.size()) return false;
  switch (text_[at_]) {
    case '"': return read_string(nullptr);
    case 't': return take_word("true");
    case 'f': return take_word("false");
    case 'n': return take_word("null");
    default: break;
  }
  if (text_[at_] == '-') ++at_;
  std::size_t start = at_;
  while (at_ < text_.size() && is_ascii_digit(text_[at_])) ++at_;
  std::size_t digits = at_ - start;
  // The digit count is tested first, so text_[start] is read only when a digit stands there.
  if (digits == 0 || digits > max_integer_digits || (text_[start] == '0' && digits > 1)) return false;
  // A fraction or an exponent is outside the subset.
  return at_ == text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
}

char JsonSubsetScanner::peek() {
  skip_space();
  // A zero byte in the text looks the same as the end here; at_end tells them apart.
  return at_ < text_.size() ? text_[at_] : '\0';
}

// Follows the JSON number grammar: digits without a leading zero, then an optional fraction and
// exponent, each needing at least one digit. So "01", "1." and "1e" fail, and "-0.5e+3" passes.
bool JsonSubsetScanner::skip_number() {
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  const std::size_t start = at_;
  while (at_ < text_.size() && is_ascii_digit(text_[at_])) ++at_;
  const std::size_t digits = at_ - start;
  if (digits == 0 || (text_[start] == '0' && digits > 1)) return false;
  if (at_ < text_.size() && text_[at_] == '.') {
    const std::size_t fraction = ++at_;
    while (at_ < text_.size() && is_ascii_digit(text_[at_])) ++at_;
    if (at_ == fraction) return false;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    const std::size_t exponent = at_;
    while (at_ < text_.size() && is_ascii_digit(text_[at_])) ++at_;
    // Below 10^299 whatever the exponent's sign: the full parser never overflows.
    return at_ > exponent && at_ - exponent <= 2 && digits <= 200;
  }
  // Without an exponent the value is below 10^300, still inside the range of a double.
  return digits <= 300;
}

bool JsonSubsetScanner::skip_member_key() { return peek() == '"' && read_string(nullptr) && take(':'); }

// Uses a string of awaited brackets instead of recursion, so deep nesting does not use up the call
// stack. For {"a":[1,2]} with depth 2 it grows to "}]"; after the 2, both brackets are taken and
// popped, and the empty string ends the scan.
bool JsonSubsetScanner::skip_value(int depth) {
  std::string closers;  // the closing bracket of each array or object open
  for (;;) {
    const char next = peek();
    if (next == '{' || next == '[') {
      // Tested before looking for the closing bracket, so an empty array or object uses a level
      // too: depth 0 refuses "[]", and depth 1 refuses "[[]]".
      if (closers.size() >= static_cast<std::size_t>(std::max(depth, 0))) return false;
      ++at_;
      const char close = next == '{' ? '}' : ']';
      if (!take(close)) {
        closers.push_back(close);
        if (close == '}' && !skip_member_key()) return false;
        continue;
      }
    } else if (next == '"') {
      if (!read_string(nullptr)) return false;
    } else if (next == 't' || next == 'f' || next == 'n') {
      if (!take_word(next == 't' ? "true" : next == 'f' ? "false" : "null")) return false;
    } else if (!skip_number()) {
      return false;
    }
    // A value ended: close what it ends, or go on to the next one.
    for (;;) {
      if (closers.empty()) return true;
      // A comma requires another value. A trailing one fails, since a closing bracket is neither a
      // member key nor the start of a value.
      if (take(',')) break;
      if (!take(closers.back())) return false;
      closers.pop_back();
    }
    if (closers.back() == '}' && !skip_member_key()) return false;
  }
}

bool JsonSubsetScanner::unsigned_integer(std::uint64_t& out) {
  skip_space();
  std::size_t start = at_;
  std::uint64_t value = 0;
  // A long run of digits may wrap `value`, which is harmless: unsigned arithmetic is defined, and
  // the digit limit refuses the run before `out` is written.
  while (at_ < text_.size() && is_ascii_digit(text_[at_]))
    value = value * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
  std::size_t digits = at_ - start;
  if (digits == 0 || digits > max_integer_digits || (text_[start] == '0' && digits > 1)) return false;
  if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
  out = value;
  return true;
}

}  // namespace ostrel::infra
