/*
 * Translates a glob into a regular expression in one left-to-right pass and compiles it. `run`
 * calls `next` until the glob is used up; each successful step appends to the expression and moves
 * `pos_` past what it read, without which the loop would not end. The first error ends the
 * translation and reaches the caller as text.
 */
#include "tools/files/search/glob_pattern.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

// Appends one literal character (all its bytes) to a regular expression.
void append_literal(std::string& out, std::string_view character) {
  if (character.size() == 1) {
    char c = character[0];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // ASCII punctuation is written as a hex escape, so no character can act as an operator: "."
    // (0x2e) becomes `\x{2e}`.
    if (!alnum && static_cast<unsigned char>(c) < 0x80) {
      out += "\\x{";
      constexpr char hex[] = "0123456789abcdef";
      out.push_back(hex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
      out.push_back(hex[static_cast<unsigned char>(c) & 0xF]);
      out.push_back('}');
      return;
    }
  }
  out.append(character);
}

// Good for one `run`, since `pos_` is never reset; it only views the glob, which must outlive it.
class Translator {
 public:
  explicit Translator(std::string_view glob) : glob_(glob) {}

  std::expected<std::string, std::string> run() {
    // `GlobPattern::matches` searches, so the anchors at both ends are what make it match whole
    // texts. `(?s:` lets "." match a line feed, which a file name may hold.
    std::string out = "^(?s:";
    while (pos_ < glob_.size()) {
      if (auto step = next(out, /*in_alternative=*/false); !step) return std::unexpected(step.error());
    }
    out += ")\\z";
    return out;
  }

 private:
  std::string_view char_at(std::size_t pos) const { return glob_.substr(pos, infra::utf8_char_length(glob_, pos)); }

  bool component_starts(std::size_t pos) const { return pos == 0 || glob_[pos - 1] == '/'; }

  std::expected<void, std::string> next(std::string& out, bool in_alternative) {
    char c = glob_[pos_];
    switch (c) {
      case '*':
        star(out);
        return {};
      case '?':
        out += ".";
        ++pos_;
        return {};
      case '[':
        return char_class(out);
      case '{':
        // Refusing a group here also keeps the calls between `next` and `alternatives` one level
        // deep.
        if (in_alternative) return std::unexpected(std::string("nested alternate groups are not allowed"));
        return alternatives(out);
      case '\\':
        if (pos_ + 1 >= glob_.size()) return std::unexpected(std::string("dangling '\\'"));
        ++pos_;
        append_literal(out, char_at(pos_));
        pos_ += char_at(pos_).size();
        return {};
      default:
        append_literal(out, char_at(pos_));
        pos_ += char_at(pos_).size();
        return {};
    }
  }

  // "**" as a whole component spans components; any other run of stars is ".*".
  void star(std::string& out) {
    std::size_t begin = pos_;
    while (pos_ < glob_.size() && glob_[pos_] == '*') ++pos_;
    bool whole_component = pos_ - begin == 2 && component_starts(begin) &&
                           (pos_ == glob_.size() || glob_[pos_] == '/');
    if (!whole_component) {
      out += ".*";
      return;
    }
    if (pos_ == glob_.size()) {
      out += ".*";  // "**" at the end (after "/" or alone) takes the rest
      return;
    }
    ++pos_;             // the "/" after "**"
    out += "(?:.*/)?";  // zero or more whole components
  }

  std::expected<void, std::string> char_class(std::string& out) {
    std::size_t p = pos_ + 1;
    std::string set = "[";
    if (p < glob_.size() && (glob_[p] == '!' || glob_[p] == '^')) {
      set += "^";
      ++p;
    }
    // A "]" in first place, also after "!" or "^", is a member and does not close the class:
    // "[]a]" becomes `[\]a]`.
    bool first = true;
    while (true) {
      if (p >= glob_.size()) return std::unexpected(std::string("unclosed character class; missing ']'"));
      if (glob_[p] == ']' && !first) break;
      first = false;
      // A "-" met here joins no range, as in "[-a]" or "[a-]", so it is escaped to stand for
      // itself.
      if (glob_[p] == '-') {
        set += "\\-";
        ++p;
        continue;
      }
      std::string_view character = char_at(p);
      if (character.size() == 1 && !std::isalnum(static_cast<unsigned char>(character[0]))) {
        set += "\\";
      }
      set.append(character);
      p += character.size();
      if (p + 1 < glob_.size() && glob_[p] == '-' && glob_[p + 1] != ']') {
        set += "-";
        ++p;
        std::string_view upper = char_at(p);
        if (upper.size() == 1 && !std::isalnum(static_cast<unsigned char>(upper[0]))) set += "\\";
        set.append(upper);
        p += upper.size();
      }
    }
    set += "]";
    out += set;
    pos_ = p + 1;
    return {};
  }

  // "," and "}" are taken here before `next` sees them, so they are special only inside a group;
  // "{a,b.c}" becomes `(?:a|b\x{2e}c)`, and "{a,}" also matches nothing.
  std::expected<void, std::string> alternatives(std::string& out) {
    ++pos_;
    out += "(?:";
    while (true) {
      if (pos_ >= glob_.size()) {
        return std::unexpected(std::string("unclosed alternate group; missing '}'"));
      }
      char c = glob_[pos_];
      if (c == '}') {
        ++pos_;
        out += ")";
        return {};
      }
      if (c == ',') {
        ++pos_;
        out += "|";
        continue;
      }
      if (auto step = next(out, /*in_alternative=*/true); !step) return step;
    }
  }

  std::string_view glob_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<GlobPattern, std::string> compile_glob(std::string_view glob) {
  auto expression = Translator(glob).run();
  if (!expression) return std::unexpected(expression.error());
  // The translator does not check the order of a range, so "[z-a]" gets as far as this call.
  auto regex = infra::Regex::compile(*expression);
  if (!regex) return std::unexpected(regex.error());
  return GlobPattern{std::move(*regex)};
}

}  // namespace ostrel::tools
