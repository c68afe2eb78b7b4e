/*
 * Derives a turn's runtime signals by matching cue words in the latest user text and weighing them
 * with the document scope, attachments and earlier worksets. Facts are first gathered in one
 * CurrentTurnObservations; the evidence source is read from it, then the worksets are scored
 * against it, and the signals follow from these results. The order matters: the boundary needs
 * artifact reuse, and the risk needs both the boundary and the commitment. The helpers keep no
 * state between calls.
 */
#include "context_packs/turn_analysis/turn_signal_derivation.hpp"

#include <algorithm>
#include <filesystem>

#include "context_packs/turn_analysis/turn_task_strategy.hpp"
#include "context_packs/turn_analysis/turn_worksets.hpp"
#include "context_packs/turn_context_index.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

// Entries are matched as written, trailing spaces included.
constexpr std::string_view compare_cues[] = {"compare", "versus", "vs.", "对比", "比较", "差异"};
// The trailing spaces narrow a match: "claim " fires on "claim 3" but not on "claims". Matching is
// by substring, so a cue without a space also fires inside a longer word, as "explain" does in
// "explained".
constexpr std::string_view deep_read_cues[] = {"read full", "full text", "claim ", "figure ", "fig. ", "section ", "page ",
                                 "table ", "chapter ", "explain", "interpret", "全文", "附图", "章节", "这一页",
                                 "权利要求", "解释", "解读", "说明"};
constexpr std::string_view summary_cues[] = {"summary", "summarize", "what is this about", "overview", "摘要", "总结", "概述", "讲什么"};
constexpr std::string_view list_cues[] = {"list", "which", "who are", "find", "列出", "找出", "检索", "搜索"};
constexpr std::string_view time_cues[] = {"latest", "most recent", "current", "as of", "today", "after ", "before ",
                            "截至", "最新", "当前", "今天", "之后", "之前"};
constexpr std::string_view ranking_cues[] = {"top ", "ranking", "rank ", "how many", "number of", "count", "排行", "排名", "多少", "数量"};
constexpr std::string_view deictic_cues[] = {"this ", "that ", "these ", "those ", "this patent", "this paper", "this document",
                               "this brief", "这篇", "这个", "这份", "这份文档", "这份材料", "该文档", "该", "上面", "前面"};
constexpr std::string_view restriction_cues[] = {"only based on", "based only on", "strictly based on", "只基于", "仅基于",
                                   "只根据", "仅根据", "只围绕", "仅围绕"};
constexpr std::string_view close_read_cues[] = {"read full", "full text", "claim 1", "claim 2", "figure ", "fig. ", "table ",
                                  "section ", "this patent", "this paper", "this page", "全文", "完整", "图", "表",
                                  "章节", "权利要求", "说明书", "附图", "这篇论文", "这项专利", "这一页"};
constexpr std::string_view pointer_cues[] = {"this ", "that ", "these ", "those ", "该", "这篇", "这项", "上面", "前面"};

// Four ASCII digits in a row reading 1900 to 2099, inside longer runs too.
bool names_a_year(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Written as i + 4 <= size because size() - 4 would wrap around for texts under four bytes. In
  // "120245" the window 1202 is out of range, but the next one, 2024, matches.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (!(digit(text[i]) && digit(text[i + 1]) && digit(text[i + 2]) && digit(text[i + 3]))) continue;
    const int value = (text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    if (value >= 1900 && value <= 2099) return true;
  }
  return false;
}

// The first matching group wins, so the order is the priority: "summarize and compare" is a
// compare question, and "explain the list" is deep_read. The statistics intent makes a list
// question when no cue matched.
QuestionForm question_form_of(std::string_view text, const RetrievalPolicyState& scope) {
  if (infra::equals_ignore_ascii_case(scope.task_kind, "compare")) return QuestionForm::compare;
  if (contains_any_ci(text, compare_cues)) return QuestionForm::compare;
  if (contains_any_ci(text, deep_read_cues)) return QuestionForm::deep_read;
  if (contains_any_ci(text, summary_cues)) return QuestionForm::summary;
  if (contains_any_ci(text, list_cues)) return QuestionForm::list;
  return scope.patent_stats_intent ? QuestionForm::list : QuestionForm::none;
}

