// The page of a fast report: transcripts read from stored chats, the card
// markup, and the template's placeholders filled in their order.
#include "chat/report/report_template.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "report_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

// 2027-01-01 12:00 UTC.
constexpr std::uint64_t noon = 1798804800000;

// The members are initialised in the order they are declared: `resources` is built from `home`, so
// it has to stay below it. The clock fixes both the zone of the card times and the generation
// time.
struct ReportTemplate : ::testing::Test {
  test::TempHome home;
  test_support::ReportClock clock{"UTC", noon};
  fs::path resources = home.path() / "resources";

  // Only names the folder and puts no template in it. The last test relies on that to reach the
  // shipped copy.
  ReportTemplate() { home.set_env("OSTREL_RESOURCE_DIR", resources.string()); }
  // Replaces the template of the previous call, so a test can go through several texts in a row.
  void use_template(const std::string& text) { test::write_text(resources / kReportTemplateFileName, text); }
};

// Of the nine messages three count: the role must be exactly "assistant", the content must be a
// string, and something must be left after trimming.
TEST_F(ReportTemplate, ATranscriptIsTheAssistantsTextRepliesJoinedByRules) {
  test_support::store_chat("s-three", "Three", noon,
                           {{"user", "first question"},
                            {"assistant", "  Reply one  "},
                            {"user", "second question"},
                            {"assistant", "Reply two"},
                            {"assistant", " \n "},
                            {"assistant", OrderedJson::array({{{"type", "text"}, {"text", "parts"}}})},
                            {"system", "internal"},
                            {"Assistant", "wrong case"},
                            {"assistant", "Reply three"}});
  // "  Reply one  " loses its outer blanks, and the rule stands only between replies, so skipped
  // messages leave no doubled rule behind.
  EXPECT_EQ(load_session_transcript("s-three"), "Reply one\n\n---\n\nReply two\n\n---\n\nReply three");
  test_support::store_chat("s-quiet", "Quiet", noon, {{"user", "hello?"}});
  // A chat without replies is a valid, empty transcript, while a session without a folder is an
  // error.
  EXPECT_EQ(load_session_transcript("s-quiet"), "");
  EXPECT_EQ(load_session_transcript("nobody").error(), "Session folder not found: nobody");

  // A stored chat that cannot be read: the store's error, and an empty card.
  const auto broken = test_support::store_chat("s-broken", "Broken", noon, {});
  // Overwrites the valid file that store_chat has just written, so the folder and the file exist
  // and only parsing can fail.
  test::write_text(broken / runtime::kChatSessionFileName, "{not json");
  EXPECT_TRUE(load_session_transcript("s-broken").error().starts_with("Failed to parse ")) << *load_session_transcript("s-broken");
  // The card builder does not pass the read error on, so one damaged chat cannot stop a report
  // over several sessions.
  EXPECT_EQ(build_session_card("s-broken", "Broken", noon).summary_html, "");
}

TEST_F(ReportTemplate, CardsRenderTheTranscriptsMarkdownWithoutItsRawHtml) {
  // The string pieces join into one Markdown reply: a table with struck text, a ticked task, then
  // a script element and an image with an event handler.
  test_support::store_chat("s-md", "Md", noon,
                           {{"assistant", "| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n- [x] done\n\n<script>alert(1)</script>\n\n"
                                          "<img src=x onerror=alert(1)> \"q\" -- ok"}});
  const auto card = build_session_card("s-md", "Md", noon);
  EXPECT_NE(card.summary_html.find("<table>"), std::string::npos) << card.summary_html;
  EXPECT_NE(card.summary_html.find("<del>2</del>"), std::string::npos) << card.summary_html;
  EXPECT_NE(card.summary_html.find("checked=\"\" disabled=\"\""), std::string::npos) << card.summary_html;
  // For the next two checks npos is the wanted result: the raw HTML must not reach the page,
  // neither as an element nor as a handler attribute.
  EXPECT_EQ(card.summary_html.find("<script"), std::string::npos) << card.summary_html;
  EXPECT_EQ(card.summary_html.find("onerror"), std::string::npos) << card.summary_html;
  EXPECT_NE(card.summary_html.find("&quot;q&quot; -- ok"), std::string::npos) << "no smart punctuation";
}

