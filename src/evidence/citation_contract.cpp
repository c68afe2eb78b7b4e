/*
 * Checks the source markers of an answer against the request's cards, cleans the text, collects
 * warnings and, where needed, appends a sources block. The enforcing function first reduces the
 * cards to the visible ones, from which the allowed markers, the label aliases and the evidence
 * lanes are derived. The text then passes through marker filter, appendix stripping and label
 * rewriting in that order, and the remaining body is searched for markers and headings. The
 * warnings raised from this decide whether a block is built and whether a notice line and card
 * close it. The helpers keep no state between calls, apart from patterns and texts that do not
 * change.
 */
#include "evidence/citation_contract.hpp"

#include <array>
#include <optional>
#include <set>

#include "evidence/appendix_language.hpp"
#include "evidence/auto_sources_block.hpp"
#include "evidence/card_predicates.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/model_label_rewrite.hpp"
#include "evidence/model_sources_appendix.hpp"
#include "evidence/provenance_lineage.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Limits the notice line only; the notice card keeps the full summary as its claim.
constexpr std::size_t contract_notice_summary_chars = 220;

// The rows of the table below are filled by position. The messages all have the same type, so
// swapping two fields here without swapping them in each row still compiles and shows users the
// wrong message.
struct ContractTexts {
  AppendixLanguage language;
  std::string_view missing_markers;
  std::string_view invalid_markers;
  std::string_view strict_mode;
  std::string_view high_risk;
  std::string_view mixed_lane;
  std::string_view mixed_cross_lane;
  std::string_view notice_title;
};

constexpr std::array<ContractTexts, 3> contract_texts = {{
    {AppendixLanguage::Chinese, "部分结论未绑定到可校验的 `[S#]` 来源标记，请按来源列表复核。",
     "部分内联来源标记无法与已捕获证据对应，已被移除；请按剩余来源列表复核相关结论。",
     "当前证据模式为 `strict`；在最终确认前，需要补充明确的 `[S#]` 标记。",
     "当前核验风险较高：在明确补充 `[S#]` 标记前，事实性结论不能视为已核验。",
     "当前为混合证据回答：请将专利/论文、公开网页与本地/内部文档支持分开列示。",
     "跨证据类型综合的结论需要明确绑定 `[S#]` 标记，请按来源列表复核。", "来源校验提示"},
    {AppendixLanguage::English,
     "Some conclusions are not bound to verifiable `[S#]` source markers; review them against the source list.",
     "Some inline source markers could not be validated against captured evidence and were removed; review affected "
     "conclusions against the remaining source list.",
     "Evidence mode is `strict`; this draft needs explicit `[S#]` markers before final sign-off.",
     "High verification risk: explicit `[S#]` markers are required before factual claims can be treated as verified.",
     "Mixed evidence is active: keep patent/paper, public-web, and local/internal-document support in separate source "
     "lanes.",
     "Cross-lane synthesis needs explicit `[S#]` markers; review it against the source list.",
     "Source verification notice"},
    {AppendixLanguage::Japanese,
     "一部の結論が検証可能な `[S#]` ソースマーカーに結び付いていません。ソース一覧で確認してください。",
     "一部のインラインソースマーカーは取得済み証拠と照合できず削除されました。残ったソース一覧で関連する結論を確認して"
     "ください。",
     "現在の証拠モードは `strict` です。最終確定前に明示的な `[S#]` マーカーが必要です。",
     "検証リスクが高いため、明示的な `[S#]` マーカーが付くまでは事実主張を検証済みとして扱えません。",
     "混合証拠が有効です。特許/論文、公開 Web、ローカル/内部文書の根拠を分けて扱ってください。",
     "証拠レーンをまたぐ統合は明示的な `[S#]` マーカーに結び付け、ソース一覧で確認してください。", "ソース確認メモ"},
}};

