#include "tools/python/python_images.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "infra/files/user_data_paths.hpp"
#include "infra/image_types.hpp"
#include "infra/text/utf8.hpp"
#include "tools/images/image_assets.hpp"
#include "tools/python/python_outputs.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr std::array<std::string_view, 3> upstream_lineage_keys = {"source_artifact_refs", "input_artifact_refs",
                                                                   "derived_from_refs"};

std::vector<std::string> image_output_candidates(const Json& result) {
  auto member = [&](std::string_view key) -> const Json* {
    auto found = result.find(key);
    return found == result.end() ? nullptr : &*found;
  };
  auto candidates = collect_warning_messages(member("output_paths"));
  auto files = collect_result_file_path_strings(member("result_files"));
  candidates.insert(candidates.end(), files.begin(), files.end());
  return candidates;
}

std::optional<std::string> nonblank_result_text(const Json& result, std::string_view key) {
  auto found = result.find(key);
  if (found == result.end() || !found->is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Json image_provenance(const Json& result, const std::string& image_ref, const fs::path& canonical) {
  Json provenance = Json::object();
  provenance["generated_by"] = "python.run";
  Json direct = Json::object();
  for (std::string_view key : {"script_ref", "output_dir_ref"}) {
    if (auto text = nonblank_result_text(result, key)) direct[std::string(key)] = *text;
  }
  if (!direct.empty()) provenance["direct_inputs"] = std::move(direct);
  provenance["generated_refs"] = {{"image_ref", image_ref}, {"output_path", infra::path_text(canonical)}};
  Json upstream = Json::object();
  for (std::string_view key : upstream_lineage_keys) insert_payload_lineage_refs(upstream, result, key);
  if (!upstream.empty()) {
    provenance["upstream_sources"] = std::move(upstream);
    provenance["data_binding"] = "declared_input";
  } else {
    provenance["data_binding"] = "undeclared";
    provenance["limitations"] = Json::array({"no_declared_structured_input"});
  }
  return provenance;
}

bool image_inside_output_roots(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(roots, [&](const fs::path& root) { return infra::path_starts_with(path, root); });
}

// What a non-image output is: its name in "result_files", else its file stem,
// else its extension.
std::optional<std::string> output_kind(const std::string& text, const std::optional<std::string>& label) {
  if (label) return label;
  auto usable = [](std::string_view part) -> std::optional<std::string> {
    std::string_view trimmed = infra::trim_whitespace(part);
    if (trimmed.empty() || !infra::is_valid_utf8(trimmed)) return std::nullopt;
    return std::string(trimmed);
  };
  fs::path path(text);
  if (auto stem = usable(path.stem().native())) return stem;
  std::string_view extension = path.extension().native();
  if (extension.starts_with('.')) extension.remove_prefix(1);
  return usable(extension);
}

}  // namespace

void insert_payload_lineage_refs(Json& target, const Json& result, std::string_view key) {
  auto found = result.find(key);
  if (found == result.end() || !found->is_array()) return;
  Json refs = Json::array();
  for (const Json& entry : *found) {
    if (!entry.is_string()) continue;
    std::string_view trimmed = infra::trim_whitespace(entry.get_ref<const std::string&>());
    if (!trimmed.empty()) refs.push_back(std::string(trimmed));
  }
  if (!refs.empty()) target[std::string(key)] = std::move(refs);
}

std::vector<std::string> register_local_image_outputs_as_assets(runtime::ToolSessionState& state, const Json& result,
                                                                const std::vector<fs::path>& roots,
                                                                std::vector<std::string>& warnings) {
  std::vector<std::string> refs;
  std::set<std::string> seen;
  for (const std::string& candidate : image_output_candidates(result)) {
    if (!seen.insert(candidate).second || !fs::path(candidate).is_absolute()) continue;
    if (!infra::preview_image_mime_from_path(candidate)) continue;
    auto canonical = canonicalize_existing_local_output_path(candidate);
    if (!canonical || !image_inside_output_roots(*canonical, roots)) continue;
    auto asset = images::resolve_or_register_image_asset(state, infra::path_text(*canonical), "local");
    if (!asset) {
      warnings.push_back(fmt::format("Failed to register python output image '{}': {}", candidate, asset.error()));
      continue;
    }
    asset->origin_kind = "generated";
    asset->provenance = infra::OrderedJson(image_provenance(result, asset->image_ref, *canonical));
    std::string ref = asset->image_ref;
    state.image_assets[ref] = std::move(*asset);
    if (std::ranges::find(refs, ref) == refs.end()) refs.push_back(std::move(ref));
  }
  return refs;
}

void publish_python_image_refs(Json& result, const std::vector<std::string>& image_refs) {
  if (image_refs.empty()) return;
  std::vector<std::pair<std::string, std::optional<std::string>>> outputs;
  auto add = [&](std::string text, std::optional<std::string> label) {
    if (std::ranges::none_of(outputs, [&](const auto& output) { return output.first == text; })) {
      outputs.emplace_back(std::move(text), std::move(label));
    }
  };
  if (auto paths = result.find("output_paths"); paths != result.end()) {
    for (std::string& text : collect_warning_messages(&*paths)) add(std::move(text), std::nullopt);
  }
  if (auto files = result.find("result_files"); files != result.end() && files->is_object()) {
    for (const auto& [key, value] : files->items()) {
      if (!value.is_string()) continue;
      std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
      if (!trimmed.empty()) add(std::string(trimmed), key);
    }
  }
  Json kinds = Json::array();
  for (const auto& [text, label] : outputs) {
    if (infra::preview_image_mime_from_path(text)) continue;
    auto kind = output_kind(text, label);
    if (kind && std::ranges::find(kinds, Json(*kind)) == kinds.end()) kinds.push_back(*kind);
  }
  const std::size_t total = outputs.size();
  result["image_refs"] = image_refs;
  result["first_image_ref"] = image_refs.front();
  result["generated_visuals"] = true;
  result["total_outputs"] = total;
  result["image_outputs"] = image_refs.size();
  result["non_image_outputs"] = total > image_refs.size() ? total - image_refs.size() : 0;
  if (!kinds.empty()) {
    result["non_image_kinds"] = std::move(kinds);
  } else {
    result.erase("non_image_kinds");
  }
  result["image_analysis_policy"] = {
      {"mode", "explicit_visual_inspection_only"},
      {"preview_preferred", true},
      {"follow_up",
       "Show generated visuals inline by default. Reuse the same @image refs only when the user explicitly asks for "
       "visual inspection."}};
}

}  // namespace ostrel::tools
