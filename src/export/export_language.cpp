/*
 * Guesses a report's language by counting Latin letters, kana and Han characters, and supplies the
 * matching labels. Counting stops at the sources heading, so the titles and addresses listed below
 * it do not sway the result.
 */
#include "export/export_language.hpp"

#include <cstddef>

#include "export/export_source_links.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

// The text before the first heading line that names a sources section.
std::string_view before_sources_heading(std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string_view trimmed = infra::trim_whitespace(line);
    if (trimmed.starts_with('#')) {
      std::size_t hashes = trimmed.find_first_not_of('#');
      std::string_view name = hashes == std::string_view::npos ? std::string_view() : trimmed.substr(hashes);
      // The cut falls at the start of the heading line. A report that opens with its sources
      // heading therefore leaves no text and counts as "en".
      if (is_sources_heading(name)) return text.substr(0, pos);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return text;
}

}  // namespace

std::string_view detect_export_html_lang(std::string_view markdown) {
  std::string_view text = before_sources_heading(markdown);
  if (text.empty()) return "en";
  std::size_t latin = 0;
  std::size_t kana = 0;
  std::size_t han = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = infra::utf8_code_point_at(text, pos);
    pos += infra::utf8_char_length(text, pos);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ++latin;
    } else if (c >= 0x3040 && c <= 0x30FF) {
      ++kana;
    } else if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) {
      ++han;
    }
  }
  // Chinese and Japanese share Han characters, so Han without any kana is read as Chinese.
  if (latin == 0 && kana == 0) return han > 0 ? "zh" : "en";
  // Latin text with little kana is never "ja". With 30 Latin letters, 9 kana and 10 Han, 27 < 30
  // and 30 >= 30 give "zh"; with 10 kana, 30 < 30 fails and the result is "ja".
  if (latin > 0 && (kana < 6 || 3 * kana < latin)) return han >= 10 && 3 * han >= latin ? "zh" : "en";
  return "ja";
}

// Any other language, the empty text included, gets the English labels. The reference stays valid
// because the labels are static.
const ExportLanguageLabels& export_language_labels(std::string_view language) {
  static const ExportLanguageLabels english{"Sources", "View source", "Used in"};
  static const ExportLanguageLabels chinese{"来源", "查看来源", "用于章节"};
  static const ExportLanguageLabels japanese{"参照元", "ソースを開く", "使用箇所"};
  if (language == "zh") return chinese;
  if (language == "ja") return japanese;
  return english;
}

}  // namespace ostrel::chat_export