// The web flag travels beside the source because the source can hide it: a turn with a document
// seed reads as document even when the public web is wanted too.
struct SourceReading {
  EvidenceSource source = EvidenceSource::none;
  bool web_involved = false;
};

// Rules run from the strongest evidence to the weakest, and the first that applies returns. Needs
// has_document_seed, question_form and the deictic and restriction cues already set in the turn.
SourceReading evidence_source_of(const CurrentTurnObservations& turn, const RetrievalPolicyState& scope,
                                 const std::vector<HistoricalTurnWorkset>& worksets) {
  using enum EvidenceSource;
  const bool public_web = scope.public_web_intent;
  const bool explicit_search = scope.explicit_web_search_intent;
  if (turn.has_document_seed) return {document, public_web};
  if (scope.patent_paper_intent || !scope.patent_numbers.empty()) {
    if (public_web) return {mixed, true};
    // An explicit search on top of patents or papers makes the source mixed but leaves
    // web_involved false; that flag follows public_web_intent alone. Callers therefore look at the
    // explicit search separately.
    return {explicit_search ? mixed : literature, false};
  }
  if (public_web) return {scope.paper_ids.empty() ? EvidenceSource::web : mixed, true};
  if (!scope.paper_ids.empty()) return {explicit_search ? mixed : literature, false};
  if (explicit_search) return {EvidenceSource::web, false};
  // With nothing in the scope, the turn can still inherit the document of a workset of age 1,
  // provided it had an anchor. Older worksets do not count here.
  auto recent = std::ranges::find_if(worksets, [](const HistoricalTurnWorkset& w) {
    return w.age == 1 && w.evidence_source == document && w.has_anchor;
  });
  if (recent == worksets.end()) return {none, false};
  const QuestionForm form = turn.question_form;
  // The inherited document needs a sign that the user means it: a fitting question form, a
  // follow-up intent, or a pointing or restricting phrase. A bare "continue" without a follow-up
  // intent gives none.
  const bool back_to_it = form == QuestionForm::deep_read || form == QuestionForm::compare ||
                          form == QuestionForm::summary || scope.follow_up_reference_intent || turn.deictic_cue ||
                          turn.restriction_cue;
  return {back_to_it ? document : none, false};
}

// The order of the tests decides conflicts. Reference tokens or a document seed close the boundary
// before time or web cues can open it, so "latest" beside a known reference token stays closed
// unless the source is mixed or this is a setup turn.
EvidenceBoundary boundary_of(const CurrentTurnObservations& turn, bool web_involved, bool explicit_search,
                             bool artifact_reuse_ready) {
  const QuestionForm form = turn.question_form;
  if (turn.evidence_source == EvidenceSource::mixed) return EvidenceBoundary::mixed;
  if (turn.setup_turn) return EvidenceBoundary::open;
  if (!turn.reference_tokens.empty() || turn.has_document_seed) return EvidenceBoundary::closed;
  if (web_involved || explicit_search || turn.time_sensitive) return EvidenceBoundary::open;
  // From here on, closing the boundary means relying on earlier artifacts, so it stays open when
  // none are ready for reuse.
  if (!artifact_reuse_ready) return EvidenceBoundary::open;
  if ((turn.deictic_cue || turn.restriction_cue) && (form == QuestionForm::deep_read || form == QuestionForm::summary))
    return EvidenceBoundary::closed;
  if (form == QuestionForm::compare) return EvidenceBoundary::closed;
  return EvidenceBoundary::open;
}

// Time and ranking cues outrank the question form: "summarize the latest results" is high, while
// "summarize the results" is medium.
SignalLevel commitment_of(const CurrentTurnObservations& turn, const RetrievalPolicyState& scope) {
  if (turn.time_sensitive || turn.ranking_cue) return SignalLevel::high;
  switch (turn.question_form) {
    case QuestionForm::list:
    case QuestionForm::compare:
    case QuestionForm::summary: return SignalLevel::medium;
    case QuestionForm::none:
    case QuestionForm::deep_read: break;
  }
  // This is a substring test, unlike the exact one in question_form_of: a task kind such as
  // "paper_compare" leaves the form alone but still lifts the commitment to medium.
  return infra::ascii_lowercase(scope.task_kind).find("compare") != std::string::npos ? SignalLevel::medium
                                                                                        : SignalLevel::low;
}

