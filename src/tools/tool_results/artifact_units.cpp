/*
 * Keeps the two kinds of unit beside a stored result and reads them back through the manifest. One
 * pair of templates serves both kinds: a small table of member pointers selects the file name and
 * the kept flag, and the parser is passed in. Persisting replaces both files and clears both
 * flags, so that later loads open the files instead of assuming empty lists.
 */
#include "tools/tool_results/artifact_units.hpp"

#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {
namespace {

// Where a kind of unit is kept: the manifest's file, and whether the folder keeps one.
struct UnitFile {
  // Pointers to const members: the loaders can read the name and the flag through them but not
  // change the manifest.
  const std::string ToolResultArtifactManifest::*name;
  const std::optional<bool> ToolResultArtifactManifest::*stored;
};
constexpr UnitFile citation_file{&ToolResultArtifactManifest::citation_units_path,
                                 &ToolResultArtifactManifest::citation_units_stored};
constexpr UnitFile metric_file{&ToolResultArtifactManifest::metric_units_path,
                               &ToolResultArtifactManifest::metric_units_stored};

template <class Unit, class Read>
auto load_units(const runtime::ToolSessionState& session, std::string_view artifact_ref,
                const ToolResultArtifactManifest& manifest, UnitFile file, Read read)
    -> std::expected<std::vector<Unit>, std::string> {
  // Must come before the path lookup, as the folder has no file in this case and reading would
  // fail. An absent flag passes on, so there a missing file is an error.
  if (manifest.*file.stored == false) return std::vector<Unit>{};
  auto path = artifact_file_path(artifact_folder(session, artifact_ref), manifest.*file.name);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = read_artifact_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  return read(*text);
}

// Differs from the overload above only in loading the manifest first; a manifest that cannot be
// loaded ends the call with its error.
template <class Unit, class Read>
auto load_units(const runtime::ToolSessionState& session, std::string_view artifact_ref, UnitFile file, Read read)
    -> std::expected<std::vector<Unit>, std::string> {
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return load_units<Unit>(session, artifact_ref, *manifest, file, read);
}

}  // namespace

std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref,
    const std::vector<ArtifactCitationUnit>& citation_units, const std::vector<ArtifactMetricUnit>& metric_units) {
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return manifest;
  const auto folder = artifact_folder(session, artifact_ref);
  // Both files are written below, even for empty lists, so neither flag may stay false. If a call
  // stored without units later gets two citation units, a leftover false would make loading return
  // none of them.
  manifest->citation_units_stored.reset();
  manifest->metric_units_stored.reset();
  const std::vector<ArtifactFile> files = {
      {manifest->citation_units_path, artifact_text_pieces(artifact_json_text(infra::write_json(citation_units)))},
      {manifest->metric_units_path, artifact_text_pieces(artifact_json_text(infra::write_json(metric_units)))}};
  if (auto written = write_artifact_files_and_manifest(folder, files, *manifest); !written)
    return std::unexpected(std::move(written.error()));
  return manifest;
}

std::expected<std::vector<ArtifactCitationUnit>, std::string> load_tool_result_citation_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref) {
  return load_units<ArtifactCitationUnit>(session, artifact_ref, citation_file, read_citation_units);
}

std::expected<std::vector<ArtifactMetricUnit>, std::string> load_tool_result_metric_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref) {
  return load_units<ArtifactMetricUnit>(session, artifact_ref, metric_file, read_metric_units);
}

// The caller's manifest is trusted as it stands: a copy taken before `persist_tool_result_units`
// may still hold a false flag and give an empty list although units are now stored.
std::expected<std::vector<ArtifactCitationUnit>, std::string> load_tool_result_citation_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const ToolResultArtifactManifest& manifest) {
  return load_units<ArtifactCitationUnit>(session, artifact_ref, manifest,
                                          citation_file, read_citation_units);
}

std::expected<std::vector<ArtifactMetricUnit>, std::string> load_tool_result_metric_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const ToolResultArtifactManifest& manifest) {
  return load_units<ArtifactMetricUnit>(session, artifact_ref, manifest, metric_file, read_metric_units);
}

}  // namespace ostrel::tools
