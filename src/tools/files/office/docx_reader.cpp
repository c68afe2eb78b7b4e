/*
 * Turns the main part of a Word package into plain text with a small pull scan over the XML.
 * read_docx drives the steps in a fixed order: open the package, read the part, reject invalid
 * UTF-8, drop characters XML forbids, scan, wrap the result. The scan moves one position forward
 * through the text, keeps a stack of open elements to check nesting, and collects output while a
 * capture flag is on. A failure at any step comes back as an error text, without the text gathered
 * so far.
 */
#include "tools/files/office/docx_reader.hpp"

#include <charconv>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/office/office_package.hpp"
#include "tools/files/read/whole_text_result.hpp"

namespace ostrel::tools {
namespace {

// Shared by the raw text filter and by unescape, so a reference such as &#0; cannot bring back a
// character that the filter removes. The surrogates 0xD800 to 0xDFFF fall in the gap between the
// ranges.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The valid UTF-8 text without the characters XML 1.0 does not allow.
std::string drop_non_xml_chars(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Steps by whole characters, which relies on the text being valid UTF-8; read_docx checks that
    // before calling.
    std::size_t length = infra::utf8_char_length(text, pos);
    if (is_xml_char(infra::utf8_code_point_at(text, pos))) kept.append(text.substr(pos, length));
    pos += length;
  }
  return kept;
}

// Resolves the predefined entities and character references; none when one is unknown.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] != '&') {
      out += text[pos++];
      continue;
    }
    auto end = text.find(';', pos);
    // An ampersand with no semicolon after it fails the whole text, just as an unknown name does.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(pos + 1, end - pos - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "apos") out += '\'';
    else if (name == "quot") out += '"';
    else if (name.starts_with('#')) {
      bool hex = name.size() > 1 && name[1] == 'x';
      // Skips "#x" or "#": "#x41" leaves "41", read in base 16 as 65, the letter A. Only a
      // lowercase x marks hex.
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // The number must use up all the digits, so "65z" is refused, as are an empty "&#;", a value
      // that overflows 32 bits and a code point outside the XML ranges.
      if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || !is_xml_char(code)) {
        return std::nullopt;
      }
      infra::append_utf8(out, code);
    } else {
      return std::nullopt;
    }
    pos = end + 1;
  }
  return out;
}

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_blanks(std::string_view text) {
  while (!text.empty() && is_xml_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_blank(text.back())) text.remove_suffix(1);
  return text;
}

// One pass of a pull reading over the document: text elements switch capture
// on at their start and end their line at their end. Self-closing elements are
// events of their own and add nothing.
class TextElementScan {
 public:
  // Keeps only a view, so the XML must outlive run(). Offsets in the error texts count bytes of
  // the text passed in, which is the filtered one.
  explicit TextElementScan(std::string_view xml) : xml_(xml) {}

  // Good for one call: the position ends at the end of the text and the output is moved out. For
  // <w:document><w:t>Hi</w:t></w:document> the result is "Hi" and two line ends, one for each
  // closed element whose name ends in "t".
  std::expected<std::string, std::string> run() {
    while (pos_ < xml_.size()) {
      if (xml_[pos_] != '<') {
        auto next = xml_.find('<', pos_);
        if (next == std::string_view::npos) next = xml_.size();
        on_text(xml_.substr(pos_, next - pos_));
        pos_ = next;
        continue;
      }
      std::optional<std::string> error;
      // The longer "<!--" and "<![CDATA[" must be tested before the plain "<!", which would match
      // them too.
      if (starts_with("<?")) error = skip_past("?>", "processing instruction");
      else if (starts_with("<!--")) error = skip_past("-->", "comment");
      else if (starts_with("<![CDATA[")) error = skip_past("]]>", "CDATA section");
      else if (starts_with("<!")) error = skip_declaration();
      else if (starts_with("</")) error = read_end_tag();
      else error = read_start_tag();
      if (error) return std::unexpected(*error);
    }
    // Reached only when the input ran out, so anything left on the stack was never closed; the
    // innermost one is named.
    if (!open_.empty()) {
      return std::unexpected(fmt::format("unexpected end of document: element <{}> is not closed", open_.back()));
    }
    return std::move(out_);
  }

 private:
  static bool is_text_element(std::string_view name) { return !name.empty() && name.back() == 't'; }

  bool starts_with(std::string_view prefix) const { return xml_.substr(pos_).starts_with(prefix); }

