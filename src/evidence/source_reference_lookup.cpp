/*
 * Resolves a source marker to its detail from a request's card index file, from the text of an
 * answer or from a rebuilt evidence view. The index lookup returns the file's path with the
 * detail, so that enrich_source_reference_detail can read the same file again for related markers.
 * hydrate_source_reference_detail_from_view then fills gaps from the matching citation unit of a
 * view. Callers must pass the marker already normalised, since it is compared as a plain string
 * with normalised ids. No result is kept between calls.
 */
#include "evidence/source_reference_lookup.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "evidence/anchor_selection.hpp"
#include "evidence/card_predicates.hpp"
#include "evidence/model_appendix_source_cards.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "evidence/source_markers.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// One usable line of an index file: its step and the card object (the
// line's "card", else the line itself), with the card's normalised id.
struct IndexFileLine {
  Json value;
  std::optional<std::uint32_t> step;
  std::string marker;

  // Returns a reference into `value`, so it must not outlive this line object.
  const Json& card() const {
    const Json* nested = infra::json_member(value, "card");
    return nested ? *nested : value;
  }
};

// A line that is blank, is not valid UTF-8 or JSON, or has no id that normalises is skipped by
// itself and the rest of the file is still read. A step that is missing or too large for 32 bits
// costs only the step, not the line.
std::optional<IndexFileLine> read_index_file_line(std::string_view line) {
  if (!infra::is_valid_utf8(line) || infra::is_all_whitespace(line)) return std::nullopt;
  auto value = infra::json_parse(line);
  if (!value) return std::nullopt;
  IndexFileLine read{.value = std::move(*value)};
  if (auto step = infra::whole_number_member(read.value, "step");
      step && *step <= std::numeric_limits<std::uint32_t>::max())
    read.step = static_cast<std::uint32_t>(*step);
  const std::string* id = infra::text_member(read.card(), "id");
  if (id == nullptr) return std::nullopt;
  auto marker = normalize_source_marker_id(*id);
  if (!marker) return std::nullopt;
  read.marker = std::move(*marker);
  return read;
}

std::optional<std::string> reference_card_text(const Json& card, std::string_view key) {
  return infra::nonempty_text_member(card, key);
}

// A missing or non-numeric confidence reads 0, which hydrating later treats as absent.
float reference_card_confidence(const Json& card) {
  const Json* value = infra::json_member(card, "confidence");
  return value && value->is_number() ? static_cast<float>(value->get<double>()) : 0.0F;
}

SourceReferenceDetail detail_from_index_card(const Json& card, std::string marker,
                                             std::optional<std::string> request_id,
                                             std::optional<std::uint32_t> step) {
  SourceReferenceDetail detail{
      .id = std::move(marker),
      .claim = infra::trimmed_text_member(card, "claim"),
      .source_type = infra::trimmed_text_member(card, "source_type"),
      .source_id = infra::trimmed_text_member(card, "source_id"),
      .source_title = infra::trimmed_text_member(card, "source_title"),
      .url_or_path = infra::trimmed_text_member(card, "url_or_path"),
      .locator = infra::trimmed_text_member(card, "locator"),
      .retrieved_at = infra::trimmed_text_member(card, "retrieved_at"),
      .confidence = reference_card_confidence(card),
      .patent_id = reference_card_text(card, "patent_id"),
      .patent_number = reference_card_text(card, "patent_number"),
      .canonical_url = reference_card_text(card, "canonical_url"),
      .evidence_kind = reference_card_text(card, "evidence_kind"),
      .artifact_ref = reference_card_text(card, "artifact_ref"),
      .artifact_source = reference_card_text(card, "artifact_source"),
      .artifact_locator = reference_card_text(card, "artifact_locator"),
      .request_id = std::move(request_id),
      .step = step,
  };
  // Taken as stored, not through the helper of the other optional fields. Its mere presence makes
  // matching_citation_unit compare identity keys instead of locators.
  if (const std::string* unit = infra::text_member(card, "citation_unit_id")) detail.citation_unit_id = *unit;
  // Judged from the trimmed fields just filled; enrich_source_reference_detail trims the same
  // three members, so both judge a card alike.
  detail.is_intermediate = is_intermediate_source_detail(detail.source_id, detail.locator, detail.claim);
  return detail;
}

