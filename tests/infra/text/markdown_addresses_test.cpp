// Markdown link and image addresses read as the interface reads them
// (ui/src/render/localPaths.ts: linkedPath, addressOfPath), the address
// written back for a path, and image links found for rewriting.
#include "infra/text/markdown_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::infra {
namespace {

TEST(MarkdownAddresses, AnAddressNamesThePathTheInterfaceOpens) {
  struct Case {
    const char* address;
    const char* path;
  };
  const Case cases[] = {
      // Relative addresses are URL paths: each run of escapes that spells UTF-8 is decoded.
      {"my%20chart.png", "my chart.png"},
      {"outputs/%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", "outputs/图表 一.png"},
      {"图表.png", "图表.png"},
      {"%e5%9b%be.png", "图.png"},
      {"100%25%.png", "100%%.png"},
      {"50%off.png", "50%off.png"},
      {"a+b.png", "a+b.png"},
      {"%FF.png", "%FF.png"},          // no UTF-8: the run stays
      {"%E5%9B.png", "%E5%9B.png"},    // a character cut in half
      {"%41%FF.png", "%41%FF.png"},    // the whole run stays, as decodeURIComponent throws on it
      {"%41 %FF.png", "A %FF.png"},    // separate runs
      {"end%", "end%"},
      {"end%4", "end%4"},
      {"a%2Fb.png", "a/b.png"},
      {"%2e%2e%2fsecret.png", "../secret.png"},
      // "#" and "?" belong to the name.
      {"chart.png#part", "chart.png#part"},
      {"./a%23b.png?v=1", "./a#b.png?v=1"},
      // Handles, absolute and home paths and addresses with a scheme are taken as written.
      {"@session/my%20chart.png", "@session/my%20chart.png"},
      {"/ws/my%20chart.png", "/ws/my%20chart.png"},
      {"~/my%20chart.png", "~/my%20chart.png"},
      {"file:///ws/a%20b.png", "file:///ws/a%20b.png"},
      {"https://x.example/a%20b.png", "https://x.example/a%20b.png"},
      {"C:\\ws\\a%20b.png", "C:\\ws\\a%20b.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_address_path(c.address), c.path) << c.address;
  EXPECT_EQ(markdown_address_path("a%00.png"), std::string("a\0.png", 6));  // the reader refuses it
  EXPECT_EQ(decode_percent_escapes("/ws/my%20chart.png"), "/ws/my chart.png");
}

TEST(MarkdownAddresses, TheAddressOfAPathReadsBackAsThatPath) {
  struct Case {
    const char* path;
    const char* address;
  };
  const Case cases[] = {
      {"my chart.png", "my chart.png"},
      {"图表.png", "图表.png"},
      {"100%25.png", "100%2525.png"},
      {"50%off.png", "50%off.png"},
      {"a#1?.png", "a%231%3F.png"},
      {"a<b>.png", "a%3Cb%3E.png"},
      {"@x.png", "./@x.png"},
      {"a:b.png", "./a:b.png"},
      {"~/x.png", "./~/x.png"},
  };
  for (const Case& c : cases) {
    const std::string address = markdown_address_of_relative_path(c.path);
    EXPECT_EQ(address, c.address) << c.path;
    std::string read = markdown_address_path(address);
    if (read.starts_with("./") && !std::string_view(c.path).starts_with("./")) read.erase(0, 2);
    EXPECT_EQ(read, c.path) << c.path;
  }
}

TEST(MarkdownAddresses, DestinationsWrapOnlyWhenNeeded) {
  EXPECT_EQ(markdown_link_destination("/a/b.png"), "/a/b.png");
  for (const char* d : {"a b.png", "a(1).png", "a)b", "a<b", "a>b"}) {
    EXPECT_EQ(markdown_link_destination(d), std::string("<") + d + ">");
  }
}

TEST(MarkdownAddresses, ImageLinksAreFoundWithTheirTargetAndTitle) {
  const std::string text =
      "See ![a](<my pic.png> \"T\") and ![b]( x%20y.png 't' ) then ![]() ![c](a(1).png)\n![d](<图 表.png>)";
  struct Found {
    std::string whole, alt, target, suffix;
    bool operator==(const Found&) const = default;
  };
  std::vector<Found> found;
  for (const MarkdownImageLink& link : find_markdown_image_links(text)) {
    found.push_back({text.substr(link.begin, link.end - link.begin), std::string(link.alt), std::string(link.target),
                     std::string(link.suffix)});
  }
  const std::vector<Found> expected = {
      {"![a](<my pic.png> \"T\")", "a", "my pic.png", " \"T\""},
      {"![b]( x%20y.png 't' )", "b", "x%20y.png", " 't'"},
      {"![c](a(1)", "c", "a(1", ""},  // an unbracketed destination ends at the first ")"
      {"![d](<图 表.png>)", "d", "图 表.png", ""},
  };
  EXPECT_EQ(found, expected);
}

// Code shows an image link as written, so none is found inside it: fenced
// code (closed by a fence of its character at least as long, or by the end
// of its quote) and code spans, which a blank line ends.
TEST(MarkdownAddresses, ImageLinksInsideCodeAreNone) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"```\n![a](x.png)\n```\n![b](y.png)", {"![b](y.png)"}},
      {"~~~md\n![a](x.png)\n~~~", {}},
      {"```\n![a](x.png)", {}},  // unclosed, to the end
      {"````\n```\n![a](x.png)\n```\n![b](x.png)\n````\n![c](y.png)", {"![c](y.png)"}},
      {"~~~\n```\n![a](x.png)\n~~~\n![b](y.png)", {"![b](y.png)"}},
      {"> ```\n> ![a](x.png)\n> ```\n> ![b](y.png)", {"![b](y.png)"}},
      {"> ```\n> ![a](x.png)\n\n![b](y.png)", {"![b](y.png)"}},  // the quote's end closes its code
      // Inside fenced code, a deeper quote marker is code: it opens no quote and closes nothing.
      {"```\n> ```\n![a](x.png)\n```\n![b](y.png)", {"![b](y.png)"}},
      {"> ~~~\n> > ~~~\n> ![a](x.png)\n> ~~~\n> ![b](y.png)", {"![b](y.png)"}},
      {"```js `x`\n![a](x.png)", {"![a](x.png)"}},                 // no fence: a backtick after it
      {"Use `![a](x.png)` and `` ![b](`y`.png) `` then ![c](z.png)", {"![c](z.png)"}},
      {"A lone ` then ![a](x.png)", {"![a](x.png)"}},
      {"``![a](x.png)`", {"![a](x.png)"}},  // runs of other lengths close nothing
      {"`a\n![a](x.png)`", {}},
      {"`a\n\n![a](x.png)`", {"![a](x.png)"}},
      {"\\`![a](x.png)`", {"![a](x.png)"}},  // an escaped backtick opens nothing
      {"\\\\`![a](x.png)`", {}},          // an escaped backslash leaves it be
      {"`x` ![a](x.png) `y`", {"![a](x.png)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const MarkdownImageLink& link : find_markdown_image_links(c.text)) {
      found.emplace_back(std::string_view(c.text).substr(link.begin, link.end - link.begin));
    }
    EXPECT_EQ(found, c.found) << c.text;
  }
  EXPECT_EQ(find_markdown_image_reference_keys("`![a][r]` ![b][s]\n```\n![c][t]\n```"),
            (std::vector<std::string>{"s"}));
  std::vector<std::string> labels;
  for (const auto& d : find_markdown_reference_definitions("````\n```\n[a]: x.png\n```\n````\n\n[b]: y.png")) {
    labels.emplace_back(d.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"b"}));
}

