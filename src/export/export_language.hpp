#pragma once
// The language of an exported report, read from its own text, and the labels
// its sources block and links use in that language.
#include <string_view>

namespace ostrel::chat_export {

// "en", "zh" or "ja" from the counts of Latin letters, kana and Han characters
// before the report's sources heading.
std::string_view detect_export_html_lang(std::string_view markdown);

struct ExportLanguageLabels {
  std::string_view sources_heading;
  std::string_view view_source;
  std::string_view used_in;
};
const ExportLanguageLabels& export_language_labels(std::string_view language);

}  // namespace ostrel::chat_export
