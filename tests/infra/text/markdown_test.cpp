/*
 * Runs Markdown text through the event walk and the HTML renderer and checks where the two
 * flavours differ. Walk tests flatten the events into short strings with kinds_entered and look
 * those up or compare the whole list; render tests compare or search the HTML text.
 */
#include "infra/text/markdown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel::infra;

namespace {

// Nodes are recorded on entry only, so a parent comes before its children and leave events add
// nothing. Kinds without a case leave no trace in the list.
std::vector<std::string> kinds_entered(std::string_view text, MarkdownFlavor flavor) {
  std::vector<std::string> seen;
  walk_markdown(text, flavor, [&](const MarkdownEvent& event) {
    if (!event.enter) return;
    switch (event.kind) {
      case MarkdownNodeKind::table: seen.push_back("table"); break;
      case MarkdownNodeKind::strikethrough: seen.push_back("strike"); break;
      case MarkdownNodeKind::footnote_reference: seen.push_back("footnote"); break;
      case MarkdownNodeKind::image: seen.push_back("image:" + std::string(event.destination)); break;
      case MarkdownNodeKind::link: seen.push_back("link:" + std::string(event.destination)); break;
      case MarkdownNodeKind::text: seen.push_back("text:" + std::string(event.literal)); break;
      default: break;
    }
  });
  return seen;
}

TEST(Markdown, EachFlavourHasItsOwnExtensions) {
  const char* text = "a[^1] ~~b~~ \"q\"\n\n[^1]: note\n\n| x |\n|---|\n| y |\n";
  auto full = kinds_entered(text, MarkdownFlavor::export_document);
  auto card = kinds_entered(text, MarkdownFlavor::report_card);
  auto has = [](const std::vector<std::string>& seen, const std::string& what) {
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  };
  EXPECT_TRUE(has(full, "footnote") && has(full, "strike") && has(full, "table"));
  // The text starts with a space because it is the node that follows the strikethrough.
  EXPECT_TRUE(has(full, "text: \u201cq\u201d")) << "smart quotes in the export flavour";
  EXPECT_FALSE(has(card, "footnote"));
  EXPECT_TRUE(has(card, "strike") && has(card, "table"));
  EXPECT_TRUE(has(card, "text: \"q\""));
}

TEST(Markdown, AlertMarkerOpeningAQuoteIsDropped) {
  // The marker is matched whatever its case, and its whole line goes, so the paragraph begins at
  // "careful".
  EXPECT_EQ(render_markdown_html("> [!Warning]\n> careful\n", MarkdownFlavor::export_document),
            "<blockquote>\n<p>careful</p>\n</blockquote>\n");
  // Not the first line of the quote, inside a fence, or another marker: kept.
  EXPECT_NE(render_markdown_html("> first\n> [!NOTE]\n", MarkdownFlavor::export_document).find("[!NOTE]"),
            std::string::npos);
  EXPECT_NE(render_markdown_html("```\n> [!NOTE]\n```\n", MarkdownFlavor::export_document).find("[!NOTE]"),
            std::string::npos);
  // The backtick line is content of the tilde fence. Code that let it close the fence would take
  // the quote for a real one and drop the marker.
  EXPECT_NE(render_markdown_html("~~~\n```\n> [!NOTE]\n~~~\n", MarkdownFlavor::export_document).find("[!NOTE]"),
            std::string::npos);
  // A longer word that only begins like a known marker must stay.
  EXPECT_NE(render_markdown_html("> [!NOTES]\n", MarkdownFlavor::export_document).find("[!NOTES]"),
            std::string::npos);
}

TEST(Markdown, HtmlIsRenderedInSafeMode) {
  std::string html = render_markdown_html(
      "<script>alert(1)</script>\n\nx <img src=x onerror=alert(1)> [a](javascript:alert(1)) [b](https://ok.example)\n",
      MarkdownFlavor::export_document);
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("onerror"), std::string::npos) << html;
  EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
  EXPECT_NE(html.find("<!-- raw HTML omitted -->"), std::string::npos) << html;
  // An ordinary https link keeps its destination, so links as such are not stripped.
  EXPECT_NE(html.find("<a href=\"https://ok.example\">b</a>"), std::string::npos) << html;
}

TEST(Markdown, LinkAndImageDestinationsReachTheWalk) {
  auto seen = kinds_entered("[t](https://a.example) ![alt](img/a.png)", MarkdownFlavor::export_document);
  // A link or image is entered before its label, so alt text arrives as a text node after the
  // image.
  std::vector<std::string> expected = {"link:https://a.example", "text:t", "text: ", "image:img/a.png", "text:alt"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