// The >= comparison relies on SignalLevel being declared from low to high. Without a time cue,
// medium commitment gives high risk at an open boundary, medium at a mixed one and low at a closed
// one.
SignalLevel verification_risk_of(bool time_sensitive, EvidenceBoundary boundary, SignalLevel commitment) {
  if (time_sensitive) return SignalLevel::high;
  switch (boundary) {
    case EvidenceBoundary::open: return commitment >= SignalLevel::medium ? SignalLevel::high : SignalLevel::medium;
    case EvidenceBoundary::mixed: return commitment == SignalLevel::high ? SignalLevel::high : SignalLevel::medium;
    case EvidenceBoundary::closed: break;
  }
  return commitment == SignalLevel::high ? SignalLevel::medium : SignalLevel::low;
}

}  // namespace

bool contains_any_ci(std::string_view text, std::initializer_list<std::string_view> needles) {
  // The explicit span selects the other overload; passing the list on as it is would call this
  // function again.
  return contains_any_ci(text, std::span<const std::string_view>(needles.begin(), needles.size()));
}

bool contains_any_ci(std::string_view text, std::span<const std::string_view> needles) {
  // The text is lowered once for all needles. Lowering leaves non-ASCII bytes alone, so the
  // Chinese cues match byte for byte. No needles gives false.
  const std::string lowered = infra::ascii_lowercase(text);
  return std::ranges::any_of(needles, [&](std::string_view needle) {
    return lowered.find(infra::ascii_lowercase(needle)) != std::string::npos;
  });
}

bool attachment_is_document_seed(const app::ChatAttachmentInput& attachment) {
  const std::string_view path = infra::trim_whitespace(attachment.path);
  if (path.empty()) return false;
  // The declared type is checked before the extension, so an image without a telling file name is
  // still excluded.
  if (attachment.mime_type &&
      infra::ascii_lowercase(infra::trim_whitespace(*attachment.mime_type)).starts_with("image/"))
    return false;
  const std::string extension = std::filesystem::path(std::string(path)).extension().string();
  // A missing, lone-dot or undecodable extension counts as a document, since nothing marks the
  // file as an image or package.
  if (extension.size() < 2 || !infra::is_valid_utf8(extension)) return true;
  return !infra::is_one_of(infra::ascii_lowercase(std::string_view(extension).substr(1)),
                           {"skill", "codex", "zip", "png", "jpg", "jpeg", "gif", "bmp", "webp"});
}

