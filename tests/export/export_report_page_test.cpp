/*
 * Checks the HTML report page and the writers that put it on disk next to its Markdown. The first
 * tests compare rendered pages with expected markup, language and title. The later ones write real
 * files, then look at their names, their content and what is left in the folder after a failure.
 * File names carry a time stamp, so the fixture fixes the clock and the zone.
 */
#include "export/export_report_page.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "export/export_document_writers.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::chat_export;

// Builds the frame expected around a body. The title is inserted as given, so callers pass it
// already escaped. The style sheet comes from the same embedded text that the page uses, which
// lets the styles change without touching the golden markup.
std::string page_around(std::string_view body, std::string_view lang, std::string_view title) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"" + std::string(lang) +
                     "\">\n<head>\n  <meta charset=\"utf-8\">\n"
                     "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "  <meta name=\"generator\" content=\"Ostrel Export\">\n  <title>" +
                     std::string(title) + "</title>\n  <style>\n";
  page += embedded_export_text("export_report_page.css");
  page += "  </style>\n</head>\n<body>\n  <main class=\"page\">\n    <header class=\"hero\">\n"
          "      <div class=\"eyebrow\">Ostrel Export</div>\n    </header>\n"
          "    <article class=\"report markdown-body\">\n";
  page += body;
  page += "    </article>\n  </main>\n</body>\n</html>\n";
  return page;
}

// An unreadable file yields a marker text, so a comparison with the expected content fails
// legibly.
std::string read_text(const fs::path& path) { return ostrel::infra::read_file_to_string(path).value_or("<missing>"); }

TEST(ExportReportPage, GoldenPage) {
  const char* markdown =
      "# Sales & Costs\n\nSee [View source](https://a.example/x), <https://b.example/y> and "
      "[the docs](https://c.example/d).\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode <x>\n```\n";
  // Three kinds of link meet here. One labelled "View source" and a bare address in angle brackets
  // both become auto-link anchors that open in a new tab, while a link with a label of its own
  // stays plain.
  const std::string body =
      "<h1>Sales &amp; Costs</h1>\n"
      "<p>See <a class=\"auto-link\" href=\"https://a.example/x\" target=\"_blank\" rel=\"noreferrer noopener\">View "
      "source</a>, <a class=\"auto-link\" href=\"https://b.example/y\" target=\"_blank\" rel=\"noreferrer "
      "noopener\">View source</a> and <a href=\"https://c.example/d\">the docs</a>.</p>\n"
      "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n"
      "</tr>\n</tbody>\n</table>\n"
      "<pre><code>code &lt;x&gt;\n</code></pre>\n";
  // With no title passed in, the page takes it from the first heading and escapes it.
  EXPECT_EQ(render_export_report_html(markdown, std::nullopt), page_around(body, "en", "Sales &amp; Costs"));

  std::string css(embedded_export_text("export_report_page.css"));
  // An empty or wrong style sheet would match itself in the comparison above, so its start and two
  // later rules are checked on their own.
  EXPECT_TRUE(css.starts_with("        :root {\n          color-scheme: light;\n          --page-bg: #f3efe8;\n"));
  EXPECT_NE(css.find("--link-hover: rgba(142, 95, 68, 0.14);"), std::string::npos);
  EXPECT_NE(css.find("@media (max-width: 640px)"), std::string::npos);
}

TEST(ExportReportPage, LanguageAndTitle) {
  // The language is worked out from the text and also picks the label of source links. The given
  // title has its underscores and hyphens turned into spaces.
  std::string japanese = render_export_report_html(
      "これはテストです。データをまとめました。[View source](https://a.example/x)\n", "q3_sales-report");
  EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(japanese.find(">ソースを開く</a>"), std::string::npos);
  EXPECT_NE(japanese.find("<title>q3 sales report</title>"), std::string::npos);
  // A name made of underscores alone leaves nothing after that replacement, so the fixed title is
  // used.
  EXPECT_NE(render_export_report_html("text", "__").find("<title>Export Report</title>"), std::string::npos);
  // The raw heading text serves as the title, tags included, and escaping turns them into visible
  // characters instead of markup.
  EXPECT_NE(render_export_report_html("# <b>'x'</b>", std::nullopt).find("<title>&lt;b&gt;&#39;x&#39;&lt;/b&gt;</title>"),
            std::string::npos);
}

TEST(ExportReportPage, ActiveContentNeverReachesThePage) {
  const std::string reply =
      "# Report\n\n<script>alert(1)</script>\n\nx <img src=x onerror=alert(1)> [x](javascript:alert(1))\n";
  fs::path folder = ostrel::test::make_temp_dir();
  auto files = write_export_report_files(folder, "safe", std::nullopt, "last_reply", reply);
  ASSERT_TRUE(files) << files.error();
  std::string page = read_text(files->html_file_path);
  // The tag is searched without its closing bracket, so one with attributes would be found too.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("onerror"), std::string::npos);
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
  EXPECT_EQ(read_text(files->markdown_file_path), reply) << "the Markdown keeps the text as written";
  fs::remove_all(folder);
}

