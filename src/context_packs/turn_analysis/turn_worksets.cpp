/*
 * Condenses each recent request of the session into a workset and rates how far the current turn
 * continues it. historical_turn_worksets groups the index's tool records by trimmed request id and
 * passes each group, with its diagnostic, to workset_of. workset_score then compares one workset
 * with the current turn's observations, and working_set_relevance reduces the scored list to one
 * level. That last step takes the first two entries as the newest pair, so the list must stay
 * newest first. Tokens match only as equal strings, so both sides need the lower-casing that
 * token_set and insert_reference_token apply.
 */
#include "context_packs/turn_analysis/turn_worksets.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "context_packs/turn_context_index.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

constexpr std::size_t workset_limit = 6;

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

void add_tokens_of(TokenSet& into, std::string_view text) { into.merge(token_set(text)); }

void insert_string_member(TokenSet& tokens, const Json& object, std::string_view key) {
  if (const std::string* text = infra::text_member(object, key)) insert_reference_token(tokens, *text);
}

// A missing member or one that is no array adds nothing, and elements that are not strings are
// passed over.
void insert_string_elements(TokenSet& tokens, const Json& object, std::string_view key) {
  const Json* array = infra::json_member(object, key);
  if (!array || !array->is_array()) return;
  for (const auto& element : *array)
    if (element.is_string()) insert_reference_token(tokens, element.get_ref<const std::string&>());
}

bool non_empty_array_member(const Json& object, std::string_view key) {
  const Json* array = infra::json_member(object, key);
  return array && array->is_array() && !array->empty();
}

// One sign is enough: a positive count, a follow-up flag that is true, or a non-blank manifest
// path or continuation id. Key references are not looked at here; workset_of counts them
// separately.
bool record_has_artifacts(const ToolContinuityRecord& record) {
  const Json& digest = record.result_digest;
  for (std::string_view key : {"path_handles_count", "session_file_paths_count"})
    if (auto count = infra::whole_number_member(digest, key); count && *count > 0) return true;
  if (const Json* allowed = infra::json_member(digest, "files_followup_allowed"); allowed && *allowed == true)
    return true;
  return !infra::trimmed_text_member(digest, "manifest_path").empty() ||
         !infra::trimmed_text_member(digest, "continuation_state_id").empty();
}

// The order of the tests decides. A tool named "patent_search" is literature by its name, and a
// plain "search" whose digest lists doc_identities is literature too, because both tests come
// before the web names.
EvidenceSource record_source(const ToolContinuityRecord& record) {
  const std::string name = infra::ascii_lowercase(record.tool_name);
  if (name.find("quillop") != std::string::npos || name.find("patent") != std::string::npos ||
      name.find("paper") != std::string::npos)
    return EvidenceSource::literature;
  if (non_empty_array_member(record.result_digest, "doc_identities") ||
      non_empty_array_member(record.result_digest, "top_patent_numbers"))
    return EvidenceSource::literature;
  // Unlike the substring tests above, this compares the whole name, so "search_notes" does not
  // count as web.
  if (infra::is_one_of(name, {"fetch", "search", "web_fetch", "web_search"})) return EvidenceSource::web;
  if (name == "files") {
    const std::string* path_ref = infra::text_member(record.result_digest, "path_ref");
    // The input is consulted only when the digest has no text path_ref; a digest path_ref without
    // the upload prefix is final and leaves the record without a source.
    if (!path_ref) path_ref = infra::text_member(record.input, "path_ref");
    if (path_ref && infra::ascii_lowercase(*path_ref).starts_with("@upload:")) return EvidenceSource::document;
  }
  return EvidenceSource::none;
}

// The first match wins: a stored "compare" task kind beats the runtime signals, and those beat the
// setup's intents. Signals that are present but match none of the three tests fall through to the
// intents, so they do not by themselves mean "none".
QuestionForm stored_question_form(const TurnDiagnosticRecord& diagnostic) {
  const auto& setup = diagnostic.setup;
  if (setup && infra::equals_ignore_ascii_case(setup->task_kind, "compare")) return QuestionForm::compare;
  if (const auto& signals = diagnostic.runtime_signals) {
    if (signals->comparison_pressure == SignalLevel::high) return QuestionForm::compare;
    if (signals->deep_read_pressure != SignalLevel::low) return QuestionForm::deep_read;
    if (signals->answer_commitment != SignalLevel::low) return QuestionForm::summary;
  }
  if (setup && (setup->intents.patent_paper || setup->intents.public_web)) return QuestionForm::list;
  return QuestionForm::none;
}

