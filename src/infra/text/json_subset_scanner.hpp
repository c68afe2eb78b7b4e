#pragma once
// Reading a small, strict subset of JSON in place, for hot paths that know the
// shape they expect and hand everything else to the full parser. Every false
// means "not sure", never "invalid": the caller then parses the text fully,
// which gives the real answer or the real error. What the scanner does accept
// is valid JSON and reads exactly as the full parser reads it (strings with
// every escape, surrogate pairs joined, raw bytes checked as strict UTF-8).
// Not in the subset: numbers with a fraction, an exponent or more than 18
// digits (except where `skip_value` passes a value over).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::infra {

class JsonSubsetScanner {
 public:
  explicit JsonSubsetScanner(std::string_view text) : text_(text) {}

  // Skips white space, then takes `c` when it comes next.
  bool take(char c);
  // Skips white space; true when nothing else is left.
  bool at_end();
  // A string, decoded into `out` (its previous content is replaced).
  bool string(std::string& out);
  // A string holding no escape, as a view into the text (object keys).
  bool plain_string(std::string_view& out);
  // Takes null when it comes next.
  bool null();
  // true or false.
  bool boolean(bool& out);
  // A string, a short integer, true, false or null, passed over.
  bool skip_scalar();
  // Any value, arrays and objects nested at most `depth` levels deep included
  // (0: scalars only), passed over. Numbers are those the full parser surely
  // reads as finite: at most 300 integer digits, or at most 200 with an
  // exponent of at most two digits.
  bool skip_value(int depth);
  // Skips white space and shows the next byte, 0 at the end of the text.
  char peek();
  // How far into the text the scanner is.
  std::size_t offset() const { return at_; }
  // A non-negative integer of at most 18 digits, without sign or leading zero.
  bool unsigned_integer(std::uint64_t& out);
  // An object: `member(key)` runs for each key, with the scanner just past the
  // key's colon, and reads the value; it answers false to give up. Keys are
  // plain strings (a key with an escape gives up).
  template <class Member>
  bool object(Member member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view key;
      if (!plain_string(key) || !take(':') || !member(key)) return false;
    } while (take(','));
    return take('}');
  }

 private:
  void skip_space();
  bool read_string(std::string* out);
  bool read_escape(std::string* out);
  bool read_hex4(unsigned& value);
  bool take_word(std::string_view word);
  bool skip_number();
  bool skip_member_key();

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace ostrel::infra