  void on_text(std::string_view raw) {
    // Blanks at both ends of a run are dropped even inside a text element, so " a b " adds "a b".
    std::string_view trimmed = trim_xml_blanks(raw);
    if (trimmed.empty() || !capturing_) return;
    if (auto text = unescape(trimmed)) {
      out_ += *text;
    } else {
      // One unresolved reference leaves the whole run as written: "&lt; &foo;" keeps its "&lt;"
      // too.
      out_ += infra::utf8_sanitize(trimmed);
    }
  }

  std::optional<std::string> skip_past(std::string_view terminator, std::string_view what) {
    auto end = xml_.find(terminator, pos_);
    if (end == std::string_view::npos) return fmt::format("unclosed {} at offset {}", what, pos_);
    pos_ = end + terminator.size();
    return std::nullopt;
  }

  std::optional<std::string> skip_declaration() {
    int depth = 0;
    // A '>' inside the square brackets of an internal subset does not end the declaration: in
    // <!DOCTYPE a [<!ENTITY b "c">]> the first '>' is met at depth 1 and passed over.
    for (std::size_t i = pos_ + 2; i < xml_.size(); ++i) {
      if (xml_[i] == '[') ++depth;
      else if (xml_[i] == ']') --depth;
      else if (xml_[i] == '>' && depth <= 0) {
        pos_ = i + 1;
        return std::nullopt;
      }
    }
    return fmt::format("unclosed declaration at offset {}", pos_);
  }

  std::optional<std::string> read_end_tag() {
    auto end = xml_.find('>', pos_);
    if (end == std::string_view::npos) return fmt::format("unclosed end tag at offset {}", pos_);
    std::string_view name = trim_xml_blanks(xml_.substr(pos_ + 2, end - pos_ - 2));
    // Tags must close in strict reverse order. The name was trimmed, so "</w:t >" still matches
    // "w:t".
    if (open_.empty() || open_.back() != name) {
      return open_.empty() ? fmt::format("unexpected end tag </{}> at offset {}", name, pos_)
                           : fmt::format("mismatched end tag at offset {}: expected </{}>, found </{}>", pos_,
                                         open_.back(), name);
    }
    open_.pop_back();
    if (is_text_element(name)) {
      out_ += '\n';
      // Capture is a flag, not a depth: closing an inner text element turns it off even while an
      // outer one is still open, until the next text element starts.
      capturing_ = false;
    }
    pos_ = end + 1;
    return std::nullopt;
  }

  std::optional<std::string> read_start_tag() {
    std::size_t name_start = pos_ + 1, i = name_start;
    while (i < xml_.size() && !is_xml_blank(xml_[i]) && xml_[i] != '/' && xml_[i] != '>') ++i;
    std::string_view name = xml_.substr(name_start, i - name_start);
    if (name.empty()) return fmt::format("element without a name at offset {}", pos_);
    char quote = 0;
    for (; i < xml_.size(); ++i) {
      char c = xml_[i];
      // Inside a quoted attribute value a '>' is plain data, and only the same quote character
      // ends the value.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (i >= xml_.size()) return fmt::format("unclosed start tag <{}> at offset {}", name, pos_);
    bool self_closing = xml_[i - 1] == '/';
    pos_ = i + 1;
    // A self-closing element is never pushed, since no end tag will pop it, and it leaves the
    // capture flag as it was.
    if (self_closing) return std::nullopt;
    open_.emplace_back(name);
    if (is_text_element(name)) capturing_ = true;
    return std::nullopt;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
  std::vector<std::string> open_;
  bool capturing_ = false;
  std::string out_;
};

}  // namespace

std::expected<infra::Json, std::string> read_docx(const std::filesystem::path& path) {
  auto package = OfficePackage::open(path);
  if (!package) return std::unexpected(package.error());
  auto xml = read_required_part(*package, "word/document.xml");
  if (!xml) return std::unexpected(xml.error());
  // Must come before the filter, which decodes characters without checking them.
  if (auto fault = infra::first_utf8_fault(*xml)) return std::unexpected(infra::describe_utf8_fault(*fault));
  // The filtered string is a temporary that the scan only views; it lives until the end of this
  // statement, so run() has to be called within it.
  auto text = TextElementScan(drop_non_xml_chars(*xml)).run();
  if (!text) return std::unexpected(text.error());
  return whole_text_result(path, "word", std::move(*text));
}

}  // namespace ostrel::tools