const ContractTexts& contract_texts_of(AppendixLanguage language) {
  for (const ContractTexts& texts : contract_texts)
    if (texts.language == language) return texts;
  // Row 1 is the English one and serves a language without a row of its own. Reordering the table
  // would change that fallback.
  return contract_texts[1];
}

// Length alone suffices from 900 characters on, counted as UTF-8 characters rather than bytes.
// Below that, a single word or a "## " heading is enough, and the words match inside longer ones:
// "reported" counts as "report". The Chinese words are looked up in the original text because
// ASCII lowering does not affect them.
bool contract_is_long_form(std::string_view text) {
  if (infra::utf8_char_count(text) > 899) return true;
  const std::string lower = infra::ascii_lowercase(text);
  for (std::string_view word : {"## ", "recommendation", "validation", "tradeoff", "report"})
    if (lower.find(word) != std::string::npos) return true;
  for (std::string_view word : {"结论", "报告", "建议"})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

bool contract_is_strict(std::string_view evidence_mode) {
  return infra::equals_ignore_ascii_case(evidence_mode, "strict");
}

// How many of the lanes PatentPaper, PublicWeb and LocalInternal the items fall in.
template <class Range, class LaneOf>
int contract_evidence_lane_count(const Range& items, LaneOf lane_of) {
  // Each flag adds 0 or 1, so five web cards and one patent card give 2. Items in the lane Other
  // add nothing.
  bool patent = false, web = false, local = false;
  for (const auto& item : items) {
    const EvidenceLane lane = lane_of(item);
    patent = patent || lane == EvidenceLane::PatentPaper;
    web = web || lane == EvidenceLane::PublicWeb;
    local = local || lane == EvidenceLane::LocalInternal;
  }
  return patent + web + local;
}

// Decides whether a line still belongs to the section opened by a non-claim heading. Blank lines,
// indented lines, list items and table rows do; a plain paragraph at the left margin ends the
// section. The emptiness test must come first, since front() on an empty line is undefined.
bool contract_continues_non_claim_section(std::string_view line) {
  const std::string_view trimmed = infra::trim_whitespace(line);
  if (trimmed.empty() || line.front() == ' ' || line.front() == '\t') return true;
  if (trimmed.starts_with("- ") || trimmed.starts_with("* ") || trimmed.starts_with("+ ")) return true;
  return MARKDOWN_ORDERED_LIST_ITEM_RE().search(line) || trimmed.starts_with('|');
}

// Expects a line whose markers have been removed, so that a marker placed within the phrase does
// not hide it.
bool contract_is_search_metrics_notice(std::string_view unmarked) {
  return infra::ascii_lowercase(unmarked).find("this analysis uses search metrics") != std::string::npos ||
         unmarked.find("本轮分析使用检索统计") != std::string_view::npos ||
         unmarked.find("この分析では検索統計") != std::string_view::npos;
}

// Whether a claim line of the body, outside sources, verification,
// traceability and data-source sections, carries a marker.
bool contract_body_carries_markers(std::string_view body) {
  // Carries the section state from line to line. Take a sources heading, "- [S1] title", a blank
  // line and "The valve leaks [S2].": the list item is skipped as part of the section, the last
  // line ends the section and its marker gives true. Without that last line the result is false.
  bool in_non_claim_section = false;
  for (std::string_view line : infra::split_lines_without_cr(body)) {
    if (is_non_claim_marker_section_heading(line)) {
      in_non_claim_section = true;
      continue;
    }
    if (in_non_claim_section && contract_continues_non_claim_section(line)) continue;
    // The line that ends a section is itself a possible claim, so it goes on to the marker test
    // instead of being skipped.
    in_non_claim_section = false;
    const std::string unmarked = CITATION_MARKER_RE().replace_all(line, "");
    // Must precede the marker test: a marker on a notice about search statistics supports no claim
    // and may not count for the whole answer.
    if (contract_is_search_metrics_notice(infra::trim_whitespace(unmarked))) continue;
    if (CITATION_MARKER_RE().search(line)) return true;
  }
  return false;
}

std::string contract_trimmed_lower(std::string_view text) {
  return infra::ascii_lowercase(infra::trim_whitespace(text));
}

// A card qualifies in either of two ways: as a fetch record whose locator is "document", whatever
// its source type, or by source type alone.
bool contract_is_local_document(const EvidenceCard& card) {
  if (contract_trimmed_lower(card.evidence_kind.value_or("")) == "fetch_record" &&
      contract_trimmed_lower(card.locator) == "document")
    return true;
  const std::string type = contract_trimmed_lower(card.source_type);
  return type == "internal_doc" || type == "local_document";
}

std::optional<std::string_view> contract_document_identity(const EvidenceCard& card) {
  for (std::string_view value :
       {std::string_view(card.canonical_url.value_or("")), std::string_view(card.url_or_path),
        std::string_view(card.artifact_ref.value_or("")), std::string_view(card.artifact_locator.value_or("")),
        std::string_view(card.source_id)}) {
    const std::string_view trimmed = infra::trim_whitespace(value);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

// Every visible card is a local document and all name the same one.
bool contract_single_local_document(const std::vector<EvidenceCard>& visible) {
  // Without this test an empty list would pass the loop and count as a single document.
  if (visible.empty()) return false;
  std::optional<std::string_view> first;
  for (const EvidenceCard& card : visible) {
    if (!contract_is_local_document(card)) return false;
    const std::optional<std::string_view> identity = contract_document_identity(card);
    if (!identity) return false;
    if (!first) first = identity;
    if (*first != *identity) return false;
  }
  return true;
}

bool contract_has_sources_heading(std::string_view body) {
  for (std::string_view line : infra::split_lines_without_cr(body))
    if (SOURCES_SECTION_HEADING_RE().search(line)) return true;
  return false;
}

// The result points into the vector, so adding a warning afterwards can invalidate it.
const CitationWarning* contract_find_warning(const std::vector<CitationWarning>& warnings, std::string_view kind) {
  for (const CitationWarning& warning : warnings)
    if (warning.kind == kind) return &warning;
  return nullptr;
}

// Picks one message for the notice, by importance and not by the order in which warnings were
// raised. Untraced output comes first although it is added last. With "missing_source_markers" and
// "high_verification_risk" both present, only the missing-markers text is shown; the other stays
// in the returned warnings.
std::string contract_notice_summary(const std::vector<CitationWarning>& warnings, AppendixLanguage language) {
  // Both flags are off here, while the warning of this kind is built with the actual mixed and
  // cross-lane values, so the two texts may differ.
  if (contract_find_warning(warnings, "untraced_artifact_output"))
    return localized_source_integrity_note(language, false, false);
  const ContractTexts& texts = contract_texts_of(language);
  if (contract_find_warning(warnings, "invalid_source_markers")) return std::string(texts.invalid_markers);
  if (contract_find_warning(warnings, "missing_source_markers")) return std::string(texts.missing_markers);
  if (contract_find_warning(warnings, "strict_mode_requires_markers")) return std::string(texts.strict_mode);
  for (const CitationWarning& warning : warnings) {
    const std::string_view trimmed = infra::trim_whitespace(warning.message);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// Appends the notice line to the block and its card to the listed cards.
void contract_append_notice(AutoSourcesBlockResult& block, const std::string& summary, AppendixLanguage language) {
  std::set<std::string> used;
  // The notice needs a marker of its own, so those already in the block are collected first; a
  // repeated one would make two lines share an id.
  for (std::string& id : source_marker_ids_in_text(block.block_text)) used.insert(std::move(id));
  std::uint64_t counter = 1;
  const std::string marker = next_unused_source_marker_id(used, counter);
  const std::string_view title = contract_texts_of(language).notice_title;
  // Keeps the notice from being joined to the block's last line.
  if (!block.block_text.ends_with('\n')) block.block_text += '\n';
  block.block_text += "- [" + marker + "] notice citation_warning, \"" + std::string(title) +
                      "\", summary: " + infra::truncate_chars(summary, contract_notice_summary_chars) +
                      ", locator: citation_warning\n";
  // The id equals the marker of the line just written, which ties card and line together. Claim
  // and hash both use the uncut summary, so the hash cannot be checked against the shortened line.
  block.listed_cards.push_back(EvidenceCard{.id = marker,
                                            .claim = summary,
                                            .source_type = "notice",
                                            .source_id = "citation_warning",
                                            .source_title = std::string(title),
                                            .locator = "citation_warning",
                                            .snippet_hash = "sha256:" + stable_sha256_hex(summary),
                                            .retrieved_at = evidence_retrieved_at_now(),
                                            .confidence = 1.0F,
                                            .evidence_kind = "citation_warning"});
}

}  // namespace

const infra::Regex& MARKDOWN_ORDERED_LIST_ITEM_RE() {
  // White space is required after the '.' or ')', so "2. Seal" is a list item but "2.5 mm" is not.
  // In the section test above, such a line at the left margin therefore ends the section.
  static const infra::Regex pattern = infra::Regex::fixed(R"(^\s*\d{1,9}[.)]\s+)");
  return pattern;
}

bool is_non_claim_marker_section_heading(std::string_view line) {
  return SOURCES_SECTION_HEADING_RE().search(line) || VERIFICATION_SECTION_HEADING_RE().search(line) ||
         SEARCH_TRACEABILITY_SECTION_HEADING_RE().search(line) || DATA_SOURCE_SECTION_HEADING_RE().search(line);
}

CitationContractResult enforce_citation_contract_with_provenance_and_verification_risk(
    std::string_view text, const std::vector<std::string>& tool_summary_lines, std::size_t output_path_count,
    const std::vector<EvidenceCard>& cards, std::string_view evidence_mode,
    context_packs::SignalLevel verification_risk, bool mixed_evidence, std::string_view reply_language) {
  // Measured on the text as received, before markers and appendix sections are taken out, so the
  // cleaning cannot turn a long answer into a short one.
  const bool long_form = contract_is_long_form(text);
  const AppendixLanguage language = appendix_language(reply_language);
  const ContractTexts& texts = contract_texts_of(language);

  // Intermediate and metric cards are left out before anything else is derived. A marker that
  // names only such a card is therefore not allowed, and such cards do not make the evidence
  // mixed.
  std::vector<EvidenceCard> visible;
  for (const EvidenceCard& card : cards)
    if (!is_intermediate_source_detail(card.source_id, card.locator, card.claim) && !is_metric_source_card(card))
      visible.push_back(card);
  const bool has_visible = !visible.empty();
  const auto card_lane = [](const EvidenceCard& card) { return evidence_lane_from_card(card); };
  // The caller can declare the evidence mixed, but cannot rule it out: two lanes among the visible
  // cards are enough.
  const bool mixed = mixed_evidence || contract_evidence_lane_count(visible, card_lane) >= 2;

  std::set<std::string> allowed;
  // A card whose id does not normalise to a marker adds nothing to the allowed set, yet it stays
  // visible for the block and the lane count.
  for (const EvidenceCard& card : visible)
    if (auto marker = normalize_source_marker_id(card.id)) allowed.insert(std::move(*marker));
  FilteredSourceMarkers filtered = filter_source_markers_against_allowed_set(text, allowed);
  // This exit applies in strict and mixed mode as well. A short answer that lost a marker goes on,
  // so that the removal is reported.
  if (!long_form && filtered.removed == 0) return CitationContractResult{.text = std::move(filtered.text)};

  // Stripping has to come before the rewriting: the source lines it takes out of the text are what
  // the alias map is built from, together with the visible cards.
  StrippedAppendix stripped = strip_model_authored_appendix_sections(filtered.text);
  const ModelAliasMap aliases = build_model_alias_map(stripped.source_lines, visible);
  RewrittenLabels rewritten = rewrite_model_source_labels(stripped.body, aliases, allowed);
  std::string body = std::move(rewritten.text);
  // Markers dropped by the filter and labels dropped by the rewriting count alike: one of either
  // raises the warning about invalid markers when there are visible sources.
  const std::size_t removed = filtered.removed + rewritten.removed;

  const bool has_sources_heading = contract_has_sources_heading(body);
  const bool strict = contract_is_strict(evidence_mode);
  bool carries_markers = contract_body_carries_markers(body);
  // When all evidence is one local document, the source of a claim is not in doubt, so the body
  // passes without markers. Strict mode and mixed evidence withdraw this exception.
  if (!carries_markers && !strict && !mixed && contract_single_local_document(visible)) carries_markers = true;

  std::vector<CitationWarning> warnings;
  // The two warnings exclude each other, and a removed marker wins over missing ones. Without
  // visible sources neither is raised, as there would be nothing to cite.
  if (has_visible && removed > 0)
    warnings.push_back({"invalid_source_markers", std::string(texts.invalid_markers)});
  else if (has_visible && long_form && !carries_markers)
    warnings.push_back({"missing_source_markers", std::string(texts.missing_markers)});
  // Taken before the follow-up warnings are added; those only accompany a marker warning and do
  // not arise alone. A long mixed answer without markers, in strict mode and at high risk, gets
  // five: missing markers, strict mode, high risk and the two on mixed evidence.
  const bool marker_warning = !warnings.empty();
  if (marker_warning && strict) warnings.push_back({"strict_mode_requires_markers", std::string(texts.strict_mode)});
  if (marker_warning && verification_risk == context_packs::SignalLevel::high)
    warnings.push_back({"high_verification_risk", std::string(texts.high_risk)});
  if (marker_warning && mixed) {
    warnings.push_back({"mixed_evidence_lane", std::string(texts.mixed_lane)});
    warnings.push_back({"mixed_evidence_cross_lane", std::string(texts.mixed_cross_lane)});
  }

  // With visible sources, the block is left out only if no marker warning was raised, the body
  // still has a sources heading and the evidence is not mixed. Without them, it takes a long
  // answer with no such heading and at least one output path or tool summary line.
  const bool build_block =
      has_visible ? marker_warning || !has_sources_heading || mixed
                  : long_form && !has_sources_heading && (output_path_count > 0 || !tool_summary_lines.empty());
  if (!build_block) return CitationContractResult{.text = std::move(body), .warnings = std::move(warnings)};

  AutoSourcesBlockResult block = build_auto_sources_block_result_with_provenance(
      body, visible, has_visible, tool_summary_lines, output_path_count, mixed, language);
  // Known only once the block is built, so this warning cannot influence whether there is a block.
  // It must be added before the notice, whose summary puts it first.
  if (block.untraced_outputs) {
    const bool cross_lane =
        mixed && contract_evidence_lane_count(block.entries, [](const SourceBlockEntry& e) { return e.lane; }) >= 2;
    warnings.push_back({"untraced_artifact_output", localized_source_integrity_note(language, mixed, cross_lane)});
  }
  const bool block_has_text = !infra::is_all_whitespace(block.block_text);
  // The notice joins existing block text and does not create a block by itself. With a blank
  // block, the warnings still reach the caller through the result.
  if (!warnings.empty() && block_has_text)
    contract_append_notice(block, contract_notice_summary(warnings, language), language);

  // A block with nothing to list gets no rule line either, so the answer
  // never ends in a rule that introduces nothing.
  if (block_has_text) body += "\n\n---\n\n" + block.block_text;
  return CitationContractResult{
      .text = std::move(body), .source_cards = std::move(block.listed_cards), .warnings = std::move(warnings)};
}

}  // namespace ostrel::evidence