TurnRuntimeSignals derive_turn_runtime_signals(const std::vector<app::ChatMessageInput>& messages,
                                               const std::optional<std::string>& latest_user_text,
                                               const RetrievalPolicyState& scope,
                                               const TurnContinuityFacts& continuity,
                                               std::string_view active_problem_tag,
                                               const std::optional<TurnContextIndex>& index) {
  const std::vector<HistoricalTurnWorkset> worksets =
      index ? historical_turn_worksets(*index) : std::vector<HistoricalTurnWorkset>{};
  const std::string_view text = latest_user_text ? std::string_view(*latest_user_text) : std::string_view();

  // The fields are filled step by step and later steps read earlier ones, so keep the order when
  // adding an observation.
  CurrentTurnObservations turn;
  if (auto routing = build_turn_task_routing_context(messages))
    turn.setup_turn = routing->skill_package_attachment || routing->skill_package_path || routing->mcp_servers_json;
  // The pointers refer into messages, which stays unchanged for the whole call. Seeds come from
  // the last user message alone; earlier attachments do not count.
  std::vector<const app::ChatAttachmentInput*> seeds;
  auto last_user = std::find_if(messages.rbegin(), messages.rend(),
                                [](const app::ChatMessageInput& m) { return m.role == "user"; });
  if (last_user != messages.rend())
    for (const auto& attachment : last_user->attachments)
      if (attachment_is_document_seed(attachment)) seeds.push_back(&attachment);
  turn.has_document_seed = !seeds.empty();
  turn.question_form = question_form_of(text, scope);

  turn.focus_tokens = token_set(active_problem_tag);
  turn.focus_tokens.merge(token_set(text));
  for (const auto& number : scope.patent_numbers) insert_reference_token(turn.reference_tokens, number);
  for (const auto& id : scope.paper_ids) insert_reference_token(turn.reference_tokens, id);
  // In a setup turn the URLs are kept out of the reference tokens, and so out of the focus tokens
  // merged from those below.
  if (!turn.setup_turn)
    for (const auto& url : scope.urls) insert_reference_token(turn.reference_tokens, url);
  for (const auto* seed : seeds) {
    insert_reference_token(turn.reference_tokens, seed->name);
    insert_reference_token(turn.reference_tokens, seed->path);
  }
  for (const auto& token : turn.reference_tokens) turn.focus_tokens.merge(token_set(token));

  turn.time_sensitive = contains_any_ci(text, time_cues) || names_a_year(text);
  turn.ranking_cue = contains_any_ci(text, ranking_cues);
  turn.deictic_cue = contains_any_ci(text, deictic_cues);
  turn.restriction_cue = contains_any_ci(text, restriction_cues);

  // Must follow the seed, form and cue assignments above, which the function reads from the turn.
  const SourceReading reading = evidence_source_of(turn, scope, worksets);
  turn.evidence_source = reading.source;
  turn.external_anchor =
      scope.explicit_web_search_intent || reading.web_involved || turn.setup_turn || turn.has_document_seed;

  // Scoring takes the whole observation record, so it runs after the source and external_anchor
  // are set. Without an index the list is empty.
  std::vector<ScoredWorkset> scored;
  for (const auto& workset : worksets)
    scored.push_back({.age = workset.age, .score = workset_score(turn, workset), .has_artifacts = workset.has_artifacts});
  const WorkingSetRelevance relevance = working_set_relevance(scored, turn.has_document_seed);

  TurnRuntimeSignals signals;
  signals.working_set_relevance = relevance.level;
  signals.artifact_reuse_ready = relevance.artifact_reuse_ready;
  // Close-reading cues win outright. A pointing word alone gives medium only if there is something
  // to reuse; a follow-up intent gives it regardless.
  if (contains_any_ci(text, close_read_cues))
    signals.deep_read_pressure = SignalLevel::high;
  else if ((contains_any_ci(text, pointer_cues) && signals.artifact_reuse_ready) || scope.follow_up_reference_intent)
    signals.deep_read_pressure = SignalLevel::medium;
  signals.evidence_boundary =
      boundary_of(turn, reading.web_involved, scope.explicit_web_search_intent, signals.artifact_reuse_ready);
  // Derived from the boundary rather than set separately, which keeps the flag and the boundary in
  // agreement.
  signals.mixed_evidence = signals.evidence_boundary == EvidenceBoundary::mixed;
  signals.answer_commitment = commitment_of(turn, scope);
  signals.output_commitment = signals.answer_commitment;
  signals.verification_risk = verification_risk_of(turn.time_sensitive, signals.evidence_boundary, signals.answer_commitment);

  const std::string_view tag = infra::trim_whitespace(active_problem_tag);
  // A new document starts fresh work, so it overrides any relevance of earlier worksets. Otherwise
  // medium or high relevance is taken over directly, and the fact count below is a fallback for
  // low relevance without an external anchor.
  if (turn.has_document_seed) {
    signals.continuation_strength = SignalLevel::low;
  } else if (relevance.level != SignalLevel::low) {
    signals.continuation_strength = relevance.level;
  } else if (turn.external_anchor || relevance.recent_max < 0.2) {
    signals.continuation_strength = SignalLevel::low;
  } else {
    // Five facts count one each; loaded skills and a specific tag share one. Loaded skills,
    // continuity records and two user turns make 3, hence medium; dropping one of them makes 2,
    // hence low. This path does not reach high.
    const int facts = int(continuity.has_loaded_skills || (!tag.empty() && tag != "general")) +
                      int(continuity.has_continuity_records) + int(continuity.user_turn_count >= 2) +
                      int(continuity.has_continuity_summaries) + int(index && !index->turn_diagnostics.empty());
    signals.continuation_strength = facts >= 3 ? SignalLevel::medium : SignalLevel::low;
  }
  signals.comparison_pressure = turn.question_form == QuestionForm::compare ? SignalLevel::high : SignalLevel::low;
  return signals;
}

}  // namespace ostrel::context_packs
