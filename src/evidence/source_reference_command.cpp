#include "evidence/source_reference_command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

#include "evidence/source_markers.hpp"
#include "evidence/source_reference_lookup.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::evidence {

namespace {

// The trimmed text when it is given and not blank.
std::optional<std::string> reference_argument(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool names_stored_unit(const SourceReferenceDetail& detail) {
  return detail.citation_unit_id.has_value() || detail.artifact_ref.has_value();
}

std::optional<SourceReferenceDetail> lookup_for_request(const runtime::SessionState& session,
                                                        const std::filesystem::path& index_dir,
                                                        const std::string& request_id, const std::string& marker,
                                                        const std::optional<std::string>& context_text) {
  const EvidenceSessionView view = rebuild_evidence_session_view(session, request_id);
  if (auto found = find_source_reference_by_request(index_dir, request_id, marker)) {
    SourceReferenceDetail detail = enrich_source_reference_detail(std::move(found->first), found->second);
    return hydrate_source_reference_detail_from_view(std::move(detail), view);
  }
  if (context_text && !infra::is_all_whitespace(*context_text))
    if (auto found = find_source_reference_in_response_text(*context_text, request_id, marker))
      return hydrate_source_reference_detail_from_view(std::move(*found), view);
  return find_source_reference_in_view(marker, view);
}

// The count of citation-ready units of each stored request id.
std::map<std::string, std::uint64_t> ready_unit_counts(const std::vector<ArtifactEvidenceBundle>& bundles) {
  std::map<std::string, std::uint64_t> counts;
  for (const ArtifactEvidenceBundle& bundle : bundles)
    counts[bundle.manifest.request_id] += static_cast<std::uint64_t>(
        std::ranges::count_if(bundle.citation_units, &tools::ArtifactCitationUnit::citation_ready));
  return counts;
}

// The number of a canonical marker ("S12" -> 12); 0 when it has none.
std::uint64_t marker_number(std::string_view marker) {
  std::uint64_t number = 0;
  if (marker.size() < 2 || marker.front() != 'S') return 0;
  const char* end = marker.data() + marker.size();
  auto [at, fault] = std::from_chars(marker.data() + 1, end, number);
  return fault == std::errc() && at == end ? number : 0;
}

// Without a request id the index is not read: the views of the session's
// requests, newest first, all built from one load of its artifacts.
std::optional<SourceReferenceDetail> lookup_by_recency(const runtime::SessionState& session, const std::string& marker,
                                                       const std::optional<std::string>& context_text) {
  std::vector<ArtifactEvidenceBundle> bundles = load_artifact_evidence_bundles(session, std::nullopt);
  const std::vector<std::string> requests = request_ids_by_recency(bundles);
  // Each view is built once. When no id is blank or padded, no two views
  // share a bundle, so each takes its bundles' units rather than copying them.
  const bool views_apart = std::ranges::all_of(
      requests, [](const std::string& id) { return !id.empty() && infra::trim_whitespace(id) == id; });
  auto view_of = [&](const std::string& request) {
    return views_apart ? take_evidence_session_view(bundles, request) : build_evidence_session_view(bundles, request);
  };
  if (context_text && !infra::is_all_whitespace(*context_text)) {
    if (auto parsed = find_source_reference_in_response_text(*context_text, std::nullopt, marker)) {
      for (const std::string& request : requests) {
        SourceReferenceDetail hydrated = hydrate_source_reference_detail_from_view(*parsed, view_of(request));
        if (names_stored_unit(hydrated)) return hydrated;
      }
      return parsed;
    }
  }
  // A view numbers its sources from its citation-ready units, so no marker
  // past their count: a request with fewer cannot answer, and its view is
  // skipped.
  const std::map<std::string, std::uint64_t> ready = views_apart ? ready_unit_counts(bundles)
                                                                 : std::map<std::string, std::uint64_t>();
  const std::uint64_t number = marker_number(marker);
  for (const std::string& request : requests) {
    if (views_apart && number > 0 && ready.at(request) < number) continue;
    if (auto found = find_source_reference_in_view(marker, view_of(request))) return found;
  }
  return std::nullopt;
}

// The session's live state, or the one built from its existing folder. A
// lookup only reads: a session known nowhere has no evidence, and no state
// or folder is made for it.
std::optional<runtime::SessionState> existing_session_state(runtime::SessionStore& sessions,
                                                            const std::string& session_id) {
  if (auto live = runtime::find_session_state(sessions, session_id)) return live;
  auto folder = runtime::select_canonical_session_folder(session_id);
  if (!folder || !*folder) return std::nullopt;
  auto state = runtime::get_session_state(sessions, session_id);
  if (!state) return std::nullopt;
  return std::move(*state);
}

}  // namespace

std::vector<std::string> request_ids_by_recency(const std::vector<ArtifactEvidenceBundle>& bundles) {
  std::map<std::string, std::string> latest;  // request id -> greatest created_at
  for (const ArtifactEvidenceBundle& bundle : bundles) {
    auto [held, inserted] = latest.try_emplace(bundle.manifest.request_id, bundle.manifest.created_at);
    if (!inserted && bundle.manifest.created_at > held->second) held->second = bundle.manifest.created_at;
  }
  std::vector<std::pair<std::string, std::string>> ordered(latest.begin(), latest.end());
  // The map gives ascending ids, which the stable sort keeps among equal times.
  std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> ids;
  ids.reserve(ordered.size());
  for (auto& entry : ordered) ids.push_back(std::move(entry.first));
  return ids;
}

std::optional<SourceReferenceDetail> get_source_reference_detail_impl(runtime::SessionStore& sessions,
                                                                      const std::optional<std::string>& session_id,
                                                                      const std::string& source_id,
                                                                      const std::optional<std::string>& request_id,
                                                                      const std::optional<std::string>& context_text) {
  const std::optional<std::string> marker = normalize_source_marker_id(source_id);
  if (!marker) return std::nullopt;
  const std::string session = reference_argument(session_id).value_or("default");
  if (!runtime::validate_session_id(session)) return std::nullopt;
  auto state = existing_session_state(sessions, session);
  if (!state) return std::nullopt;
  if (auto request = reference_argument(request_id))
    return lookup_for_request(*state, state->session_dir / "source_index", *request, *marker, context_text);
  return lookup_by_recency(*state, *marker, context_text);
}

}  // namespace ostrel::evidence