// Gives each test a fresh folder and one fixed moment. GoogleTest builds a new object per test, so
// the names found in the folder come from that test alone.
class ExportReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ostrel::infra::set_clock_for_tests(
        [] { return ostrel::infra::SystemTime(std::chrono::seconds(1767225600 + 3723)); });  // 20260101_010203
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT has left the test early, so the clock and the folder are
    // put right in that case too.
    ostrel::infra::set_clock_for_tests({});
    fs::remove_all(folder);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to give a stable result.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path folder = ostrel::test::make_temp_dir();
};

TEST_F(ExportReportFiles, NamesOfThePair) {
  struct Case {
    std::optional<std::string> preferred;
    std::optional<std::string> hint;
    std::string scope;
    std::string stem;
  };
  // The rows share one folder and must run in this order: the second row gets _1 because the first
  // took its stem, and so does the last after "name.md". The default name already holds a stamp
  // and the writer adds one to every stem, so it appears twice there. Only the exact
  // "full_session" picks the full scope; in capitals it counts as the last reply.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "last_reply", "ostrel_export_last_reply_20260101_010203_20260101_010203"},
      {std::nullopt, std::nullopt, "FULL_SESSION", "ostrel_export_last_reply_20260101_010203_20260101_010203_1"},
      {std::nullopt, std::nullopt, "full_session", "ostrel_export_full_session_20260101_010203_20260101_010203"},
      {"  ", "hint name", "last_reply", "hint_name_20260101_010203"},
      {"name.md", "hint", "last_reply", "name_20260101_010203"},
      {"name", std::nullopt, "last_reply", "name_20260101_010203_1"},
  };
  for (const Case& c : cases) {
    // The views point into the strings of the table, which outlive the call.
    std::optional<std::string_view> preferred;
    if (c.preferred) preferred = *c.preferred;
    std::optional<std::string_view> hint;
    if (c.hint) hint = *c.hint;
    auto files = write_export_report_files(folder, preferred, hint, c.scope, "# Title\n\nbody");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->markdown_file_name, c.stem + ".md");
    EXPECT_EQ(files->html_file_name, c.stem + ".html");
    EXPECT_EQ(files->markdown_file_path, folder / (c.stem + ".md"));
  }
  // Empty content has to be refused before anything is written, as the count of 12 below, two
  // files for each of the six rows, leaves no room for a stray one.
  EXPECT_EQ(write_export_report_files(folder, "x", std::nullopt, "last_reply", "```\n```").error(),
            "Export content is empty");
  EXPECT_EQ(names().size(), 12u) << "six pairs, nothing else";
}

TEST_F(ExportReportFiles, APageThatCannotBeWrittenTakesTheMarkdownWithIt) {
  // The Markdown fits under the file size limit, the page (with its style sheet) does not.
  const std::string markdown = "# Title\n\nshort body\n";
  // The size limit holds for the whole process and a lowered hard limit cannot normally be raised
  // again, so it is set in a child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing past the limit sends this signal, which would kill the child. Once it is ignored,
    // the write returns an error instead and the cleanup code gets to run.
    signal(SIGXFSZ, SIG_IGN);
    // The Markdown is 20 bytes and fits well within 4096, so the failure comes with the second
    // file of the pair.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto files = write_export_report_files(folder, "pair", std::nullopt, "last_reply", markdown);
    // The code is inverted, so 0 means that the write failed as wanted. _exit skips destructors
    // and exit handlers, which keeps the child from acting on state it shares with the parent's
    // test run.
    _exit(files ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed";
  EXPECT_TRUE(names().empty()) << "neither file is left";
}

TEST_F(ExportReportFiles, DocumentWriters) {
  // The picture has an absolute path below the output folder, and both writers are expected to
  // make it relative to that folder. No such file is created, so the rewriting rests on the path
  // alone.
  const std::string reply = "# Plan\n\n![chart](" + (folder / "img" / "a.png").string() + ")\n";
  auto first = write_export_document_markdown_file(folder, std::nullopt, "Plan", reply);
  // A blank name counts as none and falls back to the title, whose first choice is taken by now.
  auto second = write_export_document_markdown_file(folder, " ", "Plan", reply);
  // Plan.md does not block Plan.html, since a name is free or taken together with its ending.
  auto html = write_export_document_html_file(folder, std::nullopt, "Plan", reply);
  auto renamed = write_export_document_markdown_file(folder, "x.html", "Plan", reply);
  ASSERT_TRUE(first && second && html && renamed);
  EXPECT_EQ(first->file_name, "Plan.md");
  EXPECT_EQ(second->file_name, "Plan_1.md");
  EXPECT_EQ(html->file_name, "Plan.html");
  EXPECT_EQ(renamed->file_name, "x.md");
  EXPECT_EQ(read_text(first->path), "# Plan\n\n![chart](img/a.png)\n");
  EXPECT_NE(read_text(html->path).find("<img src=\"img/a.png\" alt=\"chart\" />"), std::string::npos);
  EXPECT_NE(read_text(html->path).find("<title>Plan</title>"), std::string::npos);
  auto empty = write_export_document_html_file(folder, std::nullopt, "Plan", "  ");
  EXPECT_EQ(empty.error(), "Export content is empty");
  EXPECT_EQ(names().size(), 4u);
}

}  // namespace