// Merges all tool records of one request. The list may be empty; the workset then has no reference
// tokens and no artifacts, and only the diagnostic supplies its focus tokens and question form.
HistoricalTurnWorkset workset_of(const TurnDiagnosticRecord& diagnostic,
                                 const std::vector<const ToolContinuityRecord*>& records) {
  HistoricalTurnWorkset workset;
  std::set<EvidenceSource> sources;
  bool key_refs_seen = false;
  for (const ToolContinuityRecord* record : records) {
    for (std::string_view key : {"manifest_path", "continuation_state_id", "source_identity", "path_ref", "file_path"})
      insert_string_member(workset.reference_tokens, record->result_digest, key);
    for (std::string_view key : {"path_ref", "path", "url", "key"})
      insert_string_member(workset.reference_tokens, record->input, key);
    for (std::string_view key : {"doc_identities", "top_patent_numbers"})
      insert_string_elements(workset.reference_tokens, record->result_digest, key);
    for (const auto& ref : record->key_refs) insert_reference_token(workset.reference_tokens, ref);
    workset.has_artifacts = workset.has_artifacts || record_has_artifacts(*record);
    key_refs_seen = key_refs_seen || !record->key_refs.empty();
    if (EvidenceSource source = record_source(*record); source != EvidenceSource::none) sources.insert(source);
  }
  // A key reference counts as an artifact here even when no digest shows one.
  workset.has_artifacts = workset.has_artifacts || key_refs_seen;
  // The set removes repeats: two web records give web, one web and one literature record give
  // mixed. Records without a source were not inserted, so they cannot turn a single source into
  // mixed.
  workset.evidence_source = sources.empty()       ? EvidenceSource::none
                            : sources.size() == 1 ? *sources.begin()
                                                  : EvidenceSource::mixed;
  if (diagnostic.setup) add_tokens_of(workset.focus_tokens, diagnostic.setup->active_problem_tag);
  // This must follow the loop, once the reference tokens are complete. A reference such as "my
  // report.pdf" also yields the focus tokens "my" and "report.pdf", while "docs/report.pdf" stays
  // whole because token_set keeps slashes and dots.
  for (const auto& token : workset.reference_tokens) add_tokens_of(workset.focus_tokens, token);
  workset.question_form = stored_question_form(diagnostic);
  workset.has_anchor = !workset.reference_tokens.empty() || workset.has_artifacts;
  return workset;
}

// The test for a current turn without a source comes first, so none against none gives 0.06 and
// not the 0.15 of a real match. Mixed goes halfway only with literature and web; mixed against
// document gives 0 in both directions.
double source_affinity(EvidenceSource current, EvidenceSource stored) {
  using enum EvidenceSource;
  if (current == none) return stored == none ? 0.06 : 0.0375;
  if (stored == current) return 0.15;
  if (current == mixed && (stored == literature || stored == web)) return 0.09;
  if (stored == none) return 0.0375;
  if (stored == mixed && (current == literature || current == web)) return 0.09;
  return 0.0;
}

// Equal forms give the full 0.1, two "none" included. The listed pairs count the same in either
// direction; other pairs give 0.
double form_affinity(QuestionForm current, QuestionForm stored) {
  using enum QuestionForm;
  if (current == stored) return 0.1;
  auto pair = [&](QuestionForm a, QuestionForm b) { return (current == a && stored == b) || (current == b && stored == a); };
  if (pair(none, list)) return 0.05;
  if (pair(deep_read, summary)) return 0.06;
  if (pair(deep_read, compare)) return 0.04;
  return 0.0;
}

