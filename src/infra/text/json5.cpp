/*
 * Reads a JSON5 text into a Json value in one left-to-right pass by recursive descent, holding the
 * nesting depth and the counted memory to their bounds while the value is built. The position, the
 * depth and the budget are shared by the methods; blanks are skipped before a value is read, and
 * each reader leaves the position just past what it took. A failure travels up as an empty
 * optional or false and ends the parse at once. The depth and budget then still stand as they were
 * at that point, which is how the entry method tells a passed bound from malformed text.
 */
#include "infra/text/json5.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// A plain range test is defined for bytes of 0x80 and above too, where std::isdigit has undefined
// behaviour for a negative char.
bool json5_digit(char c) { return c >= '0' && c <= '9'; }

bool json5_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value 0 to 15 of a hexadecimal digit, or -1 for another character, so callers test the sign
// before using it.
int json5_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// White space outside ASCII: no-break space, byte-order mark, the line and
// paragraph separators and the space separators.
bool json5_wide_space(char32_t c) {
  return c == 0x00A0 || c == 0xFEFF || c == 0x2028 || c == 0x2029 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Reads one document per instance: position, depth and budget start at zero and are not reset. The
// text is held as a view and must outlive the reader, while the value returned owns its strings.
class Json5Reader {
 public:
  Json5Reader(std::string_view text, std::size_t max_tree_bytes) : s_(text), budget_(max_tree_bytes) {}

  // Exactly one value must fill the text apart from blanks around it, so an empty text and "1 2"
  // both give "not JSON5".
  BoundedJsonParse document() {
    BoundedJsonParse out;
    std::optional<Json> result;
    if (skip_blank()) result = value();
    if (result && skip_blank() && i_ == s_.size()) {
      out.value = std::move(result);
      out.tree_bytes = budget_.bytes();
      return out;
    }
    // A failed read returns without lowering depth_, so a depth over the limit is still visible
    // here. Lowering it on the failure paths of object() or array() would turn this error into
    // "not JSON5".
    out.too_deep = depth_ > max_outside_json_depth;
    out.too_large = budget_.passed();
    out.error = out.too_deep    ? json_too_deep_error(max_outside_json_depth)
                : out.too_large ? "JSON too large to hold"
                                : "not JSON5";
    return out;
  }

 private:
  // A character of more than one byte, decoded; none when the bytes are not UTF-8.
  std::optional<char32_t> wide_char(std::size_t pos, std::size_t& length) const {
    length = utf8_char_length(s_, pos);
    const char32_t c = utf8_code_point_at(s_, pos);
    // U+FFFD from the decoder can mean bad bytes or that very character written in the text.
    // Comparing with its own encoding, EF BF BD, keeps the written one valid.
    if (c == 0xFFFD && s_.substr(pos, length) != "\xEF\xBF\xBD") return std::nullopt;
    return c;
  }

  // White space and comments; false on an unterminated block comment or invalid UTF-8.
  bool skip_blank() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && !at_line_break()) ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const auto end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t length = 0;
        auto wide = wide_char(i_, length);
        if (!wide) return false;
        // A wide character that is no space ends the blanks without failing; whether it may stand
        // there is for the caller to decide.
        if (!json5_wide_space(*wide)) return true;
        i_ += length;
      } else {
        return true;
      }
    }
    return true;
  }

  // Needs i_ to be inside the text. The two three-byte sequences are the UTF-8 forms of U+2028 and
  // U+2029, which end a line comment as LF and CR do.
  bool at_line_break() const {
    const char c = s_[i_];
    return c == '\n' || c == '\r' || s_.substr(i_, 3) == "\xE2\x80\xA8" || s_.substr(i_, 3) == "\xE2\x80\xA9";
  }

  // Takes the word only when no identifier character follows, so "nullx" is not read as null with
  // an "x" left over. On a mismatch i_ stays put and the next word can be tried.
  bool take_word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    const std::size_t after = i_ + word.size();
    if (after < s_.size() && identifier_part(after)) return false;
    i_ = after;
    return true;
  }

  // A backslash counts because it can begin an escaped identifier character. Bytes that do not
  // decode count as no part of an identifier.
  bool identifier_part(std::size_t pos) const {
    const char c = s_[pos];
    if (json5_letter(c) || json5_digit(c) || c == '_' || c == '$' || c == '\\') return true;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    std::size_t length = 0;
    auto wide = wide_char(pos, length);
    return wide && !json5_wide_space(*wide);
  }

  // Expects blanks to be skipped already and picks the reader from the first character. Anything
  // that opens no container or string is tried as a literal word and last as a number.
  std::optional<Json> value() {
    if (i_ >= s_.size()) return std::nullopt;
    const char c = s_[i_];
    switch (c) {
      case '{':
        return object();
      case '[':
        return array();
      case '"':
      case '\'': {
        std::string text;
        if (!string(text) || !budget_.string(text.size())) return std::nullopt;
        return Json(std::move(text));
      }
      default:
        break;
    }
    // Charged once here, ahead of the words and numbers, so number() and the readers it calls do
    // not touch the budget.
    if (!budget_.scalar()) return std::nullopt;
    if (take_word("true")) return Json(true);
    if (take_word("false")) return Json(false);
    if (take_word("null")) return Json(nullptr);
    return number();
  }

  // Counts the container being opened, so the 448th level passes and the 449th fails before its
  // content is read. This also bounds the recursion through value().
  bool enter() { return ++depth_ <= max_outside_json_depth; }

  std::optional<Json> object() {
    if (!enter() || !budget_.object()) return std::nullopt;
    ++i_;
    Json result = Json::object();
    // Members go straight into the map inside result, so the reference is good only while result
    // stays the same object value.
    auto& members = result.get_ref<Json::object_t&>();
    for (;;) {
      if (!skip_blank() || i_ >= s_.size()) return std::nullopt;
      // Tested at the top of each round, which accepts both "{}" and a trailing comma as in
      // "{a:1,}". A lone comma, "{,}", fails because no key can be read from it.
      if (s_[i_] == '}') break;
      std::string key;
      if (s_[i_] == '"' || s_[i_] == '\'') {
        if (!string(key)) return std::nullopt;
      } else if (!identifier(key)) {
        return std::nullopt;
      }
      // A repeated key is charged again although the map keeps one entry, so the count can exceed
      // what the finished object holds.
      if (!budget_.key(key.size())) return std::nullopt;
      if (!skip_blank() || i_ >= s_.size() || s_[i_] != ':') return std::nullopt;
      ++i_;
      if (!skip_blank()) return std::nullopt;
      auto member = value();
      if (!member) return std::nullopt;
      // The last of several equal keys wins: {a:1,a:2} gives {"a":2}.
      members.insert_or_assign(std::move(key), std::move(*member));
      if (!skip_blank() || i_ >= s_.size()) return std::nullopt;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return std::nullopt;
      break;
    }
    ++i_;
    // Reached only on success, so siblings start from the same depth: "[{},{}]" peaks at 2, not 3.
    --depth_;
    return result;
  }

  // Follows the same steps as object(): "[1,]" has one element, and "[,]" fails because value()
  // finds nothing to read at the comma.
  std::optional<Json> array() {
    if (!enter() || !budget_.array()) return std::nullopt;
    ++i_;
    Json result = Json::array();
    auto& elements = result.get_ref<Json::array_t&>();
    for (;;) {
      if (!skip_blank() || i_ >= s_.size()) return std::nullopt;
      if (s_[i_] == ']') break;
      auto element = value();
      if (!element) return std::nullopt;
      elements.push_back(std::move(*element));
      if (!skip_blank() || i_ >= s_.size()) return std::nullopt;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != ']') return std::nullopt;
      break;
    }
    ++i_;
    --depth_;
    return result;
  }

  // Four hexadecimal digits at i_ (moved past them).
  std::optional<char32_t> hex4() {
    if (i_ + 4 > s_.size()) return std::nullopt;
    char32_t code = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = json5_hex_value(s_[i_ + k]);
      if (digit < 0) return std::nullopt;
      code = code * 16 + static_cast<char32_t>(digit);
    }
    i_ += 4;
    return code;
  }

  // A \u escape (i_ just past the "u"), pairing surrogates.
  bool unicode_escape(std::string& out) {
    auto code = hex4();
    if (!code) return false;
    // A low half with no high half before it names no character and has no valid UTF-8 form, so it
    // is refused.
    if (*code >= 0xDC00 && *code <= 0xDFFF) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      if (s_.substr(i_, 2) != "\\u") return false;
      i_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, *code);
    return true;
  }

  // The escape after a backslash (i_ on the character after it).
  bool escape(std::string& out) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_++];
    switch (c) {
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'v': out += '\v'; return true;
      case '0':
        // "\0" stands for the NUL character only when no digit follows, so "\01" is refused
        // instead of being read as an octal escape.
        if (i_ < s_.size() && json5_digit(s_[i_])) return false;
        out += '\0';
        return true;
      case 'x': {
        if (i_ + 2 > s_.size() || json5_hex_value(s_[i_]) < 0 || json5_hex_value(s_[i_ + 1]) < 0) return false;
        // The two digits name a code point, not a raw byte: \xE9 adds U+00E9 encoded as UTF-8,
        // which keeps the string valid.
        append_utf8(out, static_cast<char32_t>(json5_hex_value(s_[i_]) * 16 + json5_hex_value(s_[i_ + 1])));
        i_ += 2;
        return true;
      }
      case 'u':
        return unicode_escape(out);
      case '\r':
        // CR LF after a backslash is one line break. Left in place, the LF would meet string() as
        // a bare line break and fail the read.
        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
        return true;
      case '\n':
        return true;
      default:
        break;
    }
    // Digits 1 to 9 arrive here and are refused; other ASCII characters, quotes and the backslash
    // among them, stand for themselves.
    if (json5_digit(c)) return false;
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      return true;
    }
    // A non-ASCII character escapes to itself, except the two separators, which continue the line.
    const std::size_t start = i_ - 1;
    std::size_t length = 0;
    auto wide = wide_char(start, length);
    if (!wide) return false;
    if (*wide != 0x2028 && *wide != 0x2029) out.append(s_.substr(start, length));
    i_ = start + length;
    return true;
  }

  // Starts on the opening quote and ends just past the matching one, so the other kind of quote
  // can appear unescaped. Plain ASCII is copied a run at a time, and wide characters one by one so
  // that each is checked as UTF-8. A bare LF or CR fails, but U+2028 and U+2029 are accepted.
  bool string(std::string& out) {
    const char quote = s_[i_++];
    for (;;) {
      const std::size_t run_start = i_;
      while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c == quote || c == '\\' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) break;
        ++i_;
      }
      out.append(s_.substr(run_start, i_ - run_start));
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == quote) {
        ++i_;
        return true;
      }
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        ++i_;
        if (!escape(out)) return false;
        continue;
      }
      std::size_t length = 0;
      if (!wide_char(i_, length)) return false;
      out.append(s_.substr(i_, length));
      i_ += length;
    }
  }

  // Reads an unquoted key, at least one character long, with no digit first. Reserved words are
  // not singled out, so {null:1} is accepted.
  bool identifier(std::string& out) {
    bool first = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        if (s_.substr(i_, 2) != "\\u") return false;
        i_ += 2;
        if (!unicode_escape(out)) return false;
      } else if (json5_letter(c) || c == '_' || c == '$' || (!first && json5_digit(c))) {
        out += c;
        ++i_;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t length = 0;
        auto wide = wide_char(i_, length);
        // Bad bytes only end the name here; the skip_blank() call that follows in object() then
        // fails on them.
        if (!wide || json5_wide_space(*wide)) break;
        out.append(s_.substr(i_, length));
        i_ += length;
      } else {
        break;
      }
      first = false;
    }
    return !first;
  }

  std::optional<Json> number() {
    bool negative = false;
    // A "+" is consumed and leaves no trace. Blanks are not skipped after the sign, so "- 5" is
    // refused.
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) negative = s_[i_++] == '-';
    if (i_ >= s_.size()) return std::nullopt;
    // Valid JSON5, but no JSON value holds them.
    if (take_word("Infinity") || take_word("NaN")) return std::nullopt;
    // Has to come before plain_number() and the decimal steps below, which would take the "0" and
    // then refuse the "x" as an identifier character.
    if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) return hex_number(negative);

    if (auto plain = plain_number(negative)) return plain;
    // The number is rebuilt in a form std::from_chars and strict JSON share: ".5" becomes "0.5",
    // "5." becomes "5.0" and "-.5e3" becomes "-0.5e3".
    std::string digits;
    if (negative) digits += '-';
    const std::size_t int_start = i_;
    while (i_ < s_.size() && json5_digit(s_[i_])) digits += s_[i_++];
    const std::size_t int_digits = i_ - int_start;
    if (int_digits > 1 && s_[int_start] == '0') return std::nullopt;
    bool integral = true;
    std::size_t frac_digits = 0;
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      ++i_;
      if (int_digits == 0) digits += '0';
      digits += '.';
      while (i_ < s_.size() && json5_digit(s_[i_])) {
        digits += s_[i_++];
        ++frac_digits;
      }
      if (frac_digits == 0) digits += '0';
    }
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      digits += s_[i_++];
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) digits += s_[i_++];
      const std::size_t exp_start = i_;
      while (i_ < s_.size() && json5_digit(s_[i_])) digits += s_[i_++];
      if (i_ == exp_start) return std::nullopt;
    }
    // A number running into a name, as in "5px", is refused as a whole.
    if (i_ < s_.size() && identifier_part(i_)) return std::nullopt;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // An integer too large for 64 bits falls through to the double below: 18446744073709551616
    // becomes about 1.8446744073709552e19. A point or exponent rules out the integer types, so 1e2
    // is the double 100.0.
    if (integral) {
      if (negative) {
        std::int64_t signed_value = 0;
        if (auto [end, ec] = std::from_chars(first, last, signed_value); ec == std::errc() && end == last)
          return Json(signed_value);
      } else {
        std::uint64_t unsigned_value = 0;
        if (auto [end, ec] = std::from_chars(first, last, unsigned_value); ec == std::errc() && end == last)
          return Json(unsigned_value);
      }
    }
    double real = 0;
    auto [end, ec] = std::from_chars(first, last, real);
    // Checked before the range error, since std::from_chars moves past the whole number even when
    // its value does not fit.
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Too small reads as zero, as a strict parse reads it; too large has no JSON value.
      const auto exponent = digits.find_first_of("eE");
      // By these tests 1e-400 reads as 0.0, while 1e400 is refused. The character after the "e"
      // exists because an exponent without digits was turned away above.
      const bool tiny = (exponent != std::string::npos && digits[exponent + 1] == '-') ||
                        digits.find_first_not_of("-0.") >= exponent;
      if (!tiny) return std::nullopt;
      real = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || !std::isfinite(real)) {
      return std::nullopt;
    }
    return Json(real);
  }

  // The common forms, read in place: digits with an optional fraction and
  // exponent, as strict JSON writes them (i_ just past any sign). Anything
  // else (a leading or trailing point, a "+" sign, an overflow) is left to
  // the general reader, with i_ unchanged.
  std::optional<Json> plain_number(bool negative) {
    const std::size_t start = i_;
    std::size_t pos = i_;
    while (pos < s_.size() && json5_digit(s_[pos])) ++pos;
    const std::size_t int_digits = pos - start;
    if (int_digits == 0 || (int_digits > 1 && s_[start] == '0')) return std::nullopt;
    bool integral = true;
    if (pos < s_.size() && s_[pos] == '.') {
      const std::size_t frac_start = ++pos;
      while (pos < s_.size() && json5_digit(s_[pos])) ++pos;
      if (pos == frac_start) return std::nullopt;
      integral = false;
    }
    if (pos < s_.size() && (s_[pos] == 'e' || s_[pos] == 'E')) {
      ++pos;
      if (pos < s_.size() && (s_[pos] == '+' || s_[pos] == '-')) ++pos;
      const std::size_t exp_start = pos;
      while (pos < s_.size() && json5_digit(s_[pos])) ++pos;
      if (pos == exp_start) return std::nullopt;
      integral = false;
    }
    if (pos < s_.size() && identifier_part(pos)) return std::nullopt;
    // With a minus sign, the byte before start is that sign, so stepping back one lets
    // std::from_chars read "-12" in place without a copy.
    const char* first = s_.data() + start - (negative ? 1 : 0);
    const char* last = s_.data() + pos;
    std::optional<Json> value;
    if (integral) {
      if (negative) {
        std::int64_t signed_value = 0;
        if (auto [end, ec] = std::from_chars(first, last, signed_value); ec == std::errc() && end == last)
          value = Json(signed_value);
      } else {
        std::uint64_t unsigned_value = 0;
        if (auto [end, ec] = std::from_chars(first, last, unsigned_value); ec == std::errc() && end == last)
          value = Json(unsigned_value);
      }
    } else {
      double real = 0;
      if (auto [end, ec] = std::from_chars(first, last, real); ec == std::errc() && end == last && std::isfinite(real))
        value = Json(real);
    }
    // The position moves only on success; number() relies on this to read the same digits again
    // from the start.
    if (value) i_ = pos;
    return value;
  }

  // Keeps two running results, an exact 64-bit integer and a double. The integer is used while it
  // fits; the double takes over for longer numbers and is refused once it reaches infinity.
  std::optional<Json> hex_number(bool negative) {
    i_ += 2;
    const std::size_t start = i_;
    std::uint64_t value = 0;
    double wide = 0;
    bool overflow = false;
    while (i_ < s_.size() && json5_hex_value(s_[i_]) >= 0) {
      const auto digit = static_cast<std::uint64_t>(json5_hex_value(s_[i_++]));
      wide = wide * 16 + static_cast<double>(digit);
      // Tests before multiplying whether value * 16 + digit would pass the 64-bit maximum. For
      // 0x10000000000000000 the last digit finds value at 2^60, one above the limit of 2^60 - 1,
      // and the double 2^64 is returned.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 16) overflow = true;
      value = value * 16 + digit;
    }
    if (i_ == start || (i_ < s_.size() && identifier_part(i_)) || !std::isfinite(wide)) return std::nullopt;
    if (overflow) return Json(negative ? -wide : wide);
    if (!negative) return Json(value);
    // The limit is 2^63, the magnitude of the smallest int64. Unsigned subtraction wraps, so -0x10
    // becomes 2^64 - 16, which the cast turns into -16 without negating a signed value. Larger
    // magnitudes become doubles.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return Json(static_cast<std::int64_t>(0 - value));
    return Json(-static_cast<double>(value));
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  // Only grows during a read, and its total becomes tree_bytes on success.
  JsonTreeBudget budget_;
};

}  // namespace

// The reader lives only for this call, so text need not outlive it.
BoundedJsonParse json5_parse_within(std::string_view text, std::size_t max_tree_bytes) {
  return Json5Reader(text, max_tree_bytes).document();
}

}  // namespace ostrel::infra
