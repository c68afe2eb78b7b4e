/*
 * Feeds chat transcripts to the report builder and compares the Markdown or the error it answers.
 * Most transcripts are put together in memory from role and content pairs, while the golden test
 * reads its input and expected report from fixture files. Tables of cases cover which replies are
 * kept and which source lines merge. Language detection, reply assembly, title search and
 * transcript parsing are also called directly, so a failure there can be told from one in the
 * builder.
 */
#include "export/shareable_report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "export/export_language.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace ostrel::chat_export;
using ostrel::app::ChatMessageInput;

// Points into the source tree, so a golden update changes the checked-in file itself.
std::filesystem::path fixture(const char* name) { return ostrel::test::source_dir() / "tests/export/fixtures" / name; }

// value() throws when the file can't be read, so a missing fixture fails the test and isn't
// compared as empty text.
std::string read_fixture(const char* name) { return ostrel::infra::read_file_to_string(fixture(name)).value(); }

// A transcript as the session store writes it.
std::string transcript(const std::vector<std::pair<std::string, std::string>>& messages, std::string title = "Chat") {
  // Content goes in unescaped: a "## [USER]" line inside a reply looks just like a real block
  // start, which the fence cases below rely on.
  std::string out = "# " + title + "\n\nSession ID: s1\nCreated: 2026-01-05 10:00:00\nLast Updated: x\n\n---\n\n";
  for (const auto& [role, content] : messages) out += "## [" + role + "]\n\n" + content + "\n\n";
  return out;
}

std::string line_of(std::size_t chars) { return std::string(chars, 'w'); }

TEST(ShareableReport, GoldenReportMergesAndRenumbersSources) {
  auto report = build_chat_shareable_report_markdown(read_fixture("three_replies.chat.md"));
  ASSERT_TRUE(report) << report.error();
  // With the variable set, the new report replaces the golden file first. The stream is a
  // temporary that closes at the end of its statement, so the comparison below reads back what was
  // just written and the change has to be judged in the diff.
  if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
    std::ofstream(fixture("three_replies.report.md"), std::ios::binary) << *report;
  }
  EXPECT_EQ(*report, read_fixture("three_replies.report.md"));
}

