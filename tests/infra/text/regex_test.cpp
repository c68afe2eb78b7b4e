/*
 * Exercises the Regex wrapper from compiling and searching to replacement, named groups, sharing
 * between threads and engine limits. Fixed patterns go through Regex::fixed, while compile hands
 * back a result that may hold an error text. Match positions are byte offsets into the subject, so
 * a search can resume at the end of the match before it.
 */
#include "infra/text/regex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ostrel::infra;

namespace {

TEST(Regex, CompileErrorNamesTheOffset) {
  auto bad = Regex::compile("ab(c");
  ASSERT_FALSE(bad);
  // The unclosed group is noticed only at the end of the four-byte pattern, hence offset 4.
  EXPECT_NE(bad.error().find("offset 4"), std::string::npos) << bad.error();
  EXPECT_TRUE(Regex::compile("(a)(b)?"));
  // The non-capturing (?:x) is not counted, which leaves (a) and (b).
  EXPECT_EQ(Regex::compile("(a)(?:x)(b)?")->group_count(), 2u);
}

TEST(Regex, FindGivesGroupsAndUnsetGroups) {
  auto re = Regex::fixed(R"((\w+)=(\d+)?;)");
  std::string text = "skip a=1; b=;";
  auto first = re.find(text);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->group(0), "a=1;");
  EXPECT_EQ(first->group(1), "a");
  EXPECT_EQ(first->group(2), "1");
  // The first match covers bytes 5 to 9, so this search starts at 9 and finds "b=;" at 10 to 13.
  auto second = re.find(text, first->end());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->group(1), "b");
  EXPECT_FALSE(second->has_group(2));
  // An unset group and a number beyond the pattern's groups both read as empty text; has_group
  // tells an unset group from one that matched nothing.
  EXPECT_EQ(second->group(2), "");
  EXPECT_EQ(second->group(7), "");
  EXPECT_FALSE(re.find(text, second->end()));
  EXPECT_FALSE(re.find(text, text.size() + 5));
}

TEST(Regex, FindAllIsLeftToRightNonOverlappingAndAdvancesPastEmptyMatches) {
  auto digits = Regex::fixed(R"(\d\d)");
  std::vector<std::string> found;
  for (const auto& m : digits.find_all("12345")) found.emplace_back(m.group(0));
  EXPECT_EQ(found, (std::vector<std::string>{"12", "34"}));

  auto star = Regex::fixed("a*");
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& m : star.find_all("baaé")) spans.emplace_back(m.begin(), m.end());
  // "é" is two bytes: the empty match before it steps over the whole character.
  EXPECT_EQ(spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 3}, {3, 3}, {5, 5}}));
  // The dashes stand for the empty match before "b", the run "aa", the empty match before "é" and
  // the one at the end.
  EXPECT_EQ(star.replace_all("baaé", "-"), "-b--é-");
}

TEST(Regex, ReplaceAllExpandsGroupReferences) {
  auto re = Regex::fixed(R"((\w+):(x)?(\d+))");
  struct Case { const char* replacement; const char* expected; };
  // Group 2 takes part in neither match, so $2 expands to nothing, as does $9, which the pattern
  // lacks. "$$" yields one dollar sign, and a dollar that begins no complete reference is copied
  // unchanged.
  const Case cases[] = {
      {"$1[redacted]", "a[redacted] b[redacted]!"},
      {"${3}$1", "1a 22b!"},
      {"<$2>", "<> <>!"},
      {"$$1 $ $x ${1", "$1 $ $x ${1 $1 $ $x ${1!"},
      {"$9", " !"},
  };
  for (const auto& c : cases) EXPECT_EQ(re.replace_all("a:1 b:22!", c.replacement), c.expected) << c.replacement;
  EXPECT_EQ(re.replace_all("no match here", "$1"), "no match here");
}

TEST(Regex, UnicodeWordBoundariesSpacesAndCaseFolding) {
  // "é" is a word character, so there is no boundary between it and "a".
  EXPECT_FALSE(Regex::fixed(R"(\ba)").search("éa"));
  EXPECT_TRUE(Regex::fixed(R"(\ba)").search("é a"));
  EXPECT_TRUE(Regex::fixed(R"(x\sy)").search("x\u3000y"));
  EXPECT_TRUE(Regex::fixed("(?i)äpfel").search("ÄPFEL"));
  EXPECT_TRUE(Regex::fixed(R"(^\w+$)").search("日本語"));
}

TEST(Regex, InvalidUtf8SubjectStillMatches) {
  auto re = Regex::fixed("b+");
  // The literal is split after \xfe because a hex escape would otherwise swallow the following "b"
  // as another digit.
  std::string text = "a\xff\xfe" "bb\xc3";
  auto m = re.find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin(), 3u);
  EXPECT_EQ(re.replace_all(text, "B"), "a\xff\xfe" "B\xc3");
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  static const Regex re = Regex::fixed(R"((?i)\b(token)\s*=\s*(\w+))");
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed.
    // The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) results[t] = re.replace_all("x TOKEN = abc" + std::to_string(t), "$1=[redacted]");
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "x TOKEN=[redacted]");
}

}  // namespace

namespace {

TEST(Regex, EngineLimitsAreReportedByTheCheckedForms) {
  // Exponential backtracking runs into the engine's match limit.
  auto re = Regex::fixed(R"(^(\w+\s?)*$)");
  // The run of "a" can be divided among the repetitions in a huge number of ways, and the final
  // "!" makes each of them fail.
  std::string text = std::string(40, 'a') + "!";
  auto found = re.try_find(text);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("Regular expression matching failed"), std::string::npos) << found.error();
  EXPECT_FALSE(re.try_replace_all(text, "x"));
  // The plain forms hide the engine error: find reports no match and replace_all returns the text
  // unchanged.
  EXPECT_FALSE(re.find(text));
  EXPECT_EQ(re.replace_all(text, "x"), text);
  auto ok = re.try_replace_all("ab cd", "<$1>");
  ASSERT_TRUE(ok);
  // A repeated group keeps its last repetition, here "cd" after "ab ".
  EXPECT_EQ(*ok, "<cd>");
}

}  // namespace

TEST(Regex, NamedGroupsAreLookedUpByName) {
  // Both spellings of a named group are accepted, and named groups share the numbering with
  // unnamed ones.
  Regex regex = Regex::fixed(R"((?P<label>[a-z]+)=(?<value>\d+)|(x))");
  EXPECT_EQ(regex.group_index("label"), 1u);
  EXPECT_EQ(regex.group_index("value"), 2u);
  EXPECT_EQ(regex.group_index("missing"), std::nullopt);
  auto match = regex.find("key=42");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(*regex.group_index("value")), "42");
}
namespace ostrel::infra {
namespace {

TEST(Regex, NamedGroupsAreFoundByName) {
  const auto regex = Regex::fixed(R"(^(?P<hour>\d{1,2}):(?<minute>\d{2})?(x)?$)");
  EXPECT_EQ(regex.group_index("hour"), 1u);
  EXPECT_EQ(regex.group_index("minute"), 2u);
  EXPECT_EQ(regex.group_index("second"), std::nullopt);
  EXPECT_EQ(regex.group_index(""), std::nullopt);
  auto match = regex.find("１０:");  // Unicode digits count as \d
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(*regex.group_index("hour")), "１０");
  EXPECT_FALSE(match->has_group(*regex.group_index("minute")));
}

}  // namespace
}  // namespace ostrel::infra