// Past age 1 the weighted parts of workset_score sum to at most 0.9, since recency needs age 1.
// Age 3 can thus still reach 0.9 * 0.55 = 0.495, but age 4 stops at 0.36, below the 0.4 that
// working_set_relevance asks for. Ages outside 1 to 5 take 0.2.
double age_factor(std::uint32_t age) {
  static constexpr double factors[] = {1.0, 0.75, 0.55, 0.4, 0.3};
  return age >= 1 && age <= 5 ? factors[age - 1] : 0.2;
}

}  // namespace

// "Fix src/Main.cpp, a" becomes "fix" and "src/main.cpp": the comma turns into a space and "a" is
// too short. The length is counted in bytes, so a single letter that takes two bytes in UTF-8 is
// kept.
TokenSet token_set(std::string_view text) {
  static const infra::Regex separators = infra::Regex::fixed(R"([^\p{L}\p{N}#+\-./:_])");
  const std::string spaced = separators.replace_all(text, " ");
  TokenSet tokens;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    const std::size_t start = spaced.find_first_not_of(" \t\n\r\f\v", pos);
    if (start == std::string::npos) break;
    std::size_t end = spaced.find_first_of(" \t\n\r\f\v", start);
    if (end == std::string::npos) end = spaced.size();
    const std::string_view piece = infra::trim_whitespace(std::string_view(spaced).substr(start, end - start));
    if (piece.size() >= 2) tokens.insert(infra::ascii_lowercase(piece));
    pos = end;
  }
  return tokens;
}

// "docs/Report.PDF" inserts "docs/report.pdf", "report.pdf" and "report", so a later mention of
// the bare file name still matches the full path. Blank values insert nothing.
void insert_reference_token(TokenSet& tokens, std::string_view value) {
  const std::string_view text = infra::trim_whitespace(value);
  if (text.empty()) return;
  tokens.insert(infra::ascii_lowercase(text));
  const std::filesystem::path path{std::string(text)};
  const std::string name = path.filename().string();
  // A value ending in a slash has no file name; the whole value, inserted above, is then its only
  // token.
  if (name.empty() || !infra::is_valid_utf8(name)) return;
  if (const std::string_view file_name = infra::trim_whitespace(name); !file_name.empty())
    tokens.insert(infra::ascii_lowercase(file_name));
  const std::string stem = path.stem().string();
  if (const std::string_view trimmed_stem = infra::trim_whitespace(stem); trimmed_stem.size() >= 2)
    tokens.insert(infra::ascii_lowercase(trimmed_stem));
}

// The diagnostics decide which requests get a workset: tool records whose request has no
// diagnostic are left out, while a diagnosed request without records still gets one. The map holds
// pointers into the index's records, which stay valid because the index is const and outlives the
// call.
std::vector<HistoricalTurnWorkset> historical_turn_worksets(const TurnContextIndex& index) {
  std::map<std::string, std::vector<const ToolContinuityRecord*>, std::less<>> records_by_request;
  for (const auto& record : index.records)
    if (std::string id = trimmed(record.request_id); !id.empty()) records_by_request[id].push_back(&record);

  std::vector<std::string> ids;
  // Diagnostics are stored newest last, hence the reverse walk. Blank and repeated ids are skipped
  // without using up the limit.
  for (auto it = index.turn_diagnostics.rbegin(); it != index.turn_diagnostics.rend() && ids.size() < workset_limit;
       ++it)
    if (std::string id = trimmed(it->request_id); !id.empty() && std::ranges::find(ids, id) == ids.end())
      ids.push_back(std::move(id));

  static const std::vector<const ToolContinuityRecord*> no_records;
  std::vector<HistoricalTurnWorkset> worksets;
  for (const auto& id : ids) {
    auto diagnostic = std::ranges::find_if(index.turn_diagnostics, [&](const TurnDiagnosticRecord& d) {
      return infra::trim_whitespace(d.request_id) == id;
    });
    const auto records = records_by_request.find(id);
    HistoricalTurnWorkset workset = workset_of(*diagnostic, records == records_by_request.end() ? no_records : records->second);
    // The age is the place among the distinct ids, not a time: the first workset gets 1, the next
    // 2.
    workset.age = static_cast<std::uint32_t>(worksets.size() + 1);
    worksets.push_back(std::move(workset));
  }
  return worksets;
}

