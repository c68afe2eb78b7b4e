// The system's sources block: card lines, markers, further cards, tool run
// lines, lane sections and provenance notes, against golden texts written
// by hand; and the block read back as source cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/auto_sources_block.hpp"
#include "evidence/model_appendix_source_cards.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::evidence {
namespace {

// Takes the bare name, without folder or extension. Blocks are compared with the whole file, so
// line ends and blank lines count too.
std::string golden_block(const std::string& name) {
  return test::read_text(test::source_dir() / "tests" / "evidence" / "golden" / (name + ".md"));
}

// The patent number is written loosely, with spaces, a hyphen and small letters, while source_id
// holds the compact form. There is no title, which a source line shows as an empty pair of quotes.
EvidenceCard block_patent_card() {
  return EvidenceCard{.id = "S1",
                      .claim = "A tandem cell.",
                      .source_type = "patent",
                      .source_id = "pn:CN115000000A",
                      .url_or_path = "docs/CN115000000A.md",
                      .locator = "document",
                      .retrieved_at = "2026-01-05T08:00:00Z",
                      .patent_number = " cn 115-000 000 a "};
}

// The marker is the one part a caller can choose. Cards from this helper share source_id and URL
// and so count as one source; a test that needs separate sources changes source_id.
EvidenceCard block_web_card(std::string id = "S2") {
  return EvidenceCard{.id = std::move(id),
                      .claim = "Efficiency passed 26%.",
                      .source_type = "web",
                      .source_id = "web:1a2b3c4d5e6f",
                      .source_title = "Perovskite review",
                      .url_or_path = "https://news.example.org/p",
                      .locator = "search_result",
                      .retrieved_at = "2026-01-05T08:01:00Z"};
}

std::vector<std::string> listed_markers(const AutoSourcesBlockResult& result) {
  std::vector<std::string> out;
  for (const auto& card : result.listed_cards) out.push_back(card.id);
  return out;
}

TEST(AutoSourcesBlock, GoldenBlocks) {
  const std::vector<EvidenceCard> cards = {block_patent_card(), block_web_card()};
  const auto en = build_auto_sources_block_result_with_provenance("Cells work [S1].", cards, true, {}, 0, false,
                                                                  AppendixLanguage::English);
  EXPECT_EQ(en.block_text, golden_block("sources_block_en"));
  EXPECT_EQ(listed_markers(en), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_FALSE(en.untraced_outputs);

  // The same two cards with the flag before the language switched on, which asks for lane
  // sections.
  const auto zh = build_auto_sources_block_result_with_provenance("电池 [S1]。", cards, true, {}, 0, true,
                                                                  AppendixLanguage::Chinese);
  EXPECT_EQ(zh.block_text, golden_block("sources_block_zh_lanes"));

  // The first and third lines differ only in their outer spaces. The last one is a provenance
  // note, which does not make a source entry by itself.
  const std::vector<std::string> tool_lines = {" tool=files status=ok rows=3 ", "", "tool=files status=ok rows=3",
                                               "tool provenance: files call 2"};
  const auto ja = build_auto_sources_block_result_with_provenance("答え", {}, false, tool_lines, 0, false,
                                                                  appendix_language("ja-JP"));
  EXPECT_EQ(ja.block_text, golden_block("sources_block_ja_tool_lines"));
  EXPECT_TRUE(ja.listed_cards.empty());

  // One output was made, and the first tool line names the artifact it came from. That reference
  // makes the output traced, so the flag stays false.
  const auto derived = build_auto_sources_block_result_with_provenance(
      "Chart made.", {}, false,
      {"tool=python output=chart.png source_artifact_ref=tr_req-1_1_c1", "tool=python status=ok"}, 1, false,
      AppendixLanguage::English);
  EXPECT_EQ(derived.block_text, golden_block("sources_block_en_derived_lineage"));
  EXPECT_FALSE(derived.untraced_outputs);

  const auto none = build_auto_sources_block_result_with_provenance("Nothing.", {}, false, {}, 0, false,
                                                                    AppendixLanguage::English);
  EXPECT_EQ(none.block_text, golden_block("sources_block_en_no_source"));
}

TEST(AutoSourcesBlock, UntracedOutputsAndToolProvenance) {
  // Two outputs and nothing to explain them: the heading stands alone and untraced_outputs reports
  // the gap.
  const auto bare = build_auto_sources_block_result_with_provenance("x", {}, false, {}, 2, false, AppendixLanguage::English);
  EXPECT_EQ(bare.block_text, "## Sources\n\n");
  EXPECT_TRUE(bare.untraced_outputs);
  // A tool line gives the block an entry but names no source artifact, so the outputs still count
  // as untraced.
  const auto listed = build_auto_sources_block_result_with_provenance("x", {}, false, {"tool=exec status=ok"}, 2, false,
                                                                      AppendixLanguage::English);
  EXPECT_EQ(listed.block_text, "## Sources\n\n- [S1] Tool run summary: tool=exec status=ok\n");
  EXPECT_TRUE(listed.untraced_outputs);
  // With no outputs and only a provenance note the block is empty, heading included.
  EXPECT_EQ(build_auto_sources_block_result_with_provenance("x", {}, false, {"tool provenance: a"}, 0, false,
                                                            AppendixLanguage::English)
                .block_text,
            "");
}

TEST(AutoSourcesBlock, CitedMarkersFirstThenFreeMarkersForFurtherCards) {
  EvidenceCard unnumbered = block_web_card("x");
  unnumbered.source_id = "web:other";
  EvidenceCard third = block_web_card("S5");
  third.source_id = "web:third";
  EvidenceCard fourth = block_web_card("E9");
  fourth.source_id = "web:fourth";
  const std::vector<EvidenceCard> cards = {unnumbered, block_web_card("S2"), block_web_card("S2"), third, fourth};
  // The cited S2 comes first. The card x has no S number and takes the lowest free marker, S1; S5
  // keeps its own; E9 gets S3, since S1 and S2 are in use. S7 is reserved because the answer cites
  // it, although no card carries it.
  const auto result = build_auto_sources_block_result_with_provenance("See [S2] and [S7].", cards, true, {}, 0, false,
                                                                      AppendixLanguage::English);
  // S2 is cited; the copy of S2 is one source; the others get free markers, skipping S7.
  EXPECT_EQ(listed_markers(result), (std::vector<std::string>{"S2", "S1", "S5", "S3"}));

  std::string many;
  // The answer cites S1 to S121, but only S121 has a card. Markers without a card add no entry, so
  // a single card is listed.
  for (int i = 1; i <= 121; ++i) many += "[S" + std::to_string(i) + "] ";
  const auto capped = build_auto_sources_block_result_with_provenance(many, {block_web_card("S121")}, true, {}, 0, false,
                                                                      AppendixLanguage::English);
  EXPECT_EQ(listed_markers(capped), (std::vector<std::string>{"S121"})) << "listed as a further card under its own free marker";
}

TEST(AutoSourcesBlock, LabelsCutsAndLanes) {
  struct Case {
    EvidenceCard card;
    std::string line;
  };
  EvidenceCard long_label = block_web_card("S1");
  // The id of 60 characters is cut to 48 plus dots, while the title of 120 is printed in full.
  long_label.source_id = std::string(60, 'a');
  long_label.source_title = std::string(120, 't');
  EvidenceCard unnumbered_patent = block_patent_card();
  // The number, the id and the path are all changed so that none holds a publication number; the
  // label then falls back to the source_id as it stands.
  unnumbered_patent.patent_number = "no";
  unnumbered_patent.source_id = "patent:pid-7";
  unnumbered_patent.url_or_path = "docs/report.md";
  const std::vector<Case> cases = {
      {long_label, "- [S1] web " + std::string(48, 'a') + "..., \"" + std::string(120, 't') +
                       "\", https://news.example.org/p, locator: search_result, retrieved_at: 2026-01-05T08:01:00Z"},
      {unnumbered_patent,
       "- [S1] patent patent:pid-7, \"\", docs/report.md, locator: document, retrieved_at: 2026-01-05T08:00:00Z"},
  };
  for (const Case& c : cases) {
    // A new state for each case, so the card is the first entry and no earlier card can count as
    // the same source.
    SourceListingState state;
    list_auto_source_card(state, c.card, std::nullopt);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries[0].line, c.line);
  }

  // Mixed evidence with only web and other entries writes no lane sections.
  EvidenceCard other = block_web_card("S3");
  other.source_type = "metric_note";
  other.source_id = "note:1";
  other.url_or_path = "";
  // The lane flag is on, as in the Chinese golden block, so the flat list follows from the cards:
  // none of them is a patent.
  const auto flat = build_auto_sources_block_result_with_provenance("[S2] [S3]", {block_web_card(), other}, true, {}, 0, true,
                                                                    AppendixLanguage::English);
  EXPECT_EQ(flat.block_text.find("###"), std::string::npos) << flat.block_text;
}

// A round trip: the block is written from cards, put after an answer as it would be in a message,
// and parsed again.
TEST(AutoSourcesBlock, ItsLinesReadBackAsTheListedCards) {
  const auto block = build_auto_sources_block_result_with_provenance(
      "[S2] first, then [S1].", {block_patent_card(), block_web_card()}, true, {}, 0, false, AppendixLanguage::English);
  const auto read = build_request_scoped_source_cards_from_text("Answer [S2] [S1].\n\n" + block.block_text);
  // Fatal on purpose, because the loop and the checks after it index both lists.
  ASSERT_EQ(read.size(), block.listed_cards.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // The block lists S2 and then S1, as the answer cites them, but reading sorts by marker. So
    // read[0] is compared with listed_cards[1] and read[1] with listed_cards[0]; the swap works
    // for two cards only.
    const EvidenceCard& listed = block.listed_cards[i == 0 ? 1 : 0];  // read back in marker order
    EXPECT_EQ(read[i].id, listed.id);
    EXPECT_EQ(read[i].source_type, listed.source_type);
    EXPECT_EQ(read[i].retrieved_at, listed.retrieved_at);
  }
  // The patent's source_id comes back in its compact form, so number and prefix survive the trip
  // through text.
  EXPECT_EQ(read[0].source_id, "pn:CN115000000A");
  EXPECT_EQ(read[1].source_title, "Perovskite review");
  EXPECT_EQ(read[1].url_or_path, "https://news.example.org/p");
}

}  // namespace
}  // namespace ostrel::evidence
