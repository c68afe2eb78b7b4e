/*
 * Takes the model's final text through a fixed series of steps, each working on what the step
 * before left. Hidden markers and internal tags go first, then patent links and citations are
 * repaired, the citation contract is applied, and the program's own sections are added. One set of
 * active cards serves the steps up to the contract, which may supply its own cards for the
 * provenance. If only whitespace remains, the result is an error holding a message for the user,
 * except after a content filter stop, which gives a normal reply.
 */
#include "evidence/final_response_pipeline.hpp"

#include <set>

#include "evidence/answer_sections.hpp"
#include "evidence/final_answer_texts.hpp"
#include "evidence/model_appendix_source_cards.hpp"
#include "evidence/patent_citation_reconciliation.hpp"
#include "evidence/patent_link_rewrites.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "evidence/source_markers.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"

namespace ostrel::evidence {

namespace {

// Markers of intermediate details and metric cards never reach the user; a
// marker naming no card is left for the citation contract.
std::string drop_hidden_source_markers(std::string text, const std::vector<EvidenceCard>& cards) {
  std::set<std::string> blocked;
  // One hidden card is enough to block an id, even if a visible card carries the same id.
  for (const EvidenceCard& card : cards)
    if (!is_visible_source_card(card))
      if (auto id = normalize_source_marker_id(card.id)) blocked.insert(*id);
  if (blocked.empty()) return text;
  // Built from the markers in the text rather than from the visible cards, because a set made from
  // the cards would also lose the markers that name no card.
  std::set<std::string> allowed;
  for (std::string& id : source_marker_ids_in_text(text))
    if (!blocked.contains(id)) allowed.insert(std::move(id));
  return filter_source_markers_against_allowed_set(text, allowed).text;
}

std::string without_whitespace(std::string_view text) {
  std::string out;
  // Steps by whole characters, so that multi-byte spaces such as U+3000 are recognised and no
  // character is split.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = infra::utf8_char_length(text, i);
    if (!infra::is_unicode_whitespace(infra::utf8_code_point_at(text, i))) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// The tag clean-up also squeezes runs of spaces, which would flatten code
// blocks and nested lists; an answer that held nothing to remove keeps its
// layout as the model wrote it.
std::string clean_internal_tags_keeping_layout(std::string text) {
  std::string cleaned = llm::clean_internal_runtime_tags_for_user(text);
  // If the clean-up only turned "a  b" into "a b", both reduce to "ab" and the original is
  // returned. If it removed any visible text, the two differ and the cleaned version is used,
  // squeezed spaces included.
  if (without_whitespace(cleaned) == without_whitespace(text)) return text;
  return cleaned;
}

infra::Json outcome_fields(const FinalResponseArguments& args, std::string_view finish_reason, std::size_t raw_chars,
                           std::size_t final_chars, std::string_view status) {
  return infra::Json{{"request_id", args.request_id},
                     {"session_id_hash", infra::hash_identifier(args.session_id)},
                     {"step", args.step},
                     {"tool_calls", 0},
                     {"provider_finish_reason", finish_reason},
                     {"raw_response_chars", raw_chars},
                     {"final_response_chars", final_chars},
                     {"status", status}};
}

}  // namespace

std::expected<PreparedFinalResponse, std::string> prepare_final_response_text_with_provenance_and_diagnostics(
    FinalResponseArguments args) {
  const std::vector<EvidenceCard> request_cards =
      build_request_scoped_source_cards(args.evidence_cards, &args.evidence_view).cards;
  std::vector<EvidenceCard> listed = build_request_scoped_source_cards_from_model_appendix(args.final_text, request_cards);
  // A reference to one of the two vectors above, so neither may be moved from or changed while the
  // steps below still use it. The model's own source list is looked for in the raw text, before
  // any clean-up, and replaces the request's cards when it yields some.
  const std::vector<EvidenceCard>& active = listed.empty() ? request_cards : listed;
  // Taken before the clean-up, so that an empty result can later be told apart: the model wrote
  // nothing, or what it wrote was removed.
  const std::size_t raw_chars = infra::utf8_char_count(args.final_text);

  std::string text = drop_hidden_source_markers(args.final_text, active);
  text = clean_internal_tags_keeping_layout(std::move(text));

  PatentLinkRewriteOutcome table;
  // Blank text skips both link rewrites, and table then keeps its default state, with nothing
  // unresolved to report below.
  if (!infra::is_all_whitespace(text)) {
    table = rewrite_patent_metadata_table_links(text, active);
    text = std::move(table.text);
    if (table.updated > 0)
      infra::log_args("INFO", "[citation] Patent metadata table link rewrite updated {} cell(s)", table.updated);
    if (!table.unresolved.empty())
      infra::log_args("INFO", "[citation] Patent metadata table link rewrite unresolved {} patent(s)",
                      table.unresolved.size());
    // Works on the text already changed by the table rewrite, so the two must run one after the
    // other on the same string.
    PatentLinkRewriteOutcome links = rewrite_patent_markdown_links(text, active);
    text = std::move(links.text);
    if (links.updated > 0) infra::log_args("INFO", "[citation] Patent markdown link rewrite updated {} link(s)", links.updated);
    if (!links.unresolved.empty())
      infra::log_args("INFO", "[citation] Patent markdown link rewrite unresolved {} patent(s)", links.unresolved.size());
  }

  PatentCitationReconciliation reconciled = reconcile_patent_citations(text, active);
  text = std::move(reconciled.text);
  if (reconciled.repaired_lines > 0)
    infra::log_args("INFO", "[citation] Patent citation reconcile repaired {} line(s)", reconciled.repaired_lines);
  if (!reconciled.diagnostics.empty())
    infra::log_args("INFO",
                    "[citation] Patent citation unresolved {} line(s) after reconcile; leaving those lines without "
                    "forced source markers.",
                    reconciled.diagnostics.size());

  CitationContractResult contract = enforce_citation_contract_with_provenance_and_verification_risk(
      text, args.tool_summary_lines, args.output_paths.size(), active, args.evidence_mode,
      args.runtime_signals.verification_risk, args.runtime_signals.mixed_evidence, args.reply_language);
  std::vector<CitationWarning> diagnostics;
  // Only patents left unresolved by the table rewrite become diagnostics, placed ahead of the
  // contract's warnings. Those from the link rewrite and the reconcile step are logged as counts
  // only.
  for (std::string& issue : table.unresolved)
    diagnostics.push_back({.kind = "patent_metadata_unresolved", .message = std::move(issue)});
  diagnostics.insert(diagnostics.end(), contract.warnings.begin(), contract.warnings.end());

  // The hook is optional; without it the contract's text passes through as it is. Only
  // contract.text is moved from here, since contract.source_cards is still read at the end.
  text = args.enforce_cited_counts ? args.enforce_cited_counts(std::move(contract.text)) : std::move(contract.text);
  // Has to run before the traceability section is appended. The filter drops sections with a
  // search traceability or statistics heading, and it cannot tell the program's section from one
  // the model wrote.
  text = filter_search_statistic_claims(text);
  text = append_search_traceability_section(text, args.search_metrics_visibility, args.evidence_view.metric_units,
                                            args.reply_language);
  // Evidence counts as captured even if the answer cites none of it: a single card, citation unit
  // or metric unit is enough to hold back the methodology notice.
  const bool captured = !active.empty() || !args.evidence_view.citation_units.empty() ||
                        !args.evidence_view.metric_units.empty();
  text = append_methodology_only_decision_notice(text, captured, args.reply_language);
  text = infra::normalize_compact_atx_headings(text);
  if (args.session_state) text = rewrite_markdown_image_destinations(text, *args.session_state);
  // Runs before the blank checks, so an answer with no words but with an added image section is
  // not treated as empty.
  text = append_generated_images_section(text, args.output_paths, args.session_state, args.reply_language);

  // Applies only when nothing is left to show; a partial answer cut off by the filter is kept. The
  // replacement text is not blank, so the empty-answer branch below is passed over and the call
  // succeeds.
  if (infra::is_all_whitespace(text) && args.provider_finish_reason == "content_filter") {
    infra::log_event("WARN", "chat.content_filtered",
                     outcome_fields(args, "content_filter", raw_chars, infra::utf8_char_count(text),
                                    "provider_content_filter"));
    text = std::string(content_filter_reply(args.reply_language));
  }
  if (infra::is_all_whitespace(text)) {
    std::string message;
    // The causes go from most to least specific: a diagnostic handed in by the caller, then the
    // output limit, then the general message.
    if (args.empty_response_diagnostic) {
      message = llm::user_message(*args.empty_response_diagnostic, args.reply_language);
    } else if (llm::stopped_at_output_limit(args.provider_finish_reason)) {
      // What the model wrote before its output limit was cleaned away: the limit is still the cause.
      message = llm::user_message(llm::EmptyResponseDiagnostic{.request_id = std::string(args.request_id),
                                                               .provider_finish_reason = args.provider_finish_reason,
                                                               .step = args.step,
                                                               .saw_stream_payload = true},
                                  args.reply_language);
    } else {
      // With 250 raw characters that were all cleaned away the user reads that the content failed
      // the checks; with 0 the message says that nothing was returned.
      message = empty_answer_message(raw_chars > 0, args.reply_language);
    }
    const std::string finish_reason = args.provider_finish_reason.value_or("none");
    const std::size_t final_chars = infra::utf8_char_count(text);
    infra::Json fields = outcome_fields(args, finish_reason, raw_chars, final_chars, "empty_final_response");
    // Only this log field is shortened. The plain log line below and the returned error carry the
    // whole message.
    fields["error_code"] = infra::truncate_value(message, 160);
    infra::log_event("WARN", "chat.empty_response", std::move(fields));
    infra::log_args("WARN",
                    "[chat] empty final response request={} step={} provider_finish_reason={} raw_response_chars={} "
                    "final_response_chars={} error={}",
                    args.request_id, args.step, finish_reason, raw_chars, final_chars, message);
    return std::unexpected(message);
  }

  // Cards returned by the contract take precedence over the active ones; an empty list from it
  // means that the active cards still apply.
  const std::vector<EvidenceCard>& final_cards = contract.source_cards.empty() ? active : contract.source_cards;
  // Read from the finished text, so a marker removed by an earlier step brings in no card. It must
  // also come before the text is moved into the result.
  std::vector<EvidenceCard> provenance = final_answer_provenance(text, final_cards);
  return PreparedFinalResponse{.text = std::move(text), .provenance = std::move(provenance),
                               .diagnostics = std::move(diagnostics)};
}

}  // namespace ostrel::evidence