TEST_F(ReportTemplate, TheCardMarkupIsSevenLinesWithTheEscapedTitle) {
  // 61 seconds after noon is 12:01:01, and the card shows 12:01, as seconds are dropped. The title
  // is escaped except for its apostrophe, while the summary goes in as it is because it is already
  // HTML.
  const SessionCard card{.title = "Q&A <b>\"x\"</b> it's", .summary_html = "<p>hi</p>", .created_at_ms = noon + 61'000};
  EXPECT_EQ(session_card_html(card),
            "<section class=\"session-card\">\n"
            "  <div class=\"card-header\">\n"
            "    <h2 class=\"card-title\">Q&amp;A &lt;b&gt;&quot;x&quot;&lt;/b&gt; it's</h2>\n"
            "    <time class=\"card-time\">2027-01-01 12:01</time>\n"
            "  </div>\n"
            "  <div class=\"summary\"><p>hi</p></div>\n"
            "</section>");
}

TEST_F(ReportTemplate, PlaceholdersAreReplacedEverywhereInTheirOrder) {
  // The first card's summary contains the label placeholder itself, to show whether text brought
  // in by a card is filled in again.
  const std::vector<SessionCard> two = {{"A", "<p>{{REPORT_LABEL}}</p>", noon}, {"B", "", noon}};
  struct Case {
    std::string what;
    std::string template_text;
    std::string label;
    std::vector<SessionCard> cards;
    std::string expected;
  };
  // The second case pins the order. The label goes in first and brings {{SESSION_COUNT}} with it,
  // which the later count step turns into 2. The cards come after the label step, so their
  // {{REPORT_LABEL}} stays as written.
  const std::vector<Case> cases = {
      {"a label with markup is escaped, its apostrophe kept", "<title>{{REPORT_LABEL}}</title>{{REPORT_LABEL}}",
       "<b>Bob's</b>", {}, "<title>&lt;b&gt;Bob's&lt;/b&gt;</title>&lt;b&gt;Bob's&lt;/b&gt;"},
      {"a label naming a later placeholder shows its value; cards keep theirs",
       "[{{REPORT_LABEL}}] {{CARDS_HTML}}", "{{SESSION_COUNT}} sessions", two,
       "[2 sessions] " + session_card_html(two[0]) + "\n" + session_card_html(two[1])},
      {"a template without cards", "{{GENERATED_AT}} / {{SESSION_COUNT}}", "L", two, "2027-01-01 12:00 / 2"},
      {"no cards", "<{{SESSION_COUNT}}|{{CARDS_HTML}}>", "L", {}, "<0|>"},
  };
  for (const auto& c : cases) {
    // The template changes between the calls, so the render has to read the file each time and
    // must not keep an earlier text.
    use_template(c.template_text);
    EXPECT_EQ(render_html_template(c.label, c.cards, c.cards.size()), c.expected) << c.what;
  }
}

TEST_F(ReportTemplate, TheShippedTemplateServesWhenTheResourceFolderHasNone) {
  // No file in the resource folder: the source tree's copy, all four placeholders filled.
  auto page = render_html_template("Weekly <Report>", {{"A", "<p>x</p>", noon}}, 1);
  // Stops here on an error, since the checks below read through `page`.
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->starts_with("<!DOCTYPE html>")) << *page;
  EXPECT_NE(page->find("<title>Weekly &lt;Report&gt;</title>"), std::string::npos);
  EXPECT_NE(page->find("<h2 class=\"card-title\">A</h2>"), std::string::npos);
  // Looks for the opening braces alone, so a placeholder added to the template without a value to
  // fill it fails here too.
  EXPECT_EQ(page->find("{{"), std::string::npos) << "every placeholder filled";
  EXPECT_EQ(page->find("http"), std::string::npos) << "nothing fetched from elsewhere";

  // One that exists but cannot be read ends with the read error.
  fs::create_directories(resources / kReportTemplateFileName);
  // A folder now stands under the template's name, so it exists but cannot be read as a file. The
  // shipped copy is used for a missing template, not for this one.
  EXPECT_EQ(render_html_template("L", {}, 0).error(), "Is a directory");
}

}  // namespace
}  // namespace ostrel::chat
