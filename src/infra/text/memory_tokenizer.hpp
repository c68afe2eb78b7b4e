#pragma once
// The small vocabularies texts are matched on by shared words: signal tokens,
// scope tokens and the problem tag of a turn. Word material is Han characters,
// ASCII letters and ASCII digits; other letters (accented Latin, kana, Hangul,
// Cyrillic) split tokens and are dropped by normalisation. Pure; any text,
// valid UTF-8 or not, gives a result and nothing throws.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

// Lowercased; block Han characters (U+4E00..U+9FFF), ASCII letters and digits
// kept; a run of white space, "_" or "-" becomes one space; everything else
// dropped, joining its neighbours (foo.bar gives foobar); trimmed.
std::string normalize_for_matching(std::string_view text);

// Every run of `n` consecutive characters, left to right; empty when the text
// is shorter than `n` characters.
std::vector<std::string> han_ngrams(std::string_view text, std::size_t n);

// Whether `text` is exactly one of the stop words and one word of a single
// script (Han, letters or digits).
bool is_semantic_stopword(std::string_view text);

// Lowercased tokens: years 1900..2100, tokens mixing digits and letters,
// block-Han words (with their 2- and 3-grams when longer than 3 characters
// and `include_han_ngrams` is set), other words of 2 bytes or more that are
// not stop words, and version numbers such as v1.2.3. Sorted, each once.
std::set<std::string> signal_token_set(std::string_view text, bool include_han_ngrams);

// How many of `wanted` are signal tokens of `text` (with n-grams), counted
// no further than `enough`: the overlap of `wanted` with `signal_token_set`
// of the text, without building that set.
std::size_t count_signal_tokens_among(std::string_view text, const std::set<std::string>& wanted, std::size_t enough);

// The signal tokens of `text` with n-grams; empty without a text.
std::set<std::string> scope_token_set(const std::optional<std::string>& text);

// The first 6 words joined by "_", lowercased, at most 80 characters;
// "general" when no word remains.
std::string infer_problem_tag(std::string_view text);

}  // namespace ostrel::infra
