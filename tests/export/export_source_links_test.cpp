/*
 * Checks the clean-up of links and sources in exported Markdown. The lower helpers find bare
 * addresses, split off their punctuation, bring source addresses to one form and sort out the
 * parts of a source line. The body normaliser turns addresses on source lines into labelled links,
 * and the output normaliser also rewrites picture paths for the folder the file will stand in.
 * Text in code must come through both unchanged.
 */
#include "export/export_source_links.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrel::chat_export;

using Body = std::expected<std::string, std::string>;

TEST(ExportSourceLinks, BodyNormalisation) {
  struct Case {
    const char* text;
    Body body;
  };
  // Held as an unexpected value, so it converts to the error side of Body in the table.
  const std::unexpected<std::string> empty(std::string("Export content is empty"));
  // A fence around the whole text is taken off, line ends become plain newlines and the result
  // ends with one. Addresses on "[S1]" lines are rewritten when more fields follow, but one that
  // is quoted or already the target of a link stays as it is.
  const Case cases[] = {
      {"```markdown\nonly line\n```", "only line\n"},
      {"```\n```", empty},
      {"```\n   \n```", empty},
      {"  \n ", empty},
      {"- [S1] Title, https://a.example/x, retrieved_at: 2025-01-01",
       "- [S1] Title, [View source](https://a.example/x), retrieved_at: 2025-01-01\n"},
      {"* [S2] paper by X https://a.example/p.", "* [S2] paper by X [View source](https://a.example/p).\n"},
      {"- [S1] Title, https://a.example/x", "- [S1] Title, https://a.example/x\n"},
      {"```\n- [S1] T, https://a.example/x, locator: p. 3\n```\nafter",
       "```\n- [S1] T, https://a.example/x, locator: p. 3\n```\nafter\n"},
      // A backtick line inside a tilde fence neither closes it nor leaves the lines after the fence as code.
      {"~~~\n```\n- [S1] T, https://a.example/x, locator: p. 3\n~~~\n- [S2] U, https://b.example/y, locator: 4",
       "~~~\n```\n- [S1] T, https://a.example/x, locator: p. 3\n~~~\n- [S2] U, [View source](https://b.example/y), "
       "locator: 4\n"},
      {"- [S1] [T](https://a.example/x), \"https://b.example\", locator: 2",
       "- [S1] [T](https://a.example/x), \"https://b.example\", locator: 2\n"},
      {"- [S1] two https://a.example/1; https://a.example/2, locator: x",
       "- [S1] two [View source](https://a.example/1); [View source](https://a.example/2), locator: x\n"},
      {"text\r\nmore", "text\nmore\n"},
  };
  for (const Case& c : cases) {
    auto body = normalize_export_markdown_body(c.text);
    // Prints the body or the error, whichever the call returned, since a bare mismatch would not
    // show it.
    EXPECT_EQ(body, c.body) << c.text << " -> " << (body ? *body : "error: " + body.error());
  }
}

TEST(ExportSourceLinks, BareUrlsAndTheirEnds) {
  EXPECT_EQ(find_next_bare_url("see https://a"), 4u);
  EXPECT_EQ(find_next_bare_url("(https://a) and http://b"), 16u);
  EXPECT_EQ(find_next_bare_url("<http://a>"), std::nullopt);
  EXPECT_EQ(find_next_bare_url("none"), std::nullopt);
  struct Case {
    const char* text;
    const char* url;
    const char* punctuation;
  };
  // The address ends at white space, the wide U+3000 included. A closing bracket counts as
  // punctuation unless its opening one is in the address: "b)." loses both marks, "(b)" loses
  // none. Three dots at the end stay with the address.
  const Case cases[] = {
      {"https://a/b). next", "https://a/b", ")."},
      {"https://a/(b) next", "https://a/(b)", ""},
      {"https://a/b...", "https://a/b...", ""},
      {"https://a/b,;", "https://a/b", ",;"},
      {".", "", "."},
      {"", "", ""},
      {"https://a/b\u3000tail", "https://a/b", ""},
  };
  for (const Case& c : cases) {
    // The text after the white space is in neither part, so the two cannot be joined to get the
    // input back.
    auto [url, punctuation] = split_url_and_trailing_punctuation(c.text);
    EXPECT_EQ(url, c.url) << c.text;
    EXPECT_EQ(punctuation, c.punctuation) << c.text;
  }
}

