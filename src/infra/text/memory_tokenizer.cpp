#include "infra/text/memory_tokenizer.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr std::size_t problem_tag_words = 6;
constexpr std::size_t problem_tag_chars = 80;

const Regex& token_regex() {
  static const Regex regex = Regex::fixed(R"([\p{Han}A-Za-z0-9]+)");
  return regex;
}

const Regex& semantic_token_regex() {
  static const Regex regex = Regex::fixed(R"(\p{Han}+|[A-Za-z]+|\d+)");
  return regex;
}

const Regex& version_token_regex() {
  static const Regex regex = Regex::fixed(R"((?i)\bv\d+(?:\.\d+){0,3}\b)");
  return regex;
}

bool is_block_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_material(char32_t c) { return is_block_han(c) || is_ascii_digit(c) || is_ascii_letter(c); }
bool is_separator(char32_t c) { return is_unicode_whitespace(c) || c == '_' || c == '-'; }

// Of all code points only these two lower into ASCII letters (U+0130 into "i"
// and a combining dot, which matching drops), and none lowers into the Han
// block or into white space; every other non-ASCII character is dropped by
// matching whatever its lower case is.
char32_t lower_for_matching(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c == 0x0130) return 'i';
  if (c == 0x212A) return 'k';
  return c;
}

template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
  for (std::size_t pos = 0; pos < text.size(); pos += utf8_char_length(text, pos))
    visit(utf8_code_point_at(text, pos));
}

bool all_chars(std::string_view text, bool (*test)(char32_t)) {
  bool all = true;
  for_each_char(text, [&](char32_t c) { all = all && test(c); });
  return all;
}

bool any_char(std::string_view text, bool (*test)(char32_t)) {
  bool any = false;
  for_each_char(text, [&](char32_t c) { any = any || test(c); });
  return any;
}

bool is_year(std::string_view digits) {
  if (digits.size() != 4) return false;
  int value = std::stoi(std::string(digits));
  return value >= 1900 && value <= 2100;
}

}  // namespace

std::string normalize_for_matching(std::string_view text) {
  std::string out;
  bool after_separator = false;
  for_each_char(text, [&](char32_t raw) {
    char32_t c = lower_for_matching(raw);
    if (is_word_material(c)) {
      append_utf8(out, c);
      after_separator = false;
    } else if (is_separator(c)) {
      if (!after_separator) out += ' ';
      after_separator = true;
    }
  });
  return std::string(trim_whitespace(out));
}

std::vector<std::string> han_ngrams(std::string_view text, std::size_t n) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size(); pos += utf8_char_length(text, pos)) starts.push_back(pos);
  std::vector<std::string> grams;
  if (n == 0 || starts.size() < n) return grams;
  starts.push_back(text.size());
  for (std::size_t i = 0; i + n < starts.size(); ++i)
    grams.emplace_back(text.substr(starts[i], starts[i + n] - starts[i]));
  return grams;
}

bool is_semantic_stopword(std::string_view text) {
  static constexpr std::array<std::string_view, 27> stop_words{
      "use",    "想",       "user",   "fact",   "pref",    "using",    "reply", "round", "用户",
      "希望",   "关注",     "进行",   "使用",   "偏好",    "需要",     "提问",  "咨询",  "交流",
      "回答",   "输出",     "prefer", "answer", "worker",  "prefers",  "session", "response", "communication"};
  if (std::ranges::find(stop_words, text) == stop_words.end()) return false;
  std::set<std::string_view> words;
  for (const auto& match : semantic_token_regex().find_all(text)) words.insert(match.group(0));
  return words.size() == 1;
}

std::set<std::string> signal_token_set(std::string_view text, bool include_han_ngrams) {
  std::set<std::string> tokens;
  for (const auto& match : token_regex().find_all(text)) {
    std::string_view raw = trim_whitespace(match.group(0));
    if (raw.empty()) continue;
    if (std::ranges::all_of(raw, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      // The common case, ASCII letters and digits only, in one pass with the
      // same outcome as the general steps below (normalising such a token
      // leaves it as it is).
      const bool digit = std::ranges::any_of(raw, [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); });
      const bool letter = std::ranges::any_of(raw, [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
      if (!letter) {
        if (is_year(raw)) tokens.emplace(raw);
        continue;
      }
      std::string lower = ascii_lowercase(raw);
      if (!digit && (lower.size() < 2 || is_semantic_stopword(lower))) continue;
      tokens.insert(std::move(lower));
      continue;
    }
    std::string lower = ascii_lowercase(raw);
    if (all_chars(lower, is_ascii_digit)) {
      if (is_year(lower)) tokens.insert(std::move(lower));
      continue;
    }
    if (any_char(lower, is_ascii_digit) && any_char(lower, is_ascii_letter)) {
      tokens.insert(std::move(lower));
      continue;
    }
    if (all_chars(raw, is_block_han)) {
      std::string norm = normalize_for_matching(raw);
      std::size_t chars = utf8_char_count(norm);
      if (chars > 1) tokens.insert(norm);
      if (include_han_ngrams && chars > 3)
        for (std::size_t n : {2, 3})
          for (auto& gram : han_ngrams(norm, n)) tokens.insert(std::move(gram));
      continue;
    }
    if (lower.size() < 2) continue;
    std::string norm = normalize_for_matching(lower);
    if (norm.empty() || is_semantic_stopword(norm)) continue;
    tokens.insert(std::move(lower));
  }
  for (const auto& match : version_token_regex().find_all(text)) tokens.insert(ascii_lowercase(match.group(0)));
  return tokens;
}

std::set<std::string> scope_token_set(const std::optional<std::string>& text) {
  if (!text) return {};
  return signal_token_set(*text, true);
}

std::string infer_problem_tag(std::string_view text) {
  std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return "general";
  std::string joined;
  std::size_t taken = 0;
  for (const auto& match : token_regex().find_all(trimmed)) {
    if (taken++ == problem_tag_words) break;
    if (!joined.empty()) joined += '_';
    joined += match.group(0);
  }
  std::string slug;
  bool after_separator = false;
  for_each_char(joined, [&](char32_t c) {
    if (is_word_material(c)) {
      append_utf8(slug, c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      after_separator = false;
    } else if (is_separator(c)) {
      if (!after_separator) slug += '_';
      after_separator = true;
    }
  });
  std::string_view cut = slug;
  cut.remove_prefix(std::min(cut.find_first_not_of('_'), cut.size()));
  cut = cut.substr(0, cut.find_last_not_of('_') + 1);
  cut = utf8_prefix(cut, problem_tag_chars);
  return cut.empty() ? "general" : std::string(cut);
}

}  // namespace ostrel::infra
