/*
 * Assembles the closing sources block in passes that share one SourceListingState. Markers cited
 * in the body are reserved first, then cited cards are listed under them, then further cards
 * chosen by the balanced selection. Tool summary lines are used only when the caller reports no
 * visible card. The shared key set keeps a source from being listed twice, and the shared marker
 * set keeps new markers off those already taken. The order of the passes matters, since cited
 * cards must claim their markers and keys before the others.
 */
#include "evidence/auto_sources_block.hpp"

#include <array>
#include <map>

#include "evidence/anchor_selection.hpp"
#include "evidence/card_predicates.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/model_sources_appendix.hpp"
#include "evidence/provenance_lineage.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t max_cited_markers = 120;
constexpr std::size_t max_further_cards = 20;
constexpr std::size_t max_tool_lines = 10;

struct BlockTexts {
  AppendixLanguage language;
  std::string_view heading;
  std::string_view patent_paper;
  std::string_view public_web;
  std::string_view local_internal;
  std::string_view other;
  std::string_view tool_line_label;
  std::string_view no_sources;
  std::string_view derived_lineage;
};

// Rows are found by their language field, but texts_of falls back to index 1, so English has to
// stay second.
constexpr std::array<BlockTexts, 3> block_texts = {{
    {AppendixLanguage::Chinese, "来源", "专利 / 论文证据", "公开网页证据", "本地 / 内部文档证据", "其他证据",
     "工具运行摘要", "本轮未捕获到可核验来源。",
     "派生产物来源说明：该 artifact 已记录上游数据/来源 artifact；可信边界继承上游数据范围。"},
    {AppendixLanguage::English, "Sources", "Patent / Paper Evidence", "Public Web Evidence",
     "Local / Internal Document Evidence", "Other Evidence", "Tool run summary",
     "No verifiable sources were captured in this run.",
     "Derived artifact provenance note: this artifact records upstream data/source artifacts; its trust boundary "
     "inherits the upstream data scope."},
    {AppendixLanguage::Japanese, "参照元", "特許 / 論文の証拠", "公開 Web の証拠", "ローカル / 内部文書の証拠",
     "その他の証拠", "ツール実行要約", "この実行では検証可能なソースを取得できませんでした。",
     "派生成果物のソースメモ: この artifact には上流データ/ソース artifact の来歴が記録されています。信頼境界は上流データ範囲を継承します。"},
}};

const BlockTexts& texts_of(AppendixLanguage language) {
  for (const BlockTexts& texts : block_texts)
    if (texts.language == language) return texts;
  return block_texts[1];
}

std::string_view lane_heading(const BlockTexts& texts, EvidenceLane lane) {
  switch (lane) {
    case EvidenceLane::PatentPaper: return texts.patent_paper;
    case EvidenceLane::PublicWeb: return texts.public_web;
    case EvidenceLane::LocalInternal: return texts.local_internal;
    case EvidenceLane::Other: break;
  }
  return texts.other;
}

// Patents are labelled by number: the stored number if it normalizes, else one derived from the
// card, else the source id as for other types.
std::string card_label(const EvidenceCard& card) {
  if (!infra::equals_ignore_ascii_case(card.source_type, "patent")) return card.source_id;
  if (card.patent_number)
    if (auto number = normalize_patent_number(*card.patent_number)) return *number;
  if (auto number = patent_number_from_card(card)) return *number;
  return card.source_id;
}

std::string join_lines(const std::vector<const SourceBlockEntry*>& entries) {
  std::string out;
  for (const SourceBlockEntry* entry : entries) {
    if (!out.empty()) out += '\n';
    out += entry->line;
  }
  return out;
}

// Splits the lines under lane headings only if the evidence is mixed and at least two lanes are
// filled, not counting Other. Patent and web lines get headings; patent and Other lines stay one
// flat list. The pointers refer into `entries`, which must not change meanwhile.
std::string block_body(const std::vector<SourceBlockEntry>& entries, bool mixed_evidence, const BlockTexts& texts) {
  constexpr std::array<EvidenceLane, 4> lanes = {EvidenceLane::PatentPaper, EvidenceLane::PublicWeb,
                                                 EvidenceLane::LocalInternal, EvidenceLane::Other};
  std::array<std::vector<const SourceBlockEntry*>, 4> by_lane;
  std::vector<const SourceBlockEntry*> all;
  for (const SourceBlockEntry& entry : entries) {
    all.push_back(&entry);
    for (std::size_t i = 0; i < lanes.size(); ++i)
      if (entry.lane == lanes[i]) by_lane[i].push_back(&entry);
  }
  const int evidence_lanes = !by_lane[0].empty() + !by_lane[1].empty() + !by_lane[2].empty();
  if (!mixed_evidence || evidence_lanes < 2) return join_lines(all);
  std::string body;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (by_lane[i].empty()) continue;
    if (!body.empty()) body += "\n\n";
    body += "### " + std::string(lane_heading(texts, lanes[i])) + "\n" + join_lines(by_lane[i]);
  }
  return body;
}

}  // namespace

