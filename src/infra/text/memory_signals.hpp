#pragma once
// Text and vector signals of the long-term memory that the MCP ranking reuses.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::infra {

// Lower-cased runs of ASCII letters and digits, two characters or more; with
// `drop_stopwords`, common English filler words are left out.
std::set<std::string> signal_token_set(std::string_view text, bool drop_stopwords);

// None for vectors of different or zero length, or with a zero norm.
std::optional<float> cosine_similarity(std::span<const float> a, std::span<const float> b);

}  // namespace ostrel::infra
