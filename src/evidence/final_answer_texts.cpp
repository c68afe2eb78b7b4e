/*
 * Holds the text rules applied to an answer near the end of its processing, as separate functions
 * that share no state beyond the compiled patterns. Some read the text line by line to remove
 * search statistics or to recognise a scored report. Others pick a fixed message for the reply
 * language, with English as the fallback. The last ones decide which evidence cards count as
 * visible and which of them the answer cites.
 */
#include "evidence/final_answer_texts.hpp"

#include <map>
#include <set>

#include "evidence/card_predicates.hpp"
#include "evidence/model_appendix_source_cards.hpp"
#include "evidence/search_statistic_assertions.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Searched over the whole answer, so such a phrase in ordinary prose is enough to hold back the
// notice.
const infra::Regex& PROVENANCE_BOUNDARY_NOTICE_RE() {
  static const infra::Regex re =
      infra::Regex::fixed("(?i)(未捕获到可核验|未执行外部检索|no verifiable sources|no external search|検証可能なソース)");
  return re;
}

// The words carry no word boundaries, so they also match inside longer words. The signal is loose
// on its own and counts only together with a scoring word and table lines.
const infra::Regex& DECISION_RECOMMENDATION_SIGNAL_RE() {
  static const infra::Regex re = infra::Regex::fixed(
      "(?i)(推荐|优先|最优|最佳|排名|rank(?:ing|ed)?|recommend(?:ed|ation)?|best|optimal|preferred)");
  return re;
}

const infra::Regex& DECISION_SCORING_SIGNAL_RE() {
  static const infra::Regex re =
      infra::Regex::fixed("(?i)(评分|得分|总分|净得分|权重|加权|矩阵|score|scoring|weighted|weight|matrix|criteria)");
  return re;
}

bool has_text(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

enum class Lang { en, cn, ja };

// Chinese for "zh…"/"cn…", Japanese for "ja…" (trimmed, any case).
Lang heading_language(std::string_view code) {
  // Matching by prefix covers regional codes: " ZH-Hant " becomes "zh-hant" and selects Chinese.
  // An empty or unknown code selects English.
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(code));
  if (lowered.starts_with("zh") || lowered.starts_with("cn")) return Lang::cn;
  if (lowered.starts_with("ja")) return Lang::ja;
  return Lang::en;
}

bool has_sources_heading_line(std::string_view text) {
  for (std::string_view line : infra::split_lines_without_cr(text))
    if (SOURCES_SECTION_HEADING_RE().search(line)) return true;
  return false;
}

}  // namespace

// Works as a small state machine over the lines. in_trace is on while a statistics section is
// being dropped and goes off at the next heading that is not itself a statistics heading.
// in_sources, once on, stays on to the end of the text.
std::string filter_search_statistic_claims(std::string_view text) {
  std::string kept;
  bool first = true;
  const auto keep = [&](std::string_view line) {
    if (!first) kept += '\n';
    kept += line;
    first = false;
  };
  bool in_sources = false, in_trace = false;
  for (std::string_view line : infra::split_lines_without_cr(text)) {
    const std::string_view trimmed = infra::trim_whitespace(line);
    // Tested before everything else, so a sources heading also ends a statistics section being
    // dropped, and source entries are kept even when they read like search statistics.
    if (in_sources || SOURCES_SECTION_HEADING_RE().search(line)) {
      in_sources = true;
      keep(line);
      continue;
    }
    if (trimmed.empty()) {
      // Blank lines outside a dropped section are kept because they separate paragraphs, lists and
      // tables in Markdown.
      if (!in_trace) keep(line);
      continue;
    }
    const bool heading = trimmed.starts_with('#');
    if (heading) {
      const std::string lowered = infra::ascii_lowercase(trimmed);
      // Only ASCII letters were lower-cased, which leaves the Chinese phrases intact for
      // comparison. The phrase may stand anywhere in the heading, as in "## 3. Search Statistics
      // (web)".
      if (has_text(lowered, "search traceability") || has_text(lowered, "search statistics") ||
          has_text(lowered, "检索统计") || has_text(lowered, "检索追溯")) {
        in_trace = true;
        continue;
      }
    }
    // Heading levels are not compared: a "### Notes" line under "## Search statistics" ends the
    // dropped section and is kept, along with the text after it.
    if (in_trace && !heading) continue;
    in_trace = false;
    // Headings reach this test too, so a heading that itself states a search statistic is removed
    // while the text below it stays.
    if (!is_search_statistic_assertion_line(trimmed)) keep(line);
  }
  return std::string(infra::trim_whitespace(kept));
}

bool looks_like_scored_decision_report(std::string_view text) {
  if (!DECISION_RECOMMENDATION_SIGNAL_RE().search(text) || !DECISION_SCORING_SIGNAL_RE().search(text)) return false;
  std::size_t table_lines = 0;
  for (std::string_view line : infra::split_lines_without_cr(text)) {
    const std::string_view trimmed = infra::trim_whitespace(line);
    if (trimmed.starts_with('|') && trimmed.ends_with('|')) ++table_lines;
  }
  // Two lines are enough, so a header row and its separator already count as a table. Only lines
  // with a pipe at both ends are counted; "a | b" is not.
  return table_lines > 1;
}

