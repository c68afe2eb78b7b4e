/*
 * Parses JSON text by recursive descent, moving one position forward and counting lines and
 * columns as it goes. Reading a value looks at the next byte and hands over to the string, number
 * or literal reader, or loops over an array or object and calls itself for each element. These
 * paths share the position, so each starts where the last one stopped, and an error names the
 * position at the moment it is made; that is why failing paths consume the offending byte first.
 * After an error neither position nor depth is rolled back.
 */
#include "infra/records/json_text_cursor.hpp"

#include <unordered_map>

#include <fmt/core.h>

#include <charconv>
#include <cstdint>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// Below this many members a key is found by walking the object; from this size on read_value uses
// a hash index.
constexpr std::size_t kIndexedObjectSize = 16;

// The length of the leading bytes that stand for themselves inside a string:
// no quote, backslash nor control character.
std::size_t plain_string_run(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and pass for
    // a control character. Such bytes count as plain here.
    const auto c = static_cast<unsigned char>(text[n]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++n;
  }
  return n;
}

bool only_ascii(std::string_view text) {
  // Gathers the bits of all bytes, so the top bit is set at the end exactly when some byte had it.
  // An empty text counts as ASCII.
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

std::string JsonTextCursor::error(std::string_view message) const {
  return fmt::format("{} at line {} column {}", message, line_, column_);
}

void JsonTextCursor::bump() {
  // Doing nothing at the end lets error paths call this without a check of their own.
  if (pos_ >= text_.size()) return;
  if (text_[pos_++] == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
}

// The white space is consumed for good but the returned byte is not, so a second call gives the
// same answer.
std::optional<char> JsonTextCursor::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++column_;
    } else {
      return c;
    }
    ++pos_;
  }
  return std::nullopt;
}

std::expected<void, std::string> JsonTextCursor::expect(char expected, std::string_view what) {
  auto next = peek();
  if (!next) return std::unexpected(error(fmt::format("EOF while expecting {}", what)));
  // Consumed before the comparison, so the column includes the wrong byte: an unexpected first
  // byte of the text is reported at column 1.
  bump();
  if (*next != expected) return std::unexpected(error(fmt::format("expected {}", what)));
  return {};
}

std::expected<void, std::string> JsonTextCursor::expect_end() {
  if (!peek()) return {};
  bump();
  return std::unexpected(error("trailing characters"));
}

std::expected<void, std::string> JsonTextCursor::enter() {
  // The count goes up even when the check fails, and read_value calls leave() only after a
  // complete container, so depth_ balances on success alone. With a limit of 2, the third nested
  // bracket fails.
  if (++depth_ > max_depth_) return std::unexpected(error(too_deep_.empty() ? json_too_deep_error() : std::string(too_deep_)));
  return {};
}