TEST(ExportSourceLinks, CanonicalSourceUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> canonical;
  };
  // Scheme and host are lower-cased and the default port goes, 443 for https and 80 for http. In
  // "/a/./b/../c//" the dot is dropped, ".." removes b and the slashes at the end go, which leaves
  // "/a/c". The root keeps its slash, and query and fragment stay.
  const Case cases[] = {
      {"HTTPS://Example.COM:443/a/b/?q=1#f", "https://example.com/a/b?q=1#f"},
      {"https://example.com", "https://example.com/"},
      {"https://example.com/", "https://example.com/"},
      {"http://x:80/a/./b/../c//", "http://x/a/c"},
      {"  https://a.example/x  ", "https://a.example/x"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalize_export_source_url(c.url), c.canonical) << c.url;
}

TEST(ExportSourceLinks, SourceSegments) {
  using Segments = std::vector<std::string>;
  // Addresses say nothing about the source beyond the link itself, so a "View source" link and a
  // bare address both drop out and only the note remains.
  auto only_note = normalize_export_source_segments(
      "[View source](https://a.example/x), https://b.example/y, retrieved_at: 2025");
  EXPECT_EQ(only_note, Segments{"retrieved_at: 2025"});
  EXPECT_TRUE(is_volatile_export_source_segment(only_note.front()));
  EXPECT_EQ(normalize_export_source_segments("Title, url, locator: p. 3"), (Segments{"Title", "locator: p. 3"}));
  // A link with its own label is reduced to that label, and pieces of mere punctuation vanish. A
  // link without a label has nothing to reduce to and stays whole.
  EXPECT_EQ(normalize_export_source_segments("[Report](https://a.example) \u2014 | ; -, [](x)"),
            (Segments{"Report", "[](x)"}));
  // The translated "View source" label is known here too, but the single word after it is kept as
  // content.
  EXPECT_EQ(normalize_export_source_segments("[查看来源](https://a.example), ソース"), Segments{"ソース"});
  for (const char* volatile_segment : {"Retrieved_At 2025", "  retrieved:  now", "retrieved   yesterday"}) {
    EXPECT_TRUE(is_volatile_export_source_segment(volatile_segment)) << volatile_segment;
  }
  // The word "retrieved" must be followed by a separator such as an underscore, a colon or a
  // space; run together with "at" it does not count.
  EXPECT_FALSE(is_volatile_export_source_segment("retrievedat"));
}

TEST(ExportSourceLinks, SourcesHeadings) {
  for (const char* yes : {"Sources", "sources", " REFERENCES ", "Source list", "reference list", "参考文献", "来源",
                          "参照元", "参考资料"}) {
    EXPECT_TRUE(is_sources_heading(yes)) << yes;
  }
  // The whole heading has to match, so an added colon, a shorter word or an extra word before it
  // is enough to refuse it.
  for (const char* no : {"Sources:", "Source", "参考", "My sources"}) EXPECT_FALSE(is_sources_heading(no)) << no;
}

