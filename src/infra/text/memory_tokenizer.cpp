#include "infra/text/memory_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <bitset>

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

// The code points of the Han script as the regular expressions know it
// (\p{Han}), read once from the regex engine itself so the scanner below
// splits text exactly where `[\p{Han}A-Za-z0-9]+` would. Every Han code
// point lies in [han_table_first, han_table_end).
constexpr char32_t han_table_first = 0x2E80;
constexpr char32_t han_table_end = 0x40000;

const std::vector<bool>& han_table() {
  static const std::vector<bool> table = [] {
    std::string all;
    for (char32_t c = han_table_first; c < han_table_end; ++c)
      if (c < 0xD800 || c > 0xDFFF) append_utf8(all, c);
    std::vector<bool> han(han_table_end - han_table_first, false);
    for (const auto& match : Regex::fixed(R"(\p{Han}+)").find_all(all)) {
      const std::string_view run = match.group(0);
      for (std::size_t pos = 0; pos < run.size(); pos += utf8_char_length(run, pos))
        han[utf8_code_point_at(run, pos) - han_table_first] = true;
    }
    return han;
  }();
  return table;
}

bool is_han_script(char32_t c) { return c >= han_table_first && c < han_table_end && han_table()[c - han_table_first]; }

constexpr std::array<bool, 128> ascii_alnum_table = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) table[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return table;
}();

// The byte length of the token character at text[pos], 0 when it is none.
std::size_t token_char_length(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return ascii_alnum_table[byte] ? 1 : 0;
  const std::size_t length = utf8_char_length(text, pos);
  return length > 1 && is_han_script(utf8_code_point_at(text, pos)) ? length : 0;
}

// A version number can only start at a "v" right before a digit.
bool may_hold_version(std::string_view text) {
  for (std::size_t pos = 0; pos + 1 < text.size(); ++pos)
    if ((text[pos] | 0x20) == 'v' && is_ascii_digit(static_cast<unsigned char>(text[pos + 1]))) return true;
  return false;
}

// Gives the signal tokens of one run of token characters to `visit`, which
// answers false to stop; answers false once stopped.
template <typename Visit>
bool visit_run(std::string_view raw, bool include_han_ngrams, std::string& lower, Visit& visit) {
  lower.assign(raw);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  if (std::ranges::all_of(raw, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const bool digit = std::ranges::any_of(raw, [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); });
    const bool letter = std::ranges::any_of(raw, [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
    if (!letter) return !is_year(raw) || visit(std::string_view(raw));
    if (!digit && (lower.size() < 2 || is_semantic_stopword(lower))) return true;
    return visit(std::string_view(lower));
  }
  if (any_char(lower, is_ascii_digit) && any_char(lower, is_ascii_letter)) return visit(std::string_view(lower));
  if (all_chars(raw, is_block_han)) {
    const std::string norm = normalize_for_matching(raw);
    const std::size_t chars = utf8_char_count(norm);
    if (chars > 1 && !visit(std::string_view(norm))) return false;
    if (include_han_ngrams && chars > 3)
      for (std::size_t n : {2, 3})
        for (const auto& gram : han_ngrams(norm, n))
          if (!visit(std::string_view(gram))) return false;
    return true;
  }
  if (lower.size() < 2) return true;
  const std::string norm = normalize_for_matching(lower);
  if (norm.empty() || is_semantic_stopword(norm)) return true;
  return visit(std::string_view(lower));
}

// Every signal token of `text`, repeats included, in text order and then the
// version numbers; `visit` answers false to stop. `may_want` sees each run of
// ASCII letters and digits as written before anything is made of it, so a
// caller that looks for a few tokens skips the work for every other run.
template <typename MayWant, typename Visit>
void for_each_signal_token(std::string_view text, bool include_han_ngrams, MayWant may_want, Visit visit) {
  std::string lower;
  const std::size_t size = text.size();
  for (std::size_t pos = 0; pos < size;) {
    if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
      if (!ascii_alnum_table[byte]) {
        ++pos;
        continue;
      }
    } else if (token_char_length(text, pos) == 0) {
      pos += utf8_char_length(text, pos);
      continue;
    }
    const std::size_t start = pos;
    bool ascii = true;
    while (pos < size) {
      if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
        if (!ascii_alnum_table[byte]) break;
        ++pos;
      } else {
        const std::size_t length = token_char_length(text, pos);
        if (length == 0) break;
        ascii = false;
        pos += length;
      }
    }
    const std::string_view run = text.substr(start, pos - start);
    if (ascii && !may_want(run)) continue;
    if (!visit_run(run, include_han_ngrams, lower, visit)) return;
  }
  if (!may_hold_version(text)) return;
  for (const auto& match : version_token_regex().find_all(text))
    if (!visit(std::string_view(ascii_lowercase(match.group(0))))) return;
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
  // Most words are ruled out by their length and first byte before any comparison.
  static const auto [first_bytes, lengths] = [] {
    std::pair<std::bitset<256>, std::bitset<32>> seen;
    for (std::string_view word : stop_words) {
      seen.first.set(static_cast<unsigned char>(word.front()));
      seen.second.set(word.size());
    }
    return seen;
  }();
  if (text.empty() || text.size() >= lengths.size() || !lengths.test(text.size()) ||
      !first_bytes.test(static_cast<unsigned char>(text.front())))
    return false;
  if (std::ranges::find(stop_words, text) == stop_words.end()) return false;
  std::set<std::string_view> words;
  for (const auto& match : semantic_token_regex().find_all(text)) words.insert(match.group(0));
  return words.size() == 1;
}

std::set<std::string> signal_token_set(std::string_view text, bool include_han_ngrams) {
  std::set<std::string> tokens;
  for_each_signal_token(
      text, include_han_ngrams, [](std::string_view) { return true; },
      [&](std::string_view token) {
        tokens.emplace(token);
        return true;
      });
  return tokens;
}

std::size_t count_signal_tokens_among(std::string_view text, const std::set<std::string>& wanted, std::size_t enough) {
  const std::size_t stop = std::min(enough, wanted.size());
  if (stop == 0) return 0;
  const std::vector<std::string_view> sorted(wanted.begin(), wanted.end());
  // Most tokens are ruled out by their first byte and length alone.
  std::bitset<256> first_bytes;
  std::bitset<65> lengths;
  for (std::string_view token : sorted) {
    if (token.empty()) continue;  // no token is empty
    first_bytes.set(static_cast<unsigned char>(token.front()));
    lengths.set(std::min<std::size_t>(token.size(), 64));
  }
  // An ASCII run is its own token, lower-cased.
  const auto may_want = [&](std::string_view run) {
    const auto first = static_cast<unsigned char>(run.front());
    return first_bytes.test(first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first) &&
           lengths.test(std::min<std::size_t>(run.size(), 64));
  };
  std::vector<bool> seen(sorted.size(), false);
  std::size_t found = 0;
  for_each_signal_token(text, true, may_want, [&](std::string_view token) {
    const auto at = std::ranges::lower_bound(sorted, token);
    if (at != sorted.end() && *at == token) {
      const auto index = static_cast<std::size_t>(at - sorted.begin());
      if (!seen[index]) {
        seen[index] = true;
        ++found;
      }
    }
    return found < stop;
  });
  return found;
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
