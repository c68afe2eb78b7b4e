#pragma once
// What the session's recent turns worked on, read from the turn context
// index: one workset per prior request (the six newest with a diagnostic),
// and how relevant each is to the current turn. Built and dropped inside the
// derivation of the turn's runtime signals; nothing here fails.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/turn_runtime_signals.hpp"

namespace ostrel::context_packs {

struct TurnContextIndex;

enum class QuestionForm { none, list, deep_read, compare, summary };
enum class EvidenceSource { none, literature, web, document, mixed };

using TokenSet = std::set<std::string>;

// Replaces every character that is no Unicode letter or digit nor one of
// "#+-./:_" by a space; the pieces of at least 2 bytes, ASCII-lower-cased.
TokenSet token_set(std::string_view text);

// The trimmed value lower-cased, its file name and (from 2 bytes) its stem.
void insert_reference_token(TokenSet& tokens, std::string_view value);

struct HistoricalTurnWorkset {
  std::uint32_t age = 0;  // 1 for the newest
  TokenSet focus_tokens;
  TokenSet reference_tokens;
  EvidenceSource evidence_source = EvidenceSource::none;
  QuestionForm question_form = QuestionForm::none;
  bool has_artifacts = false;
  bool has_anchor = false;
};

// Newest first, from the six newest distinct request ids of the diagnostics.
std::vector<HistoricalTurnWorkset> historical_turn_worksets(const TurnContextIndex& index);

// What the current turn shows, as the scoring reads it.
struct CurrentTurnObservations {
  TokenSet focus_tokens;
  TokenSet reference_tokens;
  EvidenceSource evidence_source = EvidenceSource::none;
  QuestionForm question_form = QuestionForm::none;
  bool time_sensitive = false;
  bool ranking_cue = false;
  bool deictic_cue = false;
  bool restriction_cue = false;
  bool has_document_seed = false;
  bool external_anchor = false;
  bool setup_turn = false;
};

// From 0 to 1.
double workset_score(const CurrentTurnObservations& current, const HistoricalTurnWorkset& workset);

struct ScoredWorkset {
  std::uint32_t age = 0;
  double score = 0.0;
  bool has_artifacts = false;
};

struct WorkingSetRelevance {
  SignalLevel level = SignalLevel::low;
  bool artifact_reuse_ready = false;
  double recent_max = 0.0;  // the best score of ages 1 and 2
};

// The best score, plus 0.08 when the two newest both reach 0.4; "high" from
// 0.7, "medium" from 0.4. Reuse needs that level, a workset of at least 0.4
// with artifacts and no document seed in the turn.
WorkingSetRelevance working_set_relevance(const std::vector<ScoredWorkset>& scored, bool has_document_seed);

}  // namespace ostrel::context_packs
