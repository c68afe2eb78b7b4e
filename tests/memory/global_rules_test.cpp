// The global rules file: templates, the summary that reaches the system
// prompt, reading a root's OSTREL.md, and saving with the comment check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "memory/global_rules.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

// The opening and closing lines pin which translation came back, and passing no language gives the
// Chinese text. Each template holds only headings and HTML comments, and the summary drops both,
// so an untouched template has no summary.
TEST(GlobalRulesTemplates, TheLanguageChoosesTheTemplateAndNoneHasASummary) {
  const std::string english = default_global_rules_template_content_for("en");
  const std::string chinese = default_global_rules_template_content_for(std::nullopt);
  const std::string japanese = default_global_rules_template_content_for("ja");
  EXPECT_TRUE(english.starts_with("# Ostrel Global Preferences\n\n<!--\nLeave this empty"));
  EXPECT_TRUE(english.ends_with("## Other\n<!-- Example: Avoid hardcoded fixes when possible. -->\n"));
  EXPECT_TRUE(chinese.starts_with("# Ostrel 全局偏好\n"));
  EXPECT_TRUE(chinese.ends_with("## 其他\n<!-- 例：修复问题时，尽量不要硬编码。 -->\n"));
  EXPECT_TRUE(japanese.starts_with("# Ostrel 全体設定\n"));
  EXPECT_TRUE(japanese.ends_with("## その他\n<!-- 例: 問題修正では、できるだけハードコードを避ける。 -->\n"));
  for (const std::string* text : {&english, &chinese, &japanese}) {
    // Equal newline counts keep the translations in step: a line added to one template has to be
    // added to the other two, and this number raised with them.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 19) << *text;
    EXPECT_EQ(summarize_rules_text(*text), std::nullopt) << *text;
  }

  // The language is trimmed before it is matched and "EN " shows that case is ignored, but the
  // match is on the whole code: "en-US" is not taken as "en". What matches neither "en" nor "ja",
  // the empty string and no language included, falls back to Chinese.
  const std::vector<std::pair<std::optional<std::string>, const std::string*>> choices{
      {"en", &english}, {"EN ", &english}, {" ja", &japanese}, {"zh", &chinese},
      {"en-US", &chinese}, {"fr", &chinese}, {"", &chinese}, {std::nullopt, &chinese},
  };
  for (const auto& [language, expected] : choices)
    EXPECT_EQ(default_global_rules_template_content_for(language), *expected) << language.value_or("(none)");
}

TEST(GlobalRulesSummary, CommentsAndEmptyHeadingsDropOut) {
  std::string english = default_global_rules_template_content_for("en");
  const std::string under = "## Response style\n";
  // The position is the heading's start plus its length with the newline, so the rule becomes the
  // first line below it. That one line is enough to keep its heading, while the template's other
  // headings still drop out.
  english.insert(english.find(under) + under.size(), "Be brief.\n");
  EXPECT_EQ(summarize_rules_text(english), "## Response style\nBe brief.");

  // Lines are trimmed and blank ones removed. A heading stays only if text follows it before the
  // next heading: "## B" is followed directly by "## C" and "## D" by the end, so both go. Cutting
  // a comment leaves the spaces on either side, hence the two in "ab  c". In "<!-->x-->y" the
  // closer is looked for after the four characters of the opener, so the comment runs to the
  // second "-->" and leaves "y".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"Prefer CSV.", "Prefer CSV."},
      {"  \n\t\n", std::nullopt},
      {"# A\n## B\n", std::nullopt},
      {"# A\n  keep  \n\n## B\n## C\nlast\n## D", "# A\nkeep\n## C\nlast"},
      // An unclosed opening marker keeps everything from it on.
      {"# A\nrule <!-- note\n-- more", "# A\nrule <!-- note\n-- more"},
      {"a<!-- x -->b <!-- y --> c", "ab  c"},
      {"<!-->x-->y", "y"},
      {"--> stray closer", "--> stray closer"},
  };
  for (const auto& [text, summary] : cases) EXPECT_EQ(summarize_rules_text(text), summary) << text;
}

