// The citation contract over whole answers: the long-form test, the marker
// filter, the model's appendix and labels, the body marker test with its
// exemptions, the warnings, the sources block with its notice line, and
// golden answers in three languages checked byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "evidence/appendix_language.hpp"
#include "evidence/citation_contract.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/model_label_rewrite.hpp"
#include "infra/text/utf8.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::evidence {
namespace {

using context_packs::SignalLevel;

// Initialisers in braces are evaluated from left to right, so source_id reads the title before
// source_title moves it away. Swapping the two would leave the id as a bare prefix.
EvidenceCard contract_web(std::string id, std::string url, std::string title) {
  return EvidenceCard{.id = std::move(id),
                      .claim = "A web claim.",
                      .source_type = "web",
                      .source_id = "web:" + title,
                      .source_title = std::move(title),
                      .url_or_path = std::move(url),
                      .locator = "result",
                      .retrieved_at = "2026-01-05T08:00:00Z"};
}

// The address is a relative path, so only the source type places this card in the patent lane.
EvidenceCard contract_patent(std::string id, std::string number) {
  return EvidenceCard{.id = std::move(id),
                      .claim = "A tandem cell.",
                      .source_type = "patent",
                      .source_id = "pn:" + number,
                      .source_title = "Tandem cell",
                      .url_or_path = "docs/" + number + ".md",
                      .locator = "claims",
                      .retrieved_at = "2026-01-05T08:02:00Z",
                      .patent_number = number};
}

// Cards made here differ in id and locator but share source id and address, which lets two of them
// stand for passages of one document.
EvidenceCard contract_local(std::string id, std::string locator) {
  return EvidenceCard{.id = std::move(id),
                      .claim = "Plan text.",
                      .source_type = "local_document",
                      .source_id = "doc:plan",
                      .source_title = "Plan",
                      .url_or_path = "files/plan.md",
                      .locator = std::move(locator),
                      .retrieved_at = "2026-01-05T08:03:00Z"};
}

// The ids match the positions, S1 to S3, and the expected texts below rely on that.
const std::vector<EvidenceCard> three_web = {contract_web("S1", "https://a.example/x", "Alpha"),
                                             contract_web("S2", "https://b.example/y", "Beta"),
                                             contract_web("S3", "https://c.example/z", "Gamma")};

// Keeps the order of the warnings, so the tests check the sequence and not just which kinds occur.
std::vector<std::string> kinds_of(const CitationContractResult& result) {
  std::vector<std::string> out;
  for (const auto& warning : result.warnings) out.push_back(warning.kind);
  return out;
}

// Keeps the order of the cards, which follows the first citation in the body and not the input.
std::vector<std::string> ids_of(const CitationContractResult& result) {
  std::vector<std::string> out;
  for (const auto& card : result.source_cards) out.push_back(card.id);
  return out;
}

// `head` padded with "a" to exactly `chars` characters.
std::string padded(std::string head, std::size_t chars) {
  // The length is counted in characters, not bytes, so CJK text pads correctly. The head must not
  // be longer than chars, because the unsigned subtraction would wrap around and ask for a huge
  // string.
  head += std::string(chars - infra::utf8_char_count(head), 'a');
  return head;
}

std::string golden(const std::string& name) {
  return test::read_text(test::source_dir() / "tests" / "evidence" / "golden" / name);
}

TEST(CitationContract, AppendixLanguageFromTheReplyCode) {
  struct Case {
    const char* code;
    AppendixLanguage language;
  };
  // A region suffix, upper case and a leading space do not matter. Both zh and cn mean Chinese,
  // but Japanese is ja alone: jp falls back to English, as do unknown, empty and one-letter codes.
  for (const Case& c : std::vector<Case>{{"zh-TW", AppendixLanguage::Chinese},
                                        {"cn", AppendixLanguage::Chinese},
                                        {"ZH", AppendixLanguage::Chinese},
                                        {" zh", AppendixLanguage::Chinese},
                                        {"ja-JP", AppendixLanguage::Japanese},
                                        {"jp", AppendixLanguage::English},
                                        {"fr", AppendixLanguage::English},
                                        {"", AppendixLanguage::English},
                                        {"z", AppendixLanguage::English}})
    EXPECT_EQ(appendix_language(c.code), c.language) << c.code;
}

TEST(CitationContract, NonClaimSectionHeadings) {
  // A heading may be marked with hashes, bold or just a colon, including the full-width one.
  for (const char* line :
       {"## Sources", "**References**:", "### Verification", "检索统计：", "## Data sources", "データソース"})
    EXPECT_TRUE(is_non_claim_marker_section_heading(line)) << line;
  // A sentence that begins with Sources is body text, and a list entry is not a heading.
  for (const char* line : {"## Findings", "Sources say so [S1].", "- [S1] web a"})
    EXPECT_FALSE(is_non_claim_marker_section_heading(line)) << line;
}

TEST(CitationContract, LabelTokensAndGroups) {
  ModelAliasMap aliases;
  // A label in seen was listed by the model; it has a target only if it led to one card. Here 2
  // and X are seen but have no target, so they are dropped from the text without being counted as
  // removed.
  aliases.seen = {"1", "2", "A1", "B2", "REF-A", "X"};
  aliases.targets = {{"1", "S4"}, {"A1", "S5"}, {"B2", "S6"}, {"REF-A", "S2"}};
  const std::set<std::string> allowed = {"S1", "S2", "S3", "S4", "S5", "S6"};
  struct Case {
    const char* body;
    const char* expected;
    std::size_t removed;
  };
  // In [S1/4/9] the bare numbers continue the S series instead of going through the aliases: 4
  // becomes S4, while 9 becomes S9, which is not allowed and counts as one removal. By contrast
  // [1, S4, 1] maps 1 to S4 and merges the repeats. Labels are matched in upper case, so ref-a
  // finds REF-A. Brackets with unseen text and Markdown links stay as written.
  for (const Case& c : std::vector<Case>{
           {"a [1] b", "a [S4] b", 0},
           {"a [A1/B2] b", "a [S5,S6] b", 0},
           {"a [S1/2/3] b", "a [S1,S2,S3] b", 0},
           {"a [S1/4/9] b", "a [S1,S4] b", 1},
           {"a [1, S4, 1] b", "a [S4] b", 0},
           {"a [ref-a ,, 2] b", "a [S2] b", 0},
           {"a [X] b", "a b", 0},
           {"a ([X]) b", "a b", 0},
           {"a [X]。", "a。", 0},
           {"a [ ] [,] [Ref A] [y] b", "a [ ] [,] [Ref A] [y] b", 0},
           {"see [1](https://x.example) and [1]", "see [1](https://x.example) and [S4]", 0},
       }) {
    const RewrittenLabels result = rewrite_model_source_labels(c.body, aliases, allowed);
    EXPECT_EQ(result.text, c.expected) << c.body;
    EXPECT_EQ(result.removed, c.removed) << c.body;
  }
  // With no aliases the text comes back untouched, double spaces included, so tidying of spaces is
  // tied to an actual rewrite.
  EXPECT_EQ(rewrite_model_source_labels("keeps  [1]  as is", ModelAliasMap{}, allowed).text, "keeps  [1]  as is");
}

TEST(CitationContract, AliasMapTiesAndConflicts) {
  // Two cards share a title so that a title alone cannot decide between them. The id of the third
  // is not of the S-number form, so no label can be mapped to it.
  const std::vector<EvidenceCard> cards = {contract_web("S1", "https://a.example/x", "Same"),
                                           contract_web("S2", "https://b.example/y", "Same"),
                                           contract_web("bad", "https://c.example/z", "Other")};
  const ModelAliasMap aliases = build_model_alias_map(
      {"- [1] web page, \"Same\"",               // a tie between S1 and S2: no target
       "- [S3] web page, \"Same\"",              // a tie, but the label is a marker
       "- [2] web page, https://c.example/z",    // only a card without a marker matches
       "- [B] web x, https://a.example/x", "- [B] web x, https://a.example/x",  // the same target twice
       "- [C] web x, https://a.example/x", "- [C] web x, https://b.example/y",  // two targets
       "- [C] web x, https://a.example/x",       // never mapped again
       "not a list line"},
      cards);
  // Every listed label is recorded here, even those that end up without a target; the rewrite
  // needs this to tell a dead label from ordinary bracketed text.
  EXPECT_EQ(aliases.seen, (std::set<std::string>{"1", "2", "B", "C", "S3"}));
  // B may repeat because both lines name the same card. C is erased once its second line
  // disagrees, and its third line does not bring it back.
  EXPECT_EQ(aliases.targets, (std::map<std::string, std::string>{{"B", "S1"}, {"S3", "S3"}}));
  EXPECT_EQ(aliases.conflicting, (std::set<std::string>{"C"}));
}

// One row of the table below, filled by position, so the order of the fields matters. The defaults
// at the end describe a plain English answer in balanced mode with no tool output, and a row
// spells out only as many fields as it needs.
struct ContractCase {
  const char* name;
  std::string text;
  std::vector<EvidenceCard> cards;
  std::string expected_text;
  std::vector<std::string> expected_cards;
  std::vector<std::string> expected_warnings;
  std::string evidence_mode = "balanced";
  SignalLevel risk = SignalLevel::low;
  bool mixed = false;
  std::string language = "en";
  std::vector<std::string> tool_lines = {};
  std::size_t output_paths = 0;
};

// The block line the system writes for a card, as the sources block gives it.
std::string line_of(const std::string& marker, const EvidenceCard& card, const std::string& label) {
  // The label is passed separately because a patent line shows the patent number where other lines
  // show the source id.
  return "- [" + marker + "] " + card.source_type + " " + label + ", \"" + card.source_title + "\", " +
         card.url_or_path + ", locator: " + card.locator + ", retrieved_at: " + card.retrieved_at + "\n";
}

std::string web_line(const std::string& marker, const EvidenceCard& card) {
  return line_of(marker, card, card.source_id);
}

// Notices have neither an address nor a retrieval time, so they need a format of their own with a
// summary in place of both.
std::string notice_line(const std::string& marker, const std::string& title, const std::string& summary) {
  return "- [" + marker + "] notice citation_warning, \"" + title + "\", summary: " + summary +
         ", locator: citation_warning\n";
}

// Stands between the answer and the sources block. Whole texts are compared, so each blank line
// here counts.
const std::string rule = "\n\n---\n\n";
const std::string en_heading = "## Sources\n\n";
const std::string missing_en =
    "Some conclusions are not bound to verifiable `[S#]` source markers; review them against the source list.";
const std::string invalid_en =
    "Some inline source markers could not be validated against captured evidence and were removed; review affected "
    "conclusions against the remaining source list.";

TEST(CitationContract, EdgeCasesThroughTheWholeContract) {
  const EvidenceCard& alpha = three_web[0];
  const EvidenceCard& beta = three_web[1];
  const EvidenceCard& gamma = three_web[2];
  const EvidenceCard patent = contract_patent("S4", "CN123456789A");
  const std::vector<EvidenceCard> four = {alpha, beta, gamma, patent};
  // Two passages of the same document. An answer resting on a single local document is allowed to
  // go without markers, and the rows on strict and mixed evidence show what takes that away.
  const std::vector<EvidenceCard> one_document = {contract_local("S1", "p1"), contract_local("S2", "p2")};
  const std::string document_block = en_heading + web_line("S1", one_document[0]) + web_line("S2", one_document[1]);
  const std::string plan = "## Plan\n\nThe plan has three phases.";

  // One character below the 900 at which a plain text counts as long. It holds a marker and a list
  // of its own, which would both be processed if the contract applied.
  const std::string short_with_list =
      padded("Plain note [S1]\n\nSources:\n- [1] web Alpha, https://a.example/x\n\nand ", 899);
  // The model's own numbering differs from the card ids: its 1 is the patent S4 and its 3 is S3.
  // It does not list a 2, which matters for the group [1, 2] in the body.
  const std::string list_appendix =
      "\n\n## Sources\n- [1] patent CN123456789A, \"Tandem cell\"\n- [3] web Gamma, https://c.example/z";
  // Each bracket takes a different path: a single label, a group with a label that is not listed,
  // a slash range, a spelled-out marker range, plain bracketed text and a link.
  const std::string labelled =
      "## Findings\n\nCells work [1]. Both agree [1, 2]. Range [1/3], span [S1/2/3]. See [note] and "
      "[the page](https://a.example/x).";
  // Since 2 was never listed, [1, 2] may be ordinary text and is left whole, although 1 alone
  // would map to S4.
  const std::string rewritten =
      "## Findings\n\nCells work [S4]. Both agree [1, 2]. Range [S4,S3], span [S1,S2,S3]. See [note] and "
      "[the page](https://a.example/x).";
  // Once 2 is listed but matches no card, it is known to be a dead label, so the group shrinks to
  // [S4].
  const std::string rewritten_with_2 =
      "## Findings\n\nCells work [S4]. Both agree [S4]. Range [S4,S3], span [S1,S2,S3]. See [note] and "
      "[the page](https://a.example/x).";
  // A patent card beside web cards mixes the evidence, so the block has lanes.
  const std::string labelled_block = en_heading + "### Patent / Paper Evidence\n" +
                                     line_of("S4", patent, "CN123456789A") + "\n### Public Web Evidence\n" +
                                     web_line("S3", gamma) + web_line("S1", alpha) + web_line("S2", beta);

  // Cards come in order of first citation, then the uncited ones: S4, S3, S1, S2 for the labelled
  // answer, with the same order kept inside each lane. A notice is put last and takes the lowest
  // free number, so it is S4 after three cards but S1 where S2 is the only card. The strict, risk
  // and mixed kinds show up only beside a missing or invalid marker warning; the labelled answer
  // mixes lanes and still expects none.
  const std::vector<ContractCase> cases = {
      {"899 characters pass untouched, their list included", short_with_list, {alpha}, short_with_list, {}, {}},
      {"900 characters go through", padded("Plain note [S1] ", 900), {alpha},
       padded("Plain note [S1] ", 900) + rule + en_heading + web_line("S1", alpha), {"S1"}, {}},
      {"one line with 报告", "本次报告见下。", {alpha},
       "本次报告见下。" + rule + "## 来源\n\n" + web_line("S1", alpha) +
           notice_line("S2", "来源校验提示", "部分结论未绑定到可校验的 `[S#]` 来源标记，请按来源列表复核。"),
       {"S1", "S2"}, {"missing_source_markers"}, "balanced", SignalLevel::low, false, "cn"},
      {"an invalid marker alone, its notice after S1 to S3", "## Findings\n\nAlpha holds [S1] and beta [S7].",
       three_web,
       "## Findings\n\nAlpha holds [S1] and beta ." + rule + en_heading + web_line("S1", alpha) +
           web_line("S2", beta) + web_line("S3", gamma) + notice_line("S4", "Source verification notice", invalid_en),
       {"S1", "S2", "S3", "S4"}, {"invalid_source_markers"}},
      {"one local document needs no marker", plan, one_document, plan + rule + document_block, {"S1", "S2"}, {}},
      {"STRICT takes the exemption away", plan, one_document,
       plan + rule + document_block + notice_line("S3", "Source verification notice", missing_en),
       {"S1", "S2", "S3"}, {"missing_source_markers", "strict_mode_requires_markers"}, "STRICT"},
      {"' strict' is not strict", plan, one_document, plan + rule + document_block, {"S1", "S2"}, {}, " strict"},
      {"mixed evidence takes the exemption away", plan, one_document,
       plan + rule + document_block + notice_line("S3", "Source verification notice", missing_en),
       {"S1", "S2", "S3"}, {"missing_source_markers", "mixed_evidence_lane", "mixed_evidence_cross_lane"},
       "balanced", SignalLevel::low, true},
      {"strict, high risk and mixed, in order", plan, {alpha},
       plan + rule + en_heading + web_line("S1", alpha) + notice_line("S2", "Source verification notice", missing_en),
       {"S1", "S2"},
       {"missing_source_markers", "strict_mode_requires_markers", "high_verification_risk", "mixed_evidence_lane",
        "mixed_evidence_cross_lane"},
       "strict", SignalLevel::high, true},
      {"medium risk adds nothing; two lanes mix the evidence", plan, {alpha, contract_patent("S2", "CN123456789A")},
       plan + rule + en_heading + "### Patent / Paper Evidence\n" +
           line_of("S2", contract_patent("S2", "CN123456789A"), "CN123456789A") + "\n### Public Web Evidence\n" +
           web_line("S1", alpha) + notice_line("S3", "Source verification notice", missing_en),
       {"S1", "S2", "S3"}, {"missing_source_markers", "mixed_evidence_lane", "mixed_evidence_cross_lane"},
       "balanced", SignalLevel::medium},
      {"model labels become markers", labelled + list_appendix, four, rewritten + rule + labelled_block,
       {"S4", "S3", "S1", "S2"}, {}},
      {"a listed label that matches no card is dropped from a group",
       labelled + list_appendix + "\n- [2] web Elsewhere, https://z.example/q", four,
       rewritten_with_2 + rule + labelled_block, {"S4", "S3", "S1", "S2"}, {}},
      {"a spelled-out marker that names no card is removed and reported",
       "## Findings\n\nSpan [S1/5].\n\n## Sources\n- [1] web Alpha, https://a.example/x", three_web,
       "## Findings\n\nSpan [S1]." + rule + en_heading + web_line("S1", alpha) + web_line("S2", beta) +
           web_line("S3", gamma) + notice_line("S4", "Source verification notice", invalid_en),
       {"S1", "S2", "S3", "S4"}, {"invalid_source_markers"}},
      {"conflicting labels", 
       "## Findings\n\nFirst [A]. Second [S3]. 第一 [A]。\n\n## Sources\n- [A] web Alpha, https://a.example/x\n"
       "- [A] web Beta, https://b.example/y\n- [S3] web Alpha, https://a.example/x\n- [S3] web Beta, https://b.example/y",
       three_web,
       "## Findings\n\nFirst . Second [S3]. 第一。" + rule + en_heading + web_line("S3", gamma) +
           web_line("S1", alpha) + web_line("S2", beta),
       {"S3", "S1", "S2"}, {}},
      {"a search-metrics notice is no cited claim", "## 结论\n\n本轮分析使用检索统计 [S1]\n\n正文没有标记。", {alpha},
       "## 结论\n\n本轮分析使用检索统计 [S1]\n\n正文没有标记。" + rule + "## 来源\n\n" + web_line("S1", alpha) +
           notice_line("S2", "来源校验提示", "部分结论未绑定到可校验的 `[S#]` 来源标记，请按来源列表复核。"),
       {"S1", "S2"}, {"missing_source_markers"}, "balanced", SignalLevel::low, false, "zh"},
      {"a verification section is taken out with its table",
       "## Findings\n\nPlain claim.\n\nVerification:\n| x | [S2] |\n\nLater [S1].", three_web,
       "## Findings\n\nPlain claim." + rule + en_heading + web_line("S1", alpha) + web_line("S2", beta) +
           web_line("S3", gamma) + notice_line("S4", "Source verification notice", missing_en),
       {"S1", "S2", "S3", "S4"}, {"missing_source_markers"}},
      {"a data-source section's rows are no claims; the paragraph after it is",
       "## Findings\n\nPlain claim.\n\nData sources:\n| x | [S2] |\n  1. [S3] also\n\nLater [S1].", three_web,
       "## Findings\n\nPlain claim.\n\nData sources:\n| x | [S2] |\n 1. [S3] also\n\nLater [S1]." + rule + en_heading +
           web_line("S2", beta) + web_line("S3", gamma) + web_line("S1", alpha),
       {"S2", "S3", "S1"}, {}},
      {"the same without the paragraph lacks markers",
       "## Findings\n\nPlain claim.\n\nData sources:\n| x | [S2] |", {beta},
       "## Findings\n\nPlain claim.\n\nData sources:\n| x | [S2] |" + rule + en_heading + web_line("S2", beta) +
           notice_line("S1", "Source verification notice", missing_en),
       {"S2", "S1"}, {"missing_source_markers"}},
      {"an empty block gets no rule line", "## Findings\n\nNothing found.", {}, "## Findings\n\nNothing found.", {}, {},
       "balanced", SignalLevel::low, false, "en", {"tool provenance: files call 2"}, 0},
      {"outputs without lineage", "## Findings\n\nNothing found.", {},
       "## Findings\n\nNothing found." + rule + en_heading + "- [S1] Tool run summary: tool=files status=ok\n" +
           notice_line("S2", "Source verification notice",
                       "Source verification notice: some artifacts only have output paths and no verifiable upstream "
                       "source record; review the generating script or input artifact before relying on the data "
                       "boundary."),
       {"S2"}, {"untraced_artifact_output"}, "balanced", SignalLevel::low, false, "en", {"tool=files status=ok"}, 1},
      {"an answer that is only a sources list, one line unreadable",
       "## Sources\n- [S1] web Alpha, https://a.example/x\n- an unlabelled line", {alpha},
       rule + en_heading + web_line("S1", alpha) + notice_line("S2", "Source verification notice", missing_en),
       {"S1", "S2"}, {"missing_source_markers"}},
      {"no card and no tool line build no block", "## Findings\n\nNothing [S2] found.", {},
       "## Findings\n\nNothing found.", {}, {}},
  };
  for (const ContractCase& c : cases) {
    // The tool lines and the count of output paths come before the cards. A tool line that gives a
    // run summary gets a number of its own in the block but no card, which is why the row on
    // outputs without lineage expects only S2.
    const CitationContractResult result = enforce_citation_contract_with_provenance_and_verification_risk(
        c.text, c.tool_lines, c.output_paths, c.cards, c.evidence_mode, c.risk, c.mixed, c.language);
    // The three checks do not stop each other, so one run shows whether text, cards and warnings
    // went wrong together.
    EXPECT_EQ(result.text, c.expected_text) << c.name;
    EXPECT_EQ(ids_of(result), c.expected_cards) << c.name;
    EXPECT_EQ(kinds_of(result), c.expected_warnings) << c.name;
  }
}

TEST(CitationContract, NoticeCardCarriesTheWholeSummary) {
  // S9 names no card, which forces a notice, and ja-JP shows that its title and summary follow the
  // language of the reply.
  const CitationContractResult result = enforce_citation_contract_with_provenance_and_verification_risk(
      "## Findings\n\nAlpha [S9].", {}, 0, {three_web[0]}, "balanced", SignalLevel::low, false, "ja-JP");
  // Must be an ASSERT, because the notice is read from index 1 right after it.
  ASSERT_EQ(ids_of(result), (std::vector<std::string>{"S1", "S2"}));
  const EvidenceCard& notice = result.source_cards[1];
  const std::string summary =
      "一部のインラインソースマーカーは取得済み証拠と照合できず削除されました。残ったソース一覧で関連する結論を確認してください。";
  // The warning, the claim of the card and the line in the text all carry one and the same
  // summary, so a change of wording has to reach all three.
  EXPECT_EQ(result.warnings, (std::vector<CitationWarning>{{"invalid_source_markers", summary}}));
  EXPECT_EQ(notice.claim, summary);
  EXPECT_EQ(notice.source_type, "notice");
  EXPECT_EQ(notice.source_id, "citation_warning");
  EXPECT_EQ(notice.source_title, "ソース確認メモ");
  EXPECT_EQ(notice.url_or_path, "");
  EXPECT_EQ(notice.locator, "citation_warning");
  // The hash covers the summary alone, without title or number, so it stays the same when the
  // notice gets another number.
  EXPECT_EQ(notice.snippet_hash, "sha256:" + stable_sha256_hex(summary));
  EXPECT_EQ(notice.evidence_kind, "citation_warning");
  EXPECT_EQ(notice.confidence, 1.0F);
  // The time is not known beforehand, so the test asks only that it is set. The notice line leaves
  // it out, which keeps whole texts comparable.
  EXPECT_FALSE(notice.retrieved_at.empty());
  // A notice is not evidence: the fields that would tie it to a patent, an address or an artifact
  // stay empty.
  EXPECT_FALSE(notice.patent_number || notice.canonical_url || notice.citation_support || notice.artifact_ref);
  // Also proves that the notice is the very last line and ends in a single newline.
  EXPECT_TRUE(result.text.ends_with("- [S2] notice citation_warning, \"ソース確認メモ\", summary: " + summary +
                                    ", locator: citation_warning\n"));
}

TEST(CitationContract, GoldenAnswersWithModelAppendices) {
  // Only the title becomes Japanese; the source id stays doc:plan, so a line in the block can mix
  // both scripts.
  EvidenceCard plan = contract_local("S1", "p1");
  plan.source_title = "計画書";
  const EvidenceCard budget = contract_web("S2", "https://b.example/y", "Budget note");
  // The patent is third here and gets S3, unlike in the table above, where it is S4.
  const std::vector<EvidenceCard> web_and_patent = {three_web[0], three_web[1], contract_patent("S3", "CN123456789A")};
  struct Golden {
    const char* name;
    std::vector<EvidenceCard> cards;
    std::string language;
    SignalLevel risk;
    std::vector<std::string> expected_cards;
    std::vector<std::string> expected_warnings;
  };
  // The name picks the pair of files and the language is passed separately, so the zh files run
  // with the code cn. That answer draws on two lanes and still expects no warning, since its
  // markers hold up. In the other two a marker problem comes first and brings the further kinds
  // with it.
  const std::vector<Golden> goldens = {
      {"en", web_and_patent, "en", SignalLevel::low, {"S1", "S3", "S2", "S4"},
       {"invalid_source_markers", "mixed_evidence_lane", "mixed_evidence_cross_lane"}},
      {"zh", web_and_patent, "cn", SignalLevel::low, {"S1", "S3", "S2"}, {}},
      {"ja", {plan, budget}, "ja", SignalLevel::high, {"S1", "S2", "S3"},
       {"missing_source_markers", "high_verification_risk", "mixed_evidence_lane", "mixed_evidence_cross_lane"}},
  };
  for (const Golden& g : goldens) {
    // The answer and the expected text are a pair of files that differ only in their ending. When
    // the wording of a notice or the form of a block line changes, the expected files have to
    // change along with the strings above.
    const std::string answer = golden(std::string("citation_contract_") + g.name + "_answer.md");
    const CitationContractResult result = enforce_citation_contract_with_provenance_and_verification_risk(
        answer, {}, 0, g.cards, "balanced", g.risk, false, g.language);
    EXPECT_EQ(result.text, golden(std::string("citation_contract_") + g.name + "_expected.md")) << g.name;
    EXPECT_EQ(ids_of(result), g.expected_cards) << g.name;
    EXPECT_EQ(kinds_of(result), g.expected_warnings) << g.name;
  }
}

}  // namespace
}  // namespace ostrel::evidence
