/*
 * Picks the language from a two-byte prefix taken after trimming, so " zh-TW" gives Chinese, "JA"
 * Japanese, and an empty or one-letter code English.
 */
#include "evidence/appendix_language.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

AppendixLanguage appendix_language(std::string_view reply_language) {
  const std::string prefix = infra::ascii_lowercase(infra::trim_whitespace(reply_language).substr(0, 2));
  if (prefix == "zh" || prefix == "cn") return AppendixLanguage::Chinese;
  if (prefix == "ja") return AppendixLanguage::Japanese;
  return AppendixLanguage::English;
}

}  // namespace ostrel::evidence