TEST(GlobalRulesFile, ReadingARootGivesTheDocumentOrTheReadError) {
  test::TempHome home;
  const fs::path root = home.path() / "folder";
  // A missing file is not an error: the result is a document with empty content that still carries
  // the path and the template for the language.
  auto missing = read_global_rules_from_root(root, "en");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->path, (root / "OSTREL.md").string());
  EXPECT_EQ(missing->content, "");
  EXPECT_EQ(missing->default_template, default_global_rules_template_content_for("en"));
  EXPECT_FALSE(missing->summary || missing->updated_at);
  EXPECT_FALSE(fs::exists(root / "OSTREL.md")) << "reading never creates the file";
  // The result has two layers: the outer one says whether the read worked, the inner one whether
  // there is a summary. Here the read succeeds and the inner value is empty.
  auto no_summary = read_rules_summary_from_root(root);
  ASSERT_TRUE(no_summary);
  EXPECT_FALSE(*no_summary);

  test::write_text(root / "OSTREL.md", "Prefer CSV.\n");
  auto present = read_global_rules_from_root(root, std::nullopt);
  ASSERT_TRUE(present) << present.error();
  EXPECT_TRUE(present->exists);
  EXPECT_EQ(present->content, "Prefer CSV.\n");
  EXPECT_EQ(present->summary, "Prefer CSV.");
  ASSERT_TRUE(present->updated_at);
  // Twenty characters is the length of a UTC time to the second, such as 2026-01-01T00:00:00Z.
  // Only the length is checked, as the value depends on the clock.
  EXPECT_EQ(present->updated_at->size(), 20u) << *present->updated_at;
  // Comparing the dumped strings makes the order of the keys part of the check, along with their
  // names and values.
  EXPECT_EQ(infra::write_json(*present).dump(),
            infra::OrderedJson({{"exists", true},
                                {"path", present->path},
                                {"content", "Prefer CSV.\n"},
                                {"default_template", present->default_template},
                                {"summary", "Prefer CSV."},
                                {"updated_at", *present->updated_at}})
                .dump());

  // The byte 0xFF cannot occur in UTF-8, so both readers return an error. The summary check below
  // tests the outer layer, unlike the one for a missing file.
  test::write_text(root / "OSTREL.md", "rule \xff\n");
  EXPECT_EQ(read_global_rules_from_root(root, std::nullopt).error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(read_rules_summary_from_root(root));
}

TEST(GlobalRulesFile, SavingChecksCommentsTrimsAndResetsBlankContent) {
  test::TempHome home;
  const fs::path file = home.user_data_root() / "OSTREL.md";

  auto created = ensure_global_rules_with_language("ja");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(test::read_text(file), default_global_rules_template_content_for("ja"));
  test::write_text(file, "mine\n");
  // The language matters only when the file is created: asking for English does not replace text
  // that is already there.
  ASSERT_TRUE(ensure_global_rules_with_language("en"));
  EXPECT_EQ(test::read_text(file), "mine\n") << "an existing file is never changed";

  const std::string refused_text =
      "Malformed HTML comment in OSTREL.md near line {}: found '<!--' without a closing '-->'. Close the comment "
      "or remove it before saving.";
  const std::vector<std::pair<std::string, int>> refused{
      {"<!-- x", 1}, {"\n\n<!-- x", 1}, {"a\nb <!-- ok -->\n\nc <!-- open", 4}, {"<!-->", 1}};
  for (const auto& [content, line] : refused) {
    auto saved = save_global_rules_with_language(content, "en");
    ASSERT_FALSE(saved) << content;
    std::string expected = refused_text;
    expected.replace(expected.find("{}"), 2, std::to_string(line));
    EXPECT_EQ(saved.error(), expected);
    EXPECT_EQ(test::read_text(file), "mine\n") << "a refused save leaves the file alone";
  }

  // A closer without an opener is allowed. The save trims the white space around the text and ends
  // it with one newline, and the returned document holds the text as written to disk.
  auto closer = save_global_rules_with_language("\n  -->  \n", std::nullopt);
  ASSERT_TRUE(closer) << closer.error();
  EXPECT_EQ(test::read_text(file), "-->\n");
  EXPECT_EQ(closer->content, "-->\n");

  auto rule = save_global_rules_with_language("## Output\nPrefer CSV.\n\n", "en");
  ASSERT_TRUE(rule) << rule.error();
  EXPECT_EQ(rule->summary, "## Output\nPrefer CSV.");
  auto summary = read_global_rules_summary();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, "## Output\nPrefer CSV.");

  // Blank content is not stored as an empty file: the template for the given language is written
  // in its place, which brings back the state without a summary.
  auto reset = save_global_rules_with_language(" \n\t", "EN ");
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(test::read_text(file), default_global_rules_template_content_for("en"));
  EXPECT_FALSE(reset->summary);
}

TEST(GlobalRulesFile, AKillDuringASaveLeavesTheOldRules) {
  test::TempHome home;
  const fs::path file = home.user_data_root() / "OSTREL.md";
  test::write_text(file, "old rule\n");
  // The save runs in a child process so that the kill does not end the test run, and the hook is
  // set in the child's memory only. If the hook never fired, the child would leave through _exit
  // with status 0.
  const pid_t child = ::fork();
  if (child == 0) {
    // Killed once the new text is complete but not yet in place.
    infra::set_atomic_write_fault_hook_for_tests([](const fs::path&) { ::raise(SIGKILL); });
    (void)save_global_rules_with_language("new rule", std::nullopt);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by signal shows that the save got as far as the hook. Without this check, a save that
  // failed early would also leave the old text and pass.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(test::read_text(file), "old rule\n");
}

}  // namespace
}  // namespace ostrel::memory