TEST(ShareableReport, WhichRepliesAreKept) {
  // Both untitled texts have nearly the same length, 450 + 1 + 450 + 1 + 400 = 1302 characters
  // against 1300, so the differing outcome comes from the line breaks and not from the size.
  const std::string three_lines = line_of(450) + "\n" + line_of(450) + "\n" + line_of(400);
  const std::string one_line = line_of(1300);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> messages;
    std::optional<std::string> report;  // none: the build fails with no content
  };
  // An untitled reply that is kept gets the transcript's title as its heading, while a reply with
  // its own heading is kept even when short. In the tilde case the backtick line must not open a
  // second fence: if it did, the closing tildes would be missed and the USER block would run into
  // the reply.
  const Case cases[] = {
      {"untitled, three lines", {{"ASSISTANT", three_lines}}, "# Chat\n\n" + three_lines + "\n"},
      {"untitled, one line", {{"ASSISTANT", one_line}}, std::nullopt},
      {"a title and one short line", {{"ASSISTANT", "# Plan\nshort"}}, "# Plan\nshort\n"},
      {"user blocks only", {{"USER", three_lines}}, std::nullopt},
      {"two identical replies", {{"ASSISTANT", "# Plan\nshort"}, {"ASSISTANT", "# Plan\nshort"}}, "# Plan\nshort\n"},
      {"a fenced role line stays in the reply",
       {{"ASSISTANT", "# Plan\n```\n## [USER]\ninside\n```"}},
       "# Plan\n```\n## [USER]\ninside\n```\n"},
      {"a tilde fence holding a backtick line ends where it closes",
       {{"ASSISTANT", "# Plan\n~~~\n```\n## [USER]\n~~~"}, {"USER", "# Mine\nnot a reply"}},
       "# Plan\n~~~\n```\n## [USER]\n~~~\n"},
      {"system blocks are not replies", {{"SYSTEM", "# Rules\nbe nice"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto report = build_chat_shareable_report_markdown(transcript(c.messages));
    if (c.report) {
      // Folds a failure into the compared string, so a mismatch prints the builder's error text.
      EXPECT_EQ(report ? *report : "error: " + report.error(), *c.report) << c.name;
    } else {
      EXPECT_EQ(report, std::unexpected(std::string("No assistant report content available for export."))) << c.name;
    }
  }
  // A fence holding only blanks leads to a different error from having no reply to keep, and it
  // does so although the second reply has a title and text.
  auto empty_fence = build_chat_shareable_report_markdown(transcript({{"ASSISTANT", "```\n  \n```"}, {"ASSISTANT", "# A\nb"}}));
  EXPECT_EQ(empty_fence, std::unexpected(std::string("Export content is empty")));
}

TEST(ShareableReport, SourceKeysDecideWhatMerges) {
  struct Case {
    const char* name;
    std::string sources;
    std::string block;
  };
  // URL and description together form the key. The same URL with and without a description stays
  // as two entries, while differences in letter case or a trailing slash merge, and the first
  // spelling is shown. A list without a usable source leaves no block at all.
  const Case cases[] = {
      {"a retrieval note alone", "- [S1] retrieved_at: 2026-01-01", "- [S1] Source — Used in: A\n"},
      {"same URL without and with a description",
       "- [S1] https://a.example/x\n- [S2] Paper, https://a.example/x",
       "- [S1] Source — [View source](https://a.example/x) — Used in: A\n"
       "- [S2] Paper — [View source](https://a.example/x) — Used in: A\n"},
      {"same URL and description in other letter case",
       "- [S1] Big Report, https://a.example/x\n- [S2] big report, https://A.example/x/",
       "- [S1] Big Report — [View source](https://a.example/x) — Used in: A\n"},
      {"a line that is no source", "- [X1] odd\n- [S1]\n- plain", ""},
      {"the citation check's notice is no source",
       "- [S1] Paper, https://a.example/x\n"
       "- [S2] notice citation_warning, \"Source notice\", summary: Some claims have no source., locator: "
       "citation_warning",
       "- [S1] Paper — [View source](https://a.example/x) — Used in: A\n"},
  };
  for (const Case& c : cases) {
    // The claim cites both labels under the heading "A", which is where "Used in: A" comes from.
    auto report = build_chat_shareable_report_markdown(
        transcript({{"ASSISTANT", "# A\nclaim [S1] [S2]\n\n## Sources\n\n" + c.sources}}));
    ASSERT_TRUE(report) << c.name;
    std::size_t heading = report->find("## Sources\n\n");
    // The heading and its two newlines are 10 + 2 = 12 characters. A report without the heading
    // must yield an empty block, since adding 12 to npos would wrap round.
    std::string block = heading == std::string::npos ? "" : report->substr(heading + 12);
    EXPECT_EQ(block, c.block) << c.name << "\n" << *report;
  }
}

TEST(ShareableReport, LanguageOfTheReport) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view language;
  };
  // Kana decides for Japanese, as Han characters alone give "zh". Text after a sources heading
  // doesn't count: Chinese below it still gives "en", and English sources don't turn a Chinese
  // report.
  const Case cases[] = {
      {"many kana", "これはテストです。データをまとめました。", "ja"},
      {"Chinese with a few Latin words", "本季度的销售数据显示 API 调用量增长了很多，客户满意度提高。", "zh"},
      {"English sources after Chinese", "本季度的销售数据显示增长了很多。\n\n## Sources\n\n- [S1] Market data, https://a.example", "zh"},
      {"sources heading first", "## Sources\n\n本季度的销售数据显示增长了很多", "en"},
      {"empty", "", "en"},
      {"English", "Sales grew this quarter.", "en"},
      {"Han only", "数据", "zh"},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_export_html_lang(c.text), c.language) << c.name;

  // The labels follow the detected language, and the Japanese sources heading is recognised on
  // input. The bare host also gains a trailing slash in the link.
  auto report = build_chat_shareable_report_markdown(
      transcript({{"ASSISTANT", "# 報告\nこれはテストです。データをまとめました [S1]。\n\n## 参照元\n\n- [S1] 資料, https://a.example"}}));
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("## 参照元\n\n- [S1] 資料 — [ソースを開く](https://a.example/) — 使用箇所: 報告\n"),
            std::string::npos)
      << *report;
}

TEST(ShareableReport, AssembleLastReplyOrFullSession) {
  ExportSpec spec;
  // Roles match in any letter case and content is trimmed. The blank last reply is skipped, so
  // "second" counts as the last one.
  spec.messages = {{"user", "q", {}}, {"assistant", " first ", {}}, {"Assistant", "second", {}}, {"ASSISTANT", "  ", {}}};
  EXPECT_EQ(assemble(spec), "second");
  spec.full_session = true;
  EXPECT_EQ(assemble(spec), "first\n\nsecond");
  // full_session is still true here, so the error is the one for a whole session without any reply
  // text.
  spec.messages = {{"user", "q", {}}, {"assistant", "\n", {}}};
  EXPECT_EQ(assemble(spec), std::unexpected(std::string("No assistant content found")));
}

TEST(ShareableReport, TitleAndTranscriptSections) {
  // A heading without text is passed over, any level will do, and trailing marks stay part of the
  // title.
  EXPECT_EQ(extract_report_title("intro\n  ##   \n### Real title ##\n# later"), "Real title ##");
  EXPECT_EQ(extract_report_title("no heading"), std::nullopt);
  // Mixes CRLF line ends, a role line without a space and blank lines before the content. Text
  // ahead of the first role line belongs to no section.
  auto sections = parse_chat_transcript("# T\r\nheader\r\n## [User]\r\nhi\r\n##[assistant]\r\n\r\n  \r\n## [TOOL]\r\nx");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].role, "user");
  EXPECT_EQ(sections[0].content, "hi");
  EXPECT_EQ(sections[1].role, "assistant");
  EXPECT_EQ(sections[1].content, "## [TOOL]\nx") << "only the three roles start a block";
}

}  // namespace