std::string_view verification_heading(std::string_view reply_language) {
  switch (heading_language(reply_language)) {
    case Lang::cn: return "验证";
    case Lang::ja: return "検証";
    case Lang::en: break;
  }
  return "Verification";
}

std::string_view methodology_only_decision_notice(std::string_view reply_language) {
  switch (heading_language(reply_language)) {
    case Lang::cn:
      return "本轮未捕获到可核验外部来源；评分、排序和推荐基于方法论产物、结构化推理或工程估算，需通过检索、实测或文件证据进一步验证。";
    case Lang::ja:
      return "この実行では検証可能な外部ソースを取得できませんでした。スコア、ランキング、推奨は方法論の成果物、構造化推論、"
             "または工学的な推定に基づくため、検索、実測、またはソース文書で追加検証してください。";
    case Lang::en: break;
  }
  return "No verifiable external sources were captured in this run; scores, rankings, and recommendations are based on "
         "methodology outputs, structured reasoning, or engineering estimates and should be validated with search, "
         "tests, or source documents.";
}

std::string append_methodology_only_decision_notice(std::string_view text, bool has_captured_sources,
                                                    std::string_view reply_language) {
  // Any one of these conditions returns the text exactly as it came in, trailing whitespace
  // included. The captured-source flag comes first, which spares the pattern searches in the usual
  // sourced answer.
  if (has_captured_sources || has_sources_heading_line(text) || PROVENANCE_BOUNDARY_NOTICE_RE().search(text) ||
      !looks_like_scored_decision_report(text))
    return std::string(text);
  // Trailing whitespace is removed first so that exactly one blank line separates the answer from
  // the new heading.
  std::string out(infra::trim_whitespace_end(text));
  if (!out.empty()) out += "\n\n";
  out += "## ";
  out += verification_heading(reply_language);
  out += "\n\n- ";
  out += methodology_only_decision_notice(reply_language);
  out += "\n";
  return out;
}

std::string_view content_filter_reply(std::string_view reply_language) {
  if (reply_language == "cn") return "模型服务的内容过滤拦截了这次回答，没有可展示的内容。请调整表述后重试。";
  if (reply_language == "ja")
    return "モデルプロバイダーのコンテンツフィルターにより回答が停止されたため、表示できる内容がありません。表現を変えて再度お試しください。";
  return "The model provider's content filter stopped this answer, so there is nothing to show. Please rephrase your "
         "request and try again.";
}

std::string empty_answer_message(bool model_wrote_text, std::string_view reply_language) {
  // Codes are compared exactly here, without the trimming, lower-casing and prefix match of
  // heading_language; other codes get the English text.
  const bool cn = reply_language == "cn" || reply_language == "zh";
  const bool ja = reply_language == "ja";
  std::string_view text;
  if (model_wrote_text)
    text = cn   ? "AI 返回的内容未通过安全或格式检查，没有可展示的结果。请调整提问内容后重试。"
           : ja ? "AI が返した内容が安全性または形式チェックを通過せず、表示できる結果がありませんでした。質問内容を調整してから再試行してください。"
                : "The AI's response did not pass safety or formatting checks, so there was nothing to display. Please "
                  "adjust your question and try again.";
  else
    text = cn   ? "AI 这次没有返回任何内容。请稍后重试，或换一种说法重新提问。"
           : ja ? "AI は今回、内容を返しませんでした。しばらくしてから再試行するか、表現を変えて質問してください。"
                : "The AI returned no content this time. Please try again in a moment, or rephrase your question.";
  // The prefix is the same in every language; only the sentence after it is translated.
  return "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: " + std::string(text);
}

bool is_visible_source_card(const EvidenceCard& card) {
  return !is_intermediate_source_detail(card.source_id, card.locator, card.claim) && !is_metric_source_card(card);
}

std::vector<EvidenceCard> final_answer_provenance(std::string_view text, const std::vector<EvidenceCard>& cards) {
  // A source list written by the model settles the matter: when it yields cards, the markers in
  // the text are not consulted.
  if (auto listed = build_request_scoped_source_cards_from_model_appendix(text, cards); !listed.empty()) return listed;
  const std::vector<std::string> ids = source_marker_ids_in_text(text);
  if (ids.empty()) return {};
  // Holds pointers into the caller's cards, and the chosen cards are copied out below. When two
  // visible cards share a normalized id, emplace keeps the first.
  std::map<std::string, const EvidenceCard*, std::less<>> by_id;
  for (const EvidenceCard& card : cards) {
    if (!is_visible_source_card(card)) continue;
    if (auto id = normalize_source_marker_id(card.id)) by_id.emplace(*id, &card);
  }
  std::vector<EvidenceCard> provenance;
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : ids) {
    // Each id is handled once, at its first appearance: ids a, b, a give the cards for a and then
    // b. An id without a visible card adds nothing.
    if (!seen.insert(id).second) continue;
    if (auto it = by_id.find(id); it != by_id.end()) provenance.push_back(*it->second);
  }
  return provenance;
}

}  // namespace ostrel::evidence
