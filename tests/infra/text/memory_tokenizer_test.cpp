// The memory tokenizer over texts that show each rule: years, mixed tokens,
// Han words with their n-grams, stop words, versions, characters outside the
// word material, and problem tags with their cut.
#include "infra/text/memory_tokenizer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "infra/text/regex.hpp"

namespace ostrel::infra {
namespace {

TEST(MemoryTokenizer, SignalTokensAndProblemTagsOfEachKindOfText) {
  struct Case {
    std::string text;
    std::set<std::string> tokens;
    std::string tag;
  };
  const std::string long_words = std::string(79, 'a') + " bb";  // the cut falls just after the "_"
  const Case cases[] = {
      {"", {}, "general"},
      {"  ?! ... ", {}, "general"},
      {"GPT-4o release", {"gpt", "4o", "release"}, "gpt_4o_release"},
      {"Version v1.2.3", {"version", "v1", "v1.2.3"}, "version_v1_2_3"},
      {"1999 2100 1899 2101 12 20240", {"1999", "2100"}, "1999_2100_1899_2101_12_20240"},
      {"The user session response", {"the"}, "the_user_session_response"},
      {"人", {}, "人"},
      {"人工智能", {"人工智能", "人工", "工智", "智能", "人工智", "工智能"}, "人工智能"},
      {"用户", {"用户"}, "用户"},
      {"用户〇", {}, "用户"},  // Han outside the block: normalised to a stop word
      {"2024年", {"2024年"}, "2024年"},
      {"Café", {"caf"}, "caf"},
      {"see V2.1 now", {"see", "now", "v2", "v2.1"}, "see_v2_1_now"},
      {"v1.2.3.4", {"v1", "v1.2.3.4"}, "v1_2_3_4"},
      {"v1.2.3.4.5", {"v1", "v1.2.3.4"}, "v1_2_3_4_5"},
      {"abv1", {"abv1"}, "abv1"},
      {"How do I fix the build?", {"how", "do", "fix", "the", "build"}, "how_do_i_fix_the_build"},
      {"请帮我分析 US1234567B2 的权利要求",
       {"请帮我分析", "请帮", "帮我", "我分", "分析", "请帮我", "帮我分", "我分析", "us1234567b2", "的权利要求", "的权",
        "权利", "利要", "要求", "的权利", "权利要", "利要求"},
       "请帮我分析_us1234567b2_的权利要求"},
      {"one two three four five six seven", {"one", "two", "three", "four", "five", "six", "seven"},
       "one_two_three_four_five_six"},
      {long_words, {std::string(79, 'a'), "bb"}, std::string(79, 'a') + "_"},
      // The Kelvin sign and the dotted capital I are not ASCII: they split words.
      {"WOR\u212AS", {"wor"}, "wor_s"},
      {"\u0130stanbul", {"stanbul"}, "stanbul"},
      {"〇 plan", {"plan"}, "plan"},  // a first word that slugs to nothing leaves no leading "_"
      {std::string("ab\xff\xfe" "cd"), {"ab", "cd"}, "ab_cd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signal_token_set(c.text, true), c.tokens) << c.text;
    EXPECT_EQ(infer_problem_tag(c.text), c.tag) << c.text;
  }
}

// Tokens split where the regex engine's Han script ends: ideographs of every
// plane and the Han marks are word material, kana, Hangul and punctuation are not.
TEST(MemoryTokenizer, HanScriptCharactersAreWordMaterialAsTheRegexEngineSeesThem) {
  const Regex han = Regex::fixed(R"(^\p{Han}$)");
  const std::vector<std::string> characters{"\u2E80", "\u3005", "\u3007", "\u3021", "\u3400", "\u4E00", "\u9FA5",
                                            "\uF900", "\U00020000", "\U0002A700", "\U00030000", "\u3041",
                                            "\u30A2", "\uAC00", "\u3002", "\uFF01", "\u00E9"};
  for (const std::string& c : characters) {
    // Between two ASCII words: one token when c is Han, two words otherwise.
    const std::set<std::string> tokens = signal_token_set("ab" + c + "cd", false);
    const std::set<std::string> joined{"ab" + c + "cd"};
    const std::set<std::string> apart{"ab", "cd"};
    EXPECT_EQ(tokens, han.search(c) ? joined : apart) << c;
  }
}

TEST(MemoryTokenizer, CountingWantedTokensAgreesWithTheTokenSet) {
  const std::vector<std::string> texts{
      "Perovskite cells v1.2 passed 2024 efficiency tests, perovskite again",
      "钙钛矿电池效率 2023 年 提升 abc123 user session",
      "mixed 漢字kana かな and ｖ1 v2.0.1 released",
      "",
      "\xff\xfe broken bytes between words alpha beta",
  };
  const std::set<std::string> wanted{"perovskite", "v1.2", "2024", "钙钛", "电池", "abc123", "v2.0.1",
                                     "alpha", "beta", "missing", "user"};
  for (const std::string& text : texts) {
    const std::set<std::string> tokens = signal_token_set(text, true);
    std::size_t overlap = 0;
    for (const std::string& w : wanted) overlap += tokens.contains(w);
    EXPECT_EQ(count_signal_tokens_among(text, wanted, wanted.size()), overlap) << text;
    EXPECT_EQ(count_signal_tokens_among(text, wanted, 2), std::min<std::size_t>(overlap, 2)) << text;
  }
  EXPECT_EQ(count_signal_tokens_among("alpha", {}, 4), 0u);
}

TEST(MemoryTokenizer, HanNgramsOnlyWhenAskedAndScopeTokensOnlyWithAText) {
  EXPECT_EQ(signal_token_set("人工智能", false), std::set<std::string>{"人工智能"});
  EXPECT_EQ(signal_token_set("人工智", true), std::set<std::string>{"人工智"});
  EXPECT_EQ(scope_token_set(std::nullopt), std::set<std::string>{});
  EXPECT_EQ(scope_token_set("人工智能 v2"), signal_token_set("人工智能 v2", true));
  EXPECT_EQ(han_ngrams("人工智能", 3), (std::vector<std::string>{"人工智", "工智能"}));
  EXPECT_EQ(han_ngrams("人工", 3), std::vector<std::string>{});
}

TEST(MemoryTokenizer, StopWordsAreWholeSingleWords) {
  EXPECT_TRUE(is_semantic_stopword("session"));
  EXPECT_TRUE(is_semantic_stopword("用户"));
  EXPECT_FALSE(is_semantic_stopword("sessions"));
  EXPECT_FALSE(is_semantic_stopword("user session"));
  EXPECT_FALSE(is_semantic_stopword(""));
}

TEST(MemoryTokenizer, NormalizingForMatching) {
  const std::pair<std::string, std::string> cases[] = {
      {"foo.bar", "foobar"},
      {"a__b", "a b"},
      {"a - b", "a b"},
      {"人工\u3000智能", "人工 智能"},
      {"Crème Brûlée", "crme brle"},
      {"  -Hello_World-  ", "hello world"},
      {"\u212Aelvin \u0130ce", "kelvin ice"},
      {"a\u00A0\u2028b", "a b"},
      {"〇ㄱкана", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_for_matching(text), expected) << text;
}

}  // namespace
}  // namespace ostrel::infra