// Adds weighted matches, fades the sum by age and then subtracts the penalties for conflicting
// evidence. It reads only the observations and this one workset, so the worksets can be scored in
// any order.
double workset_score(const CurrentTurnObservations& current, const HistoricalTurnWorkset& workset) {
  // A deictic turn with no document seed points at the newest workset, provided that one has
  // something to point at.
  const bool recent_pointer =
      workset.age == 1 && workset.has_anchor && current.deictic_cue && !current.has_document_seed;
  double reference_match = 0.0;
  // An explicit reference outranks the pointer: once the turn names any, only a shared token
  // counts, and the 0.85 is out of reach.
  if (current.reference_tokens.empty()) {
    reference_match = recent_pointer ? 0.85 : 0.0;
  } else if (std::ranges::any_of(current.reference_tokens,
                                 [&](const std::string& token) { return workset.reference_tokens.contains(token); })) {
    reference_match = 1.0;
  }
  double topic = 0.0;
  if (!current.focus_tokens.empty() && !workset.focus_tokens.empty()) {
    const auto shared = std::ranges::count_if(current.focus_tokens,
                                              [&](const std::string& token) { return workset.focus_tokens.contains(token); });
    // Dividing by the larger set keeps a long token list from scoring by size alone: 3 shared
    // tokens of 4 current and 10 stored give 0.2 * 3 / 10 = 0.06. The check above rules out a
    // division by zero.
    topic = 0.2 * static_cast<double>(shared) /
            static_cast<double>(std::max(current.focus_tokens.size(), workset.focus_tokens.size()));
  }
  const double recency = recent_pointer ? 0.1 : 0.0;

  using enum EvidenceSource;
  const EvidenceSource stored = workset.evidence_source;
  double penalty = 0.0;
  // This also hits worksets whose source is none or mixed, unlike the next penalty, which needs
  // one definite stored source. Both can apply together and then take off 0.7.
  if (current.has_document_seed && stored != document) penalty += 0.45;
  if (current.evidence_source != mixed && current.external_anchor &&
      (stored == literature || stored == web || stored == document) && stored != current.evidence_source)
    penalty += 0.25;
  // The exact comparison with 0.0 is sound because reference_match is only ever assigned literals.
  if (!current.reference_tokens.empty() && reference_match == 0.0 && workset.has_anchor) penalty += 0.2;

  // The penalty stays outside the age factor, so it weighs the same on old worksets. A pointer to
  // the newest one with equal source and form, but no shared focus token and no penalty, gives
  // 0.45 * 0.85 + 0.15 + 0.1 + 0.1 = 0.7325. Penalties can push the sum below 0, which the clamp
  // catches.
  const double score = (0.45 * reference_match + topic + source_affinity(current.evidence_source, stored) +
                        form_affinity(current.question_form, workset.question_form) + recency) *
                           age_factor(workset.age) -
                       penalty;
  return std::clamp(score, 0.0, 1.0);
}

// An empty list gives the defaults: low, no reuse, recent_max 0. The workset that allows reuse
// need not be the one with the best score.
WorkingSetRelevance working_set_relevance(const std::vector<ScoredWorkset>& scored, bool has_document_seed) {
  WorkingSetRelevance relevance;
  if (scored.empty()) return relevance;
  double best = 0.0;
  bool reuse = false;
  for (const auto& w : scored) {
    best = std::max(best, w.score);
    reuse = reuse || (w.score >= 0.4 && w.has_artifacts);
    // recent_max takes the plain scores; the bonus below does not enter it.
    if (w.age == 1 || w.age == 2) relevance.recent_max = std::max(relevance.recent_max, w.score);
  }
  // Position stands for recency here. Scores of 0.65 and 0.45 give 0.73, which lifts the level
  // from medium to high.
  if (scored.size() >= 2 && scored[0].score >= 0.4 && scored[1].score >= 0.4) best += 0.08;
  best = std::clamp(best, 0.0, 1.0);
  relevance.level = best >= 0.7 ? SignalLevel::high : best >= 0.4 ? SignalLevel::medium : SignalLevel::low;
  relevance.artifact_reuse_ready = relevance.level != SignalLevel::low && reuse && !has_document_seed;
  return relevance;
}

}  // namespace ostrel::context_packs