// For `[1,2]` the first call sees `1` and returns true, the second consumes the comma and returns
// true, the third consumes the bracket and returns false. `[]` ends at the first call.
std::expected<bool, std::string> JsonTextCursor::next_item(char close, bool first) {
  const char* eof = close == '}' ? "EOF while parsing an object" : "EOF while parsing a list";
  auto next = peek();
  if (!next) return std::unexpected(error(eof));
  if (*next == close) {
    bump();
    return false;
  }
  // A stray comma, as in `[,1]`, is left in place; reading the element then fails on it.
  if (first) return true;
  bump();
  if (*next != ',') return std::unexpected(error(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`"));
  next = peek();
  if (!next) return std::unexpected(error(eof));
  if (*next == close) {
    bump();
    return std::unexpected(error("trailing comma"));
  }
  return true;
}

std::expected<char32_t, std::string> JsonTextCursor::read_hex4() {
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char c = text_[pos_];
    bump();
    int digit = is_ascii_digit(c)            ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::unexpected(error("invalid escape"));
    // The most significant digit comes first: `00e9` gives 14 * 16 + 9 = 233.
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

std::expected<std::string, std::string> JsonTextCursor::read_string() {
  if (auto quote = expect('"', "a string"); !quote) return std::unexpected(quote.error());
  std::string out;
  // A string of ASCII bytes alone is always well-formed UTF-8.
  bool may_hold_fault = false;
  while (true) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    // A run of plain bytes is taken whole; it holds no line break, so only
    // the column moves.
    const std::size_t run = plain_string_run(text_.substr(pos_));
    if (run > 0) {
      const std::string_view plain = text_.substr(pos_, run);
      if (!only_ascii(plain)) may_hold_fault = true;
      out.append(plain);
      pos_ += run;
      column_ += run;
      continue;
    }
    char c = text_[pos_];
    bump();
    if (c == '"') break;
    // Only a quote, a backslash or a control character ends a plain run, so what passes this test
    // is a backslash. A raw line break has already been counted by bump(), so its error names
    // column 0 of the next line.
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char escape = text_[pos_];
    bump();
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto unit = read_hex4();
        if (!unit) return std::unexpected(unit.error());
        char32_t code = *unit;
        if (code >= 0xDC00 && code <= 0xDFFF) return std::unexpected(error("lone trailing surrogate in hex escape"));
        if (code >= 0xD800 && code <= 0xDBFF) {
          // Near the end of the text substr gives fewer than two bytes, so a pair cut off there
          // fails here too.
          if (text_.substr(pos_, 2) != "\\u") return std::unexpected(error("lone leading surrogate in hex escape"));
          bump();
          bump();
          auto low = read_hex4();
          if (!low) return std::unexpected(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (code >= 0x80) may_hold_fault = true;
        append_utf8(out, code);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
  // Runs once on the decoded bytes, after the closing quote, so the error names the end of the
  // string and not the faulty byte.
  if (may_hold_fault && first_utf8_fault(out)) return std::unexpected(error("invalid unicode code point"));
  return out;
}

// Walks the JSON grammar to find where the token ends and only then converts it; from_chars alone
// would accept forms that JSON refuses, such as leading zeros.
std::expected<OrderedJson, std::string> JsonTextCursor::read_number() {
  const std::size_t start = pos_;
  auto at = [&]() -> char { return pos_ < text_.size() ? text_[pos_] : '\0'; };
  auto digits = [&] {
    bool any = false;
    while (is_ascii_digit(at())) {
      bump();
      any = true;
    }
    return any;
  };
  const bool negative = at() == '-';
  if (negative) bump();
  // A leading zero is the whole integer part: `01` reads as 0 and leaves the `1` unread, which
  // next_item or expect_end then refuses.
  if (at() == '0') {
    bump();
  } else if (!digits()) {
    bump();
    return std::unexpected(error("invalid number"));
  }
  bool integral = true;
  if (at() == '.') {
    bump();
    integral = false;
    if (!digits()) return std::unexpected(error("invalid number"));
  }
  if (at() == 'e' || at() == 'E') {
    bump();
    integral = false;
    if (at() == '+' || at() == '-') bump();
    if (!digits()) return std::unexpected(error("invalid number"));
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (integral) {
    // The unsigned conversion takes no minus sign, hence two branches. An integer that does not
    // fit, such as 18446744073709551616, falls through and becomes a double.
    if (negative) {
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return OrderedJson(value);
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return OrderedJson(value);
    }
  }
  double value = 0;
  // `1e400` fails here, as it is beyond the range of a double.
  if (std::from_chars(first, last, value).ec != std::errc()) return std::unexpected(error("number out of range"));
  return OrderedJson(value);
}

std::expected<OrderedJson, std::string> JsonTextCursor::read_literal(std::string_view word, OrderedJson value) {
  // Going byte by byte stops the error at the first mismatch: `trux` at the start of the text
  // fails at column 4. What follows the word is left to the caller.
  for (char c : word) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    bool matches = text_[pos_] == c;
    bump();
    if (!matches) return std::unexpected(error("expected ident"));
  }
  return value;
}

std::expected<OrderedJson, std::string> JsonTextCursor::read_value() {
  auto next = peek();
  if (!next) return std::unexpected(error("EOF while parsing a value"));
  switch (*next) {
    case '"': {
      auto text = read_string();
      if (!text) return std::unexpected(text.error());
      return OrderedJson(std::move(*text));
    }
    case 't': return read_literal("true", true);
    case 'f': return read_literal("false", false);
    case 'n': return read_literal("null", nullptr);
    case '[':
    case '{': {
      const bool is_object = *next == '{';
      const char close = is_object ? '}' : ']';
      bump();
      // Counted before any element is read, which bounds how deep read_value can call itself.
      if (auto depth = enter(); !depth) return std::unexpected(depth.error());
      OrderedJson out = is_object ? OrderedJson::object() : OrderedJson::array();
      // An ordered object finds a key by walking its members; past a few
      // members the keys get an index, so a large object reads in linear time.
      std::unordered_map<std::string, std::size_t> positions;
      for (bool first = true;; first = false) {
        auto more = next_item(close, first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::string key;
        if (is_object) {
          // next_item has just seen a byte, so peek cannot meet the end of the text here.
          if (peek() != '"') {
            bump();
            return std::unexpected(error("key must be a string"));
          }
          auto read_key = read_string();
          if (!read_key) return std::unexpected(read_key.error());
          key = std::move(*read_key);
          if (auto colon = expect(':', "`:`"); !colon) return std::unexpected(colon.error());
        }
        auto item = read_value();
        if (!item) return std::unexpected(item.error());
        if (is_object) {
          // Seen as its underlying vector, the object gives members by position instead of by key,
          // and emplace_back appends without searching for an equal key.
          auto& members = static_cast<OrderedJson::object_t::Container&>(out.get_ref<OrderedJson::object_t&>());
          if (members.size() < kIndexedObjectSize) {
            out[key] = std::move(*item);
            continue;
          }
          // Filled once, when a member arrives with 16 already stored: they get positions 0 to 15,
          // and a new key gets 16.
          if (positions.empty())
            for (std::size_t i = 0; i < members.size(); ++i) positions.emplace(members[i].first, i);
          // The index copies the key, so the key can still be moved below. The size before the
          // append is the position where a new member lands.
          auto [at, added] = positions.emplace(key, members.size());
          if (added) {
            members.emplace_back(std::move(key), std::move(*item));
          } else {
            members[at->second].second = std::move(*item);  // a repeated key keeps its place, the last value wins
          }
        } else {
          out.push_back(std::move(*item));
        }
      }
      leave();
      return out;
    }
    default:
      if (*next == '-' || is_ascii_digit(*next)) return read_number();
      bump();
      return std::unexpected(error("expected value"));
  }
}

}  // namespace ostrel::infra