// The view borrows the string inside `text`, which must stay alive and unchanged while the view is
// used.
std::optional<std::string_view> reference_optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Returns a copy of the value, or none for an unknown key, and never adds an entry to the map.
template <class Map>
auto reference_map_value(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Finds the unit behind a detail by one of two routes. A detail with a unit id is matched by the
// key of that id and its artifact reference; without one, source id, locator and address decide,
// and the first fitting unit in view order wins. The pointer leads into `view` and is valid only
// while its units stay in place.
const tools::ArtifactCitationUnit* matching_citation_unit(const SourceReferenceDetail& detail,
                                                          const EvidenceSessionView& view) {
  if (detail.citation_unit_id) {
    const std::string key =
        citation_unit_identity_key(*detail.citation_unit_id, reference_optional_view(detail.artifact_ref));
    for (const auto& unit : view.citation_units)
      if (citation_unit_identity_key(unit.unit_id, unit.artifact_ref) == key) return &unit;
    // A unit id that is not in the view ends the search; there is no second try by locator.
    return nullptr;
  }
  const std::string_view locator = infra::trim_whitespace(detail.locator);
  const std::string_view address = infra::trim_whitespace(detail.url_or_path);
  for (const auto& unit : view.citation_units) {
    if (!infra::equals_ignore_ascii_case(unit.source_id, detail.source_id)) continue;
    // Locators must be equal after trimming, so a blank one matches only a blank one. A blank
    // address in the detail, by contrast, is not compared at all.
    if (infra::trim_whitespace(unit.locator) != locator) continue;
    if (!address.empty() && infra::trim_whitespace(unit.canonical_url_or_path) != address) continue;
    return &unit;
  }
  return nullptr;
}

}  // namespace

std::optional<SourceReferenceDetail> find_source_reference_in_view(std::string_view marker,
                                                                   const EvidenceSessionView& view) {
  // The marker is sought among the ids of the cards built here, not among those of the view's
  // display cards.
  const RequestScopedSourceCards sources = build_request_scoped_source_cards(view.display_cards, &view);
  auto card = std::ranges::find_if(sources.cards, [&](const EvidenceCard& candidate) {
    // An id that does not normalise gives an empty optional, which equals no marker, so such a
    // card is passed over.
    return normalize_source_marker_id(candidate.id) == marker;
  });
  if (card == sources.cards.end()) return std::nullopt;
  std::optional<std::string> request_id;
  std::optional<std::uint32_t> step;
  // Step and request are stored under the unit's key, so a card without a unit id is rendered with
  // neither.
  if (card->citation_unit_id) {
    const std::string key = citation_unit_identity_key(*card->citation_unit_id, reference_optional_view(card->artifact_ref));
    step = reference_map_value(view.unit_steps, key);
    request_id = reference_map_value(view.unit_requests, key);
  }
  return render_source_detail_from_card(*card, std::move(request_id), step);
}

std::optional<std::pair<SourceReferenceDetail, fs::path>> find_source_reference_by_request(
    const fs::path& index_dir, std::string_view request_id, std::string_view marker) {
  const std::string_view trimmed = infra::trim_whitespace(request_id);
  if (trimmed.empty()) return std::nullopt;
  // The id is reduced to a single path segment, and this folder name, not the id as passed,
  // becomes the request id of the detail.
  const std::string folder = infra::sanitize_path_segment(trimmed);
  const fs::path file = index_dir / folder / "evidence_cards.jsonl";
  auto text = infra::read_file_to_string(file);
  // An index that cannot be read is answered like a marker that is not in it, so the caller can go
  // on to its other places.
  if (!text) return std::nullopt;
  // The folder name is made of ASCII letters, digits, "-" and "_", so it is always UTF-8.
  std::optional<SourceReferenceDetail> found;
  // The loop runs to the end on purpose of the last match: when S2 stands on two lines, the later
  // line gives the detail.
  for (std::string_view line : infra::split_lines_without_cr(*text)) {
    auto read = read_index_file_line(line);
    if (!read || read->marker != marker) continue;
    found = detail_from_index_card(read->card(), read->marker, folder, read->step);
  }
  if (!found) return std::nullopt;
  return std::pair{std::move(*found), file};
}

