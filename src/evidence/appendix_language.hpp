#pragma once
// The language of the texts the system writes into an answer, from the reply
// language code: trimmed, "zh" or "cn" (ASCII case ignored, first two bytes)
// is Chinese, "ja" Japanese, anything else English.
#include <string_view>

namespace ostrel::evidence {

enum class AppendixLanguage { Chinese, English, Japanese };

AppendixLanguage appendix_language(std::string_view reply_language);

}  // namespace ostrel::evidence