TEST(ExportSourceLinks, ImageLinksForTheOutputFolder) {
  const fs::path base = "/home/u/session";
  struct Case {
    const char* text;
    const char* out;
  };
  // A path is shortened only when it leads inside the base folder; one that climbs out, even
  // through escaped dots, stays as written, and "sessionx" is another folder despite the common
  // start. A handle path is taken literally, so the percent sign in "my%20chart.png" is itself
  // escaped to "%25", and decoding once gives the real name back. An unescaped # would begin a
  // fragment, hence "%23". For references the definition changes, not the place of use, and only
  // if a picture outside code uses it.
  const Case cases[] = {
      {"![a](/home/u/session/img/a.png)", "![a](img/a.png)\n"},
      {"![a](@session/img//b.png \"Title\")", "![a](img/b.png \"Title\")\n"},
      {"![a](file:///home/u/session/c.png)", "![a](c.png)\n"},
      {"![a](<img/my pic.png>)", "![a](<img/my pic.png>)\n"},
      {"![a](</home/u/session/my pic.png>)", "![a](<my pic.png>)\n"},
      {"![a](<../outside.png>)", "![a](<../outside.png>)\n"},
      {"![a](/home/u/session/../other/x.png)", "![a](/home/u/session/../other/x.png)\n"},
      {"![a](/home/u/sessionx/x.png)", "![a](/home/u/sessionx/x.png)\n"},
      {"![a](https://a.example/x.png)", "![a](https://a.example/x.png)\n"},
      {"![a](@session)", "![a](@session)\n"},
      {"![]()", "![]()\n"},
      {"text ![a](img/a.png) more", "text ![a](img/a.png) more\n"},
      // Written so that a browser and the interface read the same file: escapes as they stand when they name it.
      {"![a](my%20chart.png)", "![a](my%20chart.png)\n"},
      {"![a](%E5%9B%BE%E8%A1%A8.png)", "![a](%E5%9B%BE%E8%A1%A8.png)\n"},
      {"![a](@session/my%20chart.png)", "![a](my%2520chart.png)\n"},
      {"![a](</home/u/session/图表 一.png>)", "![a](<图表 一.png>)\n"},
      {"![a](/home/u/session/chart#1.png)", "![a](chart%231.png)\n"},
      {"![a](chart#1.png \"t\")", "![a](chart%231.png \"t\")\n"},
      {"![a](/home/u/session/@x.png)", "![a](./@x.png)\n"},
      {"![a](%2e%2e%2foutside.png)", "![a](%2e%2e%2foutside.png)\n"},
      // Pictures inside running text and by reference, by the same rule.
      {"See ![a](@session/my%20chart.png) and ![b](</home/u/session/x y.png>).",
       "See ![a](my%2520chart.png) and ![b](<x y.png>).\n"},
      {"See ![a][c] and ![B][].\n\n[C]: </home/u/session/图表 一.png> \"T\"\n> [b]: @session/b.png",
       "See ![a][c] and ![B][].\n\n[C]: <图表 一.png> \"T\"\n> [b]: b.png\n"},
      {"![d]\n\n[d]: file:///home/u/session/d.png", "![d]\n\n[d]: d.png\n"},
      {"[link][l] ![e][e]\n\n[l]: @session/l.md\n[e]: %2e%2e%2foutside.png",
       "[link][l] ![e][e]\n\n[l]: @session/l.md\n[e]: %2e%2e%2foutside.png\n"},
      {"Code:\n\n```\n![a][r]\n\n[r]: @session/r.png\n```", "Code:\n\n```\n![a][r]\n\n[r]: @session/r.png\n```\n"},
      // Code stays as written: fenced code, in a quote too, and code spans.
      {"Code:\n\n```md\n![a](@session/a.png)\n```\n\n![b](@session/b.png)",
       "Code:\n\n```md\n![a](@session/a.png)\n```\n\n![b](b.png)\n"},
      {"Code:\n\n~~~~\n~~~\n![a](@session/a.png)\n~~~~\n> ```\n> ![b](@session/b.png)",
       "Code:\n\n~~~~\n~~~\n![a](@session/a.png)\n~~~~\n> ```\n> ![b](@session/b.png)\n"},
      {"Write `![a](@session/a.png)` for ![b](@session/b.png).", "Write `![a](@session/a.png)` for ![b](b.png).\n"},
      {"Write `![a][r]`.\n\n[r]: @session/r.png", "Write `![a][r]`.\n\n[r]: @session/r.png\n"},
  };
  for (const Case& c : cases) {
    // An error turns into a word that no case expects, so it shows up as a mismatch together with
    // the input.
    EXPECT_EQ(normalize_export_markdown_for_output(c.text, base).value_or("error"), c.out) << c.text;
  }
  // The body rules apply here as well, and their error reaches the caller unchanged.
  EXPECT_EQ(normalize_export_markdown_for_output("```\n```", base),
            std::unexpected(std::string("Export content is empty")));
}

}  // namespace
