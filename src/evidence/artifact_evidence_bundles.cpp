/*
 * Walks the stored tool results, turns each readable artifact into a bundle, and feeds bundles
 * into evidence session views. Loading goes from cheap to costly: a byte search of the manifest,
 * the full parse, the exact request match, then the unit files. The sorted bundles are appended to
 * a view in that order. The three view functions apply the same filter rule and differ in who owns
 * the bundles, and so in whether units are copied or moved.
 */
#include "evidence/artifact_evidence_bundles.hpp"

#include <fcntl.h>
#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>

#include "infra/files/confined_folders.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// The trimmed filter; empty (keeping every request) when blank or absent.
std::string_view bundle_request_filter(std::optional<std::string_view> request_filter) {
  // The result points into the caller's text, which has to stay alive while the filter is used.
  return request_filter ? infra::trim_whitespace(*request_filter) : std::string_view();
}

// The stored id is compared byte for byte without trimming; only the filter was trimmed.
bool bundle_passes_filter(const tools::ToolResultArtifactManifest& manifest, std::string_view filter) {
  return filter.empty() || manifest.request_id == filter;
}

// A manifest whose text has no escape holds each of its strings as the bytes
// themselves, so one without the filter's bytes cannot store that request id
// and need not be parsed: a lookup of one request then parses only its own
// manifests. An unreadable file, or one with escapes, is read in full. The
// manifests are opened from the open `tool_results` folder.
bool manifest_may_hold_request(int folder_fd, std::string_view artifact_ref, std::string_view filter) {
  // This check only saves work, so when it cannot be made it answers true and leaves the decision
  // to the parsed manifest.
  if (filter.empty() || folder_fd < 0) return true;
  const std::string relative = fmt::format("{}/{}", artifact_ref, tools::manifest_file_name);
  auto text = infra::read_file_bytes_at(folder_fd, relative.c_str(), tools::manifest_max_bytes);
  if (!text) return true;
  return text->find('\\') != std::string::npos || text->find(filter) != std::string::npos;
}

}  // namespace

std::vector<ArtifactEvidenceBundle> load_artifact_evidence_bundles(const runtime::ToolSessionState& session,
                                                                   std::optional<std::string_view> request_filter) {
  namespace fs = std::filesystem;
  const std::string_view filter = bundle_request_filter(request_filter);

  std::vector<ArtifactEvidenceBundle> bundles;
  std::error_code error;
  fs::directory_iterator entries(tools::tool_results_folder(session), error);
  if (error) return bundles;
  infra::UniqueFd folder;
  if (!filter.empty()) {
    if (auto opened = infra::open_for_reading(tools::tool_results_folder(session), O_RDONLY | O_DIRECTORY))
      folder = std::move(*opened);
  }
  // increment(error) reports a failure through `error` where ++ would throw; the bundles gathered
  // so far are still sorted and returned.
  for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error) break;
    // A separate error code keeps one entry that cannot be examined from ending the whole walk.
    std::error_code kind_error;
    if (!entry->is_directory(kind_error) || kind_error) continue;
    const std::string name = entry->path().filename().string();
    if (!infra::is_valid_utf8(name)) continue;
    const std::string_view artifact_ref = infra::trim_whitespace(name);
    if (artifact_ref.empty()) continue;
    if (!manifest_may_hold_request(folder.get(), artifact_ref, filter)) continue;
    auto manifest = tools::load_tool_result_manifest(session, artifact_ref);
    if (!manifest) continue;
    if (!bundle_passes_filter(*manifest, filter)) continue;
    // A bundle needs both unit lists: if either fails to load, the artifact is dropped whole.
    // Lists that load but are empty are kept.
    auto citation_units = tools::load_tool_result_citation_units(session, artifact_ref, *manifest);
    if (!citation_units) continue;
    auto metric_units = tools::load_tool_result_metric_units(session, artifact_ref, *manifest);
    if (!metric_units) continue;
    bundles.push_back({std::move(*manifest), std::move(*citation_units), std::move(*metric_units)});
  }
  // Directory order is unspecified, so sorting is what makes the order of units in a view
  // repeatable. The projection ties references, which compares the keys without copying their
  // strings.
  std::ranges::stable_sort(bundles, {}, [](const ArtifactEvidenceBundle& bundle) {
    const auto& m = bundle.manifest;
    return std::tie(m.step, m.created_at, m.tool_call_id, m.artifact_ref);
  });
  return bundles;
}

EvidenceSessionView rebuild_evidence_session_view(const runtime::ToolSessionState& session,
                                                  std::optional<std::string_view> request_filter) {
  EvidenceSessionView view;
  // The loop keeps the returned vector alive to its end, and nobody else holds it, so the units
  // can be moved out.
  for (ArtifactEvidenceBundle& bundle : load_artifact_evidence_bundles(session, request_filter))
    append_artifact_units_to_evidence_view(view, bundle.manifest.request_id, bundle.manifest.step,
                                           std::move(bundle.citation_units), std::move(bundle.metric_units));
  return view;
}

EvidenceSessionView build_evidence_session_view(const std::vector<ArtifactEvidenceBundle>& bundles,
                                                std::optional<std::string_view> request_filter) {
  const std::string_view filter = bundle_request_filter(request_filter);
  EvidenceSessionView view;
  // The bundles are const and may serve further calls, so their units are copied.
  for (const ArtifactEvidenceBundle& bundle : bundles)
    if (bundle_passes_filter(bundle.manifest, filter))
      append_artifact_units_to_evidence_view(view, bundle.manifest.request_id, bundle.manifest.step,
                                             bundle.citation_units, bundle.metric_units);
  return view;
}

EvidenceSessionView take_evidence_session_view(std::vector<ArtifactEvidenceBundle>& bundles,
                                               std::optional<std::string_view> request_filter) {
  const std::string_view filter = bundle_request_filter(request_filter);
  EvidenceSessionView view;
  // Bundles that fail the filter keep their units for later calls. A second call for the same
  // request would find its bundles already emptied.
  for (ArtifactEvidenceBundle& bundle : bundles)
    if (bundle_passes_filter(bundle.manifest, filter))
      append_artifact_units_to_evidence_view(view, bundle.manifest.request_id, bundle.manifest.step,
                                             std::move(bundle.citation_units), std::move(bundle.metric_units));
  return view;
}

}  // namespace ostrel::evidence