void list_auto_source_card(SourceListingState& state, const EvidenceCard& card,
                           const std::optional<std::string>& marker) {
  // The key is claimed before a marker is chosen, so a repeated source uses up no marker and
  // leaves no gap.
  if (!state.listed_keys.insert(request_scoped_source_identity_key(card)).second) return;
  std::string chosen;
  // A cited marker was reserved during the body scan, so it is used without another insert. The
  // card's own id has to win an insert: if two further cards both normalize to S2, the first takes
  // it and the second gets the next unused marker.
  if (marker) {
    chosen = *marker;
  } else if (auto own = normalize_source_marker_id(card.id); own && state.used_markers.insert(*own).second) {
    chosen = std::move(*own);
  } else {
    chosen = next_unused_source_marker_id(state.used_markers, state.counter);
  }
  std::string line = "- [" + chosen + "] " + card.source_type + " " + infra::truncate_chars(card_label(card), 48) +
                     ", \"" + infra::truncate_chars(card.source_title, 120) + "\", " +
                     infra::truncate_chars(card.url_or_path, 180) + ", locator: " +
                     infra::truncate_chars(card.locator, 90) + ", retrieved_at: " + card.retrieved_at;
  state.entries.push_back({std::move(line), evidence_lane_from_card(card)});
  // The copy takes the line's marker as its id, so listed cards and printed lines agree even when
  // the marker is new; the caller's card is untouched.
  EvidenceCard listed = card;
  listed.id = std::move(chosen);
  state.listed_cards.push_back(std::move(listed));
}

AutoSourcesBlockResult build_auto_sources_block_result_with_provenance(
    std::string_view body, const std::vector<EvidenceCard>& visible_cards, bool has_visible_card,
    const std::vector<std::string>& tool_summary_lines, std::size_t output_path_count, bool mixed_evidence,
    AppendixLanguage language) {
  const BlockTexts& texts = texts_of(language);
  SourceListingState state;

  std::vector<std::string> cited;
  const std::vector<std::string> in_text = source_marker_ids_in_text(body);
  // Every marker read here is reserved, even one with no matching card, so that a generated marker
  // cannot take its meaning in the text. `cited` keeps each once, in the order they were found.
  for (std::size_t i = 0; i < in_text.size() && i < max_cited_markers; ++i)
    if (auto marker = normalize_source_marker_id(in_text[i]); marker && state.used_markers.insert(*marker).second)
      cited.push_back(std::move(*marker));

  bool lineage = false;
  AutoSourcesBlockResult result;
  // Lineage is looked for only when outputs exist without any visible card. All summary lines are
  // searched, not just the ten that may be listed.
  if (!has_visible_card && output_path_count > 0) {
    for (const std::string& line : tool_summary_lines)
      if (provenance_line_has_derived_artifact_lineage(line)) lineage = true;
    result.untraced_outputs = !lineage;
  }

  std::map<std::string, const EvidenceCard*> by_marker;
  // If several cards normalize to the same marker, try_emplace keeps the first, and the later ones
  // can still be listed as further cards.
  for (const EvidenceCard& card : visible_cards)
    if (auto marker = normalize_source_marker_id(card.id)) by_marker.try_emplace(std::move(*marker), &card);
  if (!by_marker.empty())
    for (const std::string& marker : cited)
      if (auto found = by_marker.find(marker); found != by_marker.end()) list_auto_source_card(state, *found->second, marker);

  std::vector<const EvidenceCard*> candidates;
  for (const EvidenceCard& card : visible_cards) candidates.push_back(&card);
  // The cited markers are passed as exclusions; a source that is chosen again anyway is stopped by
  // its key in list_auto_source_card.
  const ChosenAnchorIds excluded(cited.begin(), cited.end());
  for (const EvidenceCard* card : select_balanced_visible_cards(candidates, excluded, max_further_cards))
    list_auto_source_card(state, *card, std::nullopt);

  bool tool_provenance = false;
  if (!has_visible_card)
    for (std::size_t i = 0; i < tool_summary_lines.size() && i < max_tool_lines; ++i) {
      const std::string_view line = infra::trim_whitespace(tool_summary_lines[i]);
      if (line.empty()) continue;
      // Such a line is not printed, but it is remembered because it suppresses the "no sources"
      // message at the end.
      if (model_source_raw_is_tool_provenance(line)) {
        tool_provenance = true;
        continue;
      }
      if (lineage && provenance_line_has_derived_artifact_lineage(line)) continue;
      // The prefix keeps tool texts apart from card keys in the shared set; identical lines appear
      // once.
      if (!state.listed_keys.insert("tool_line:" + std::string(line)).second) continue;
      const std::string marker = next_unused_source_marker_id(state.used_markers, state.counter);
      state.entries.push_back({"- [" + marker + "] " + std::string(texts.tool_line_label) + ": " +
                                   infra::truncate_chars(line, 220),
                               EvidenceLane::Other});
    }

  const std::string heading = "## " + std::string(texts.heading) + "\n\n";
  // The first case that holds decides the text. Untraced outputs with no entries give the heading
  // alone, while `untraced_outputs` tells the caller why. If only tool provenance lines were
  // found, and no case above applies, the block stays empty.
  if (!state.entries.empty()) {
    result.block_text = heading + block_body(state.entries, mixed_evidence, texts) + "\n";
    if (lineage) result.block_text += "\n" + std::string(texts.derived_lineage) + "\n";
  } else if (lineage) {
    result.block_text = heading + std::string(texts.derived_lineage) + "\n";
  } else if (result.untraced_outputs) {
    result.block_text = heading;
  } else if (!tool_provenance) {
    result.block_text = heading + "- " + std::string(texts.no_sources) + "\n";
  }
  // Moved out last, because block_body above still reads the entries.
  result.entries = std::move(state.entries);
  result.listed_cards = std::move(state.listed_cards);
  return result;
}

}  // namespace ostrel::evidence
