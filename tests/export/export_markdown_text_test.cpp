/*
 * Checks the text helpers that read Markdown for export: folding it to plain text, recognising
 * list lines, splitting table rows and finding the local file behind a picture address. The tests
 * call each helper directly on short inputs. Where a line or address does not qualify, the list
 * and picture helpers return an empty optional instead of an error.
 */
#include "export/export_markdown_text.hpp"

#include <gtest/gtest.h>

#include "infra/text/utf8.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::chat_export;

TEST(ExportMarkdownText, PlainTextFold) {
  struct Case {
    const char* markdown;
    const char* plain;
  };
  // A link becomes its text with the address in brackets, unless both are the same, when it is
  // shown once. An empty alt text is replaced by "Image". Tags of raw HTML go but the words
  // between them stay. Some block borders add no separator at all, so two task items read
  // "doneopen".
  const Case cases[] = {
      {"see [https://a.example](https://a.example)", "see https://a.example"},
      {"see [the docs](https://a.example/d)", "see the docs (https://a.example/d)"},
      {"see [](https://a.example/e)", "see (https://a.example/e)"},
      {"a chart![](c.png)here", "a chart Image (c.png)here"},
      {"![Chart **big**](c.png)", "Chart big (c.png)"},
      {"\"quoted\" it's -- and --- and...", "\u201cquoted\u201d it\u2019s \u2013 and \u2014 and\u2026"},
      {"one\n\n***\n\ntwo", "one\n---\ntwo"},
      {"raw <b>x</b> html", "raw x html"},
      {"claim[^1]\n\n[^1]: the note", "claimthe note"},
      {"- [x] done\n- [ ] open", "doneopen"},
      {"> [!TIP]\n> be kind", "be kind"},
      {"line one\nline two  \nthree", "line one\nline two\nthree"},
      {"`code` and\n\n```\nblock\n```", "code andblock"},
      {"  # Title  ", "Title"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(render_markdown_plain_text(c.markdown), c.plain) << c.markdown;
}

TEST(ExportMarkdownText, ListPayload) {
  struct Case {
    const char* line;
    std::optional<std::string_view> payload;
  };
  // An empty payload and no payload mean different things: "-" is a list line without text, while
  // "-x" is no list line. Only the gap after the marker is removed, so "item " keeps its trailing
  // space.
  const Case cases[] = {{"-", ""},           {"  * item ", "item "}, {"+ x", "x"},         {"12. item", "item"},
                        {"12) item", std::nullopt}, {"-x", std::nullopt}, {"   ", std::nullopt}, {"1.item", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(markdown_list_payload(c.line), c.payload) << c.line;
}

TEST(ExportMarkdownText, TableRowsAndDividers) {
  using Cells = std::vector<std::string>;
  // The C++ literal holds one backslash before the bar, which makes that bar part of the cell. The
  // outer bars only frame the row, but an empty cell between two bars counts, as in "a||b".
  EXPECT_EQ(split_markdown_table_row("| a \\| b | c |"), (Cells{"a | b", "c"}));
  EXPECT_EQ(split_markdown_table_row("a||b"), (Cells{"a", "", "b"}));
  EXPECT_EQ(split_markdown_table_row("||"), Cells{});
  EXPECT_EQ(split_markdown_table_row("x\\"), Cells{"x"});
  struct Case {
    const char* line;
    bool divider;
  };
  // Every cell needs a dash: ":::" has none, and the empty middle cell spoils "---||---". Spaces
  // between dashes do no harm.
  const Case cases[] = {{":---:|---", true}, {"---", true},       {"| :-- | --: |", true},
                        {":::", false},      {"||", false},       {"--- | x", false},
                        {"---||---", false}, {"- - -", true}};
  for (const Case& c : cases) EXPECT_EQ(is_markdown_table_divider(c.line), c.divider) << c.line;
}

// Each address names the file the interface opens for it (a relative address
// is a URL path; handles and absolute paths are taken as written).
TEST(ExportMarkdownText, LocalImagePaths) {
  // Gives the "~" case a known home folder to resolve against.
  ostrel::test::TempHome home;
  const fs::path base = "/home/u/session";
  struct Case {
    const char* source;
    std::optional<fs::path> path;
  };
  // Relative and file addresses are percent-decoded once, the others not at all. In "50%off.png"
  // the two characters after the sign are not hex digits, so it stays. A decoded zero byte is
  // refused, because the system would end the path there.
  const Case cases[] = {
      {"@session", base},
      {"@session/", base},
      {" @session/img/a.png ", base / "img/a.png"},
      {"@session/my%20chart.png", base / "my%20chart.png"},
      {"img/a.png", base / "img/a.png"},
      {"my%20chart.png", base / "my chart.png"},
      {"my chart.png", base / "my chart.png"},
      {"%E5%9B%BE%E8%A1%A8.png", base / "图表.png"},
      {"图表.png", base / "图表.png"},
      {"50%off.png", base / "50%off.png"},
      {"chart.png#part", base / "chart.png#part"},
      {"%2e%2e%2fsecret.png", base / "../secret.png"},  // confined by the reader
      {"a.png%00.txt", std::nullopt},
      {"~/pics/a.png", home.path() / "pics/a.png"},
      {"/tmp/a.png", "/tmp/a.png"},
      {"/tmp/a%20b.png", "/tmp/a%20b.png"},
      {"file:///tmp/a%20b.png", "/tmp/a b.png"},
      {"http://x/a.png", std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
      {"   ", std::nullopt},
  };
  // Paths compare element by element without being resolved, so a ".." stays visible in the
  // result, and "@session/" must come back without its trailing slash to equal the base.
  for (const Case& c : cases) EXPECT_EQ(resolve_export_local_image_path(c.source, base), c.path) << c.source;
}

}  // namespace