TEST(MarkdownAddresses, ReferenceDefinitionsAreFoundWithTheirTargets) {
  const std::string text =
      "[a]: x.png\n"
      "[B  c]:   <my pic.png>  \"Title\"\r\n"
      "> > [q]: q%20r.png (t)\n"
      "   [in]: in.png 'x'\n"
      "\n"
      "    [code]: indented.png\n"
      "[^1]: a footnote\n"
      "\n"
      "[bad]: x.png trailing\n"
      "\n"
      "[empty]:\n"
      "\n"
      "Text\n"
      "[after]: text.png\n"
      "\n"
      "~~~\n"
      "[fenced]: f.png\n"
      "~~~\n"
      "\n"
      "[last]: <l.png>";
  struct Found {
    std::string whole, label, target, destination;
    bool operator==(const Found&) const = default;
  };
  std::vector<Found> found;
  for (const MarkdownReferenceDefinition& d : find_markdown_reference_definitions(text)) {
    found.push_back({text.substr(d.begin, d.end - d.begin), std::string(d.label), std::string(d.target),
                     text.substr(d.destination_begin, d.destination_end - d.destination_begin)});
  }
  const std::vector<Found> expected = {
      {"[a]: x.png", "a", "x.png", "x.png"},
      {"[B  c]:   <my pic.png>  \"Title\"", "B  c", "my pic.png", "<my pic.png>"},
      {"[q]: q%20r.png (t)", "q", "q%20r.png", "q%20r.png"},
      {"[in]: in.png 'x'", "in", "in.png", "in.png"},
      {"[last]: <l.png>", "last", "l.png", "<l.png>"},
  };
  EXPECT_EQ(found, expected);
}

TEST(MarkdownAddresses, ReferenceStyleImagesNameTheirLabels) {
  EXPECT_EQ(markdown_reference_key("  My \t Chart\n1 "), "my chart 1");
  EXPECT_EQ(markdown_reference_key("图表 A"), "图表 a");
  EXPECT_EQ(find_markdown_image_reference_keys("![a][Ref 1] ![B][] ![c] ![d](x.png) [e][f] ![](y) ![g][\n]"),
            (std::vector<std::string>{"ref 1", "b", "c", "g"}));
}

}  // namespace
}  // namespace ostrel::infra
