/*
 * Provides two independent, stateless measures: the set of distinct lower-case words in a text,
 * and the cosine of the angle between two vectors.
 */
#include "infra/text/memory_signals.hpp"

#include <cmath>

#include "infra/text/ascii.hpp"

namespace ostrel::infra {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_stopword(std::string_view word) {
  static const std::set<std::string_view> words{"a",    "an",   "and",  "are", "for",  "from", "in",   "is",
                                                "it",   "me",   "my",   "of",  "on",   "or",   "please", "the",
                                                "this", "that", "to",   "use", "with", "you",  "can",  "help"};
  return words.contains(word);
}

}  // namespace

std::set<std::string> signal_token_set(std::string_view text, bool drop_stopwords) {
  std::set<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    // Any other byte separates words, including those of non-ASCII letters: "café" yields "caf".
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) ++i;
    std::string word = infra::ascii_lowercase(text.substr(start, i - start));
    // The stopword list is lower case, so the test follows the lowering. With stopwords dropped,
    // "Use the GPT-4 API" leaves "api" and "gpt"; "4" is too short.
    if (word.size() < 2 || (drop_stopwords && is_stopword(word))) continue;
    tokens.insert(std::move(word));
  }
  return tokens;
}

std::optional<float> cosine_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return std::nullopt;
  double dot = 0, norm_a = 0, norm_b = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Sums are kept in double to limit rounding error over long vectors.
    dot += double(a[i]) * b[i];
    norm_a += double(a[i]) * a[i];
    norm_b += double(b[i]) * b[i];
  }
  if (norm_a == 0 || norm_b == 0) return std::nullopt;
  // For (3,4) and (4,3), dot is 24 and both squared norms are 25, giving 24 / (5 * 5) = 0.96.
  return static_cast<float>(dot / (std::sqrt(norm_a) * std::sqrt(norm_b)));
}

}  // namespace ostrel::infra