SourceReferenceDetail enrich_source_reference_detail(SourceReferenceDetail detail, const fs::path& index_file) {
  detail.related_source_ids.clear();
  // Related markers are offered just for an intermediate source; any other detail leaves with an
  // empty list and without a second read of the file.
  if (!detail.is_intermediate) return detail;
  auto text = infra::read_file_to_string(index_file);
  if (!text) return detail;

  struct Candidate {
    std::size_t line = 0;
    std::uint32_t step = 0;
    bool same_step = false;
    std::string id;
  };
  std::vector<Candidate> candidates;
  const std::vector<std::string_view> lines = infra::split_lines_without_cr(*text);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    auto read = read_index_file_line(lines[number]);
    if (!read || read->marker == detail.id) continue;
    const Json& card = read->card();
    // Each line is judged by itself, and intermediate cards are left out, so the list points to
    // citable sources.
    if (is_intermediate_source_detail(infra::trimmed_text_member(card, "source_id"),
                                      infra::trimmed_text_member(card, "locator"),
                                      infra::trimmed_text_member(card, "claim")))
      continue;
    // A missing step sorts as 0, after every higher step. It never counts as the same step,
    // because that needs both steps to be known.
    candidates.push_back({.line = number,
                          .step = read->step.value_or(0),
                          .same_step = detail.step && read->step && *detail.step == *read->step,
                          .id = std::move(read->marker)});
  }
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (a.same_step != b.same_step) return a.same_step;
    if (a.step != b.step) return a.step > b.step;
    return a.line > b.line;
  });
  std::set<std::string> taken;
  for (Candidate& candidate : candidates) {
    if (detail.related_source_ids.size() == 3) break;
    // A marker found on several lines is taken once, at its best place, and its repeats use up
    // none of the three places.
    if (taken.insert(candidate.id).second) detail.related_source_ids.push_back(std::move(candidate.id));
  }
  return detail;
}

std::optional<SourceReferenceDetail> find_source_reference_in_response_text(std::string_view text,
                                                                            std::optional<std::string> request_id,
                                                                            std::string_view marker) {
  // The text gives no step, so it is left unset for hydrating to fill. `request_id` is moved only
  // on the way out, so no later card can see it emptied.
  for (const EvidenceCard& card : build_request_scoped_source_cards_from_text(text))
    if (normalize_source_marker_id(card.id) == marker)
      return render_source_detail_from_card(card, std::move(request_id), std::nullopt);
  return std::nullopt;
}

SourceReferenceDetail hydrate_source_reference_detail_from_view(SourceReferenceDetail detail,
                                                                const EvidenceSessionView& view) {
  // The unit is matched before any field is filled, so the match rests on what the detail itself
  // says. Without a match the detail is returned unchanged.
  const tools::ArtifactCitationUnit* unit = matching_citation_unit(detail, view);
  if (unit == nullptr) return detail;
  EvidenceCard card = project_evidence_card_from_citation_unit(*unit);
  card.id = detail.id;
  const std::string key = citation_unit_identity_key(unit->unit_id, unit->artifact_ref);
  // A request id or step the detail already has goes before the one stored for the unit.
  std::optional<std::string> request_id = detail.request_id ? detail.request_id : reference_map_value(view.unit_requests, key);
  std::optional<std::uint32_t> step = detail.step ? detail.step : reference_map_value(view.unit_steps, key);
  SourceReferenceDetail found = render_source_detail_from_card(card, std::move(request_id), step);

  // Looks at presence alone: an optional that holds an empty string counts as given and is kept,
  // whereas the plain strings below are filled when blank.
  auto take_absent = [](auto& target, auto& source) {
    if (!target) target = std::move(source);
  };
  take_absent(detail.citation_unit_id, found.citation_unit_id);
  take_absent(detail.patent_id, found.patent_id);
  take_absent(detail.patent_number, found.patent_number);
  take_absent(detail.canonical_url, found.canonical_url);
  take_absent(detail.evidence_kind, found.evidence_kind);
  take_absent(detail.artifact_ref, found.artifact_ref);
  take_absent(detail.artifact_source, found.artifact_source);
  take_absent(detail.artifact_locator, found.artifact_locator);
  take_absent(detail.request_id, found.request_id);
  take_absent(detail.step, found.step);
  fill_string_if_empty(detail.source_type, found.source_type);
  fill_string_if_empty(detail.source_id, found.source_id);
  fill_string_if_empty(detail.source_title, found.source_title);
  fill_string_if_empty(detail.url_or_path, found.url_or_path);
  fill_string_if_empty(detail.locator, found.locator);
  fill_string_if_empty(detail.retrieved_at, found.retrieved_at);
  // Written as a negation so that NaN is replaced too, along with 0 and negative values.
  if (!(detail.confidence > 0)) detail.confidence = found.confidence;
  // The flag can be raised by the unit but never lowered.
  detail.is_intermediate = detail.is_intermediate || found.is_intermediate;
  return detail;
}

}  // namespace ostrel::evidence
