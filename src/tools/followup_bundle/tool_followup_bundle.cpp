#include "tools/followup_bundle/tool_followup_bundle.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "runtime/path_handles.hpp"
#include "tools/followup_bundle/followup_bundle_images.hpp"
#include "tools/followup_bundle/followup_bundle_mcp.hpp"

namespace ostrel::tools::tool_followup_bundle {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using infra::OrderedJson;

struct BundleFileSpec {
  std::string relative_path;
  std::string kind;
  BundleFileContent content;
};

struct BundleSidecarSpec {
  BundleFileSpec file;
  bool is_continuation = false;
};

struct Counts {
  std::optional<std::uint64_t> returned, total, remaining;
};

struct Representation {
  BundleFileSpec primary;
  std::shared_ptr<const Json> primary_reads;  // what the primary file reads in place, besides the result
  std::vector<BundleSidecarSpec> sidecars;
  std::vector<std::string> capabilities;
  Counts counts;
  std::optional<std::string> summary;  // none: the generic summary
};

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> non_negative(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> summary_u64_field(const Json& payload, std::initializer_list<std::string_view> keys) {
  const Json* summary = member(payload, "result_summary");
  for (auto key : keys) {
    if (summary && summary->is_object())
      if (auto count = non_negative(member(*summary, key))) return count;
    if (auto count = non_negative(member(payload, key))) return count;
  }
  return std::nullopt;
}

std::optional<std::string> summary_string_field(const Json& payload, std::string_view key) {
  for (const Json* source : {member(payload, "result_summary"), &payload}) {
    const Json* value = source ? member(*source, key) : nullptr;
    if (value && value->is_string()) {
      std::string_view trimmed = infra::trim_whitespace(value->get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::nullopt;
}

// The payload's status, except the "ok" the context payload gives every
// result without a status of its own: such a result has none ("complete" in
// the manifest, no summary line), while a failed call keeps its "error".
std::optional<std::string> bundle_status(const Json& payload, const Json& result) {
  if (const Json* summary = member(payload, "result_summary"))
    if (auto status = summary_string_field(*summary, "status")) return status;
  auto status = summary_string_field(payload, "status");
  const Json* own = member(result, "status");
  const bool has_own = own && own->is_string() && !infra::trim_whitespace(own->get_ref<const std::string&>()).empty();
  if (status && *status == "ok" && !has_own) return std::nullopt;
  return status;
}

std::vector<std::string> dedupe_strings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& value : values)
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
  return out;
}

std::vector<std::string> payload_capabilities(const Json& payload) {
  const Json* list = member(payload, "available_capabilities");
  if (!list)
    if (const Json* summary = member(payload, "result_summary")) list = member(*summary, "available_capabilities");
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list)
    if (item.is_string())
      if (std::string_view text = infra::trim_whitespace(item.get_ref<const std::string&>()); !text.empty())
        out.emplace_back(text);
  return out;
}

std::string infer_sidecar_kind(std::string_view relative_path) {
  if (relative_path.ends_with(".ndjson")) return "state_ndjson";
  if (relative_path.ends_with(".json")) return "state_json";
  if (relative_path.ends_with(".md")) return "state_markdown";
  return "sidecar";
}

BundleFileSpec image_bundle_file_spec(const followup_bundle_images::ImagesFollowupBundleFile& file, std::string kind) {
  BundleFileContent content;
  if (const auto* text = std::get_if<std::string>(&file.body))
    content = *text;
  else
    content = std::get<Json>(file.body);
  return {file.relative_path, std::move(kind), std::move(content)};
}

Representation images_representation(const followup_bundle_images::ImagesFollowupBundleManifest& images) {
  Representation out;
  out.primary = image_bundle_file_spec(images.primary_file, images.primary_kind);
  for (const auto& sidecar : images.sidecar_files)
    out.sidecars.push_back({image_bundle_file_spec(sidecar, infer_sidecar_kind(sidecar.relative_path)),
                            images.continuation_relative_path == sidecar.relative_path});
  out.capabilities = dedupe_strings(images.capabilities);
  auto first = [&](std::string_view a, std::string_view b) {
    if (auto value = non_negative(member(images.counts, a))) return value;
    return b.empty() ? std::nullopt : non_negative(member(images.counts, b));
  };
  out.counts = {first("ready", "images_analyzed"), first("total", "total_in_scope"), first("remaining", "")};
  out.summary = images.summary_markdown;
  return out;
}

Representation mcp_representation(std::string_view tool_name, const Json& result, const Json& payload) {
  auto artifacts = followup_bundle_mcp::build_generic_mcp_followup_artifacts(tool_name, result);
  const auto& manifest = artifacts.bundle_blueprint.manifest;
  Representation out;
  std::string kind;
  if (manifest.primary_file_kind == followup_bundle_mcp::GenericMcpPrimaryFileKind::results_ndjson) {
    kind = "rows_ndjson";
  } else {
    switch (artifacts.direct_result_summary.primary_payload_kind) {
      case followup_bundle_mcp::GenericMcpPrimaryPayloadKind::text: kind = "text_json"; break;
      case followup_bundle_mcp::GenericMcpPrimaryPayloadKind::text_preview: kind = "text_preview_json"; break;
      default: kind = "json_object"; break;
    }
  }
  for (auto& file : artifacts.bundle_blueprint.files) {
    if (file.relative_path == manifest.primary_file_path) out.primary = {file.relative_path, kind, std::move(file.content)};
    else if (file.relative_path == manifest.summary_file_path) out.summary = std::get<std::string>(std::move(file.content));
  }
  out.primary_reads = std::move(artifacts.read_payload);
  out.capabilities = payload_capabilities(payload);
  out.capabilities.push_back("files_readable");
  if (kind == "rows_ndjson") out.capabilities.push_back("structured_rows_readable");
  if (artifacts.direct_result_summary.has_more.value_or(false)) out.capabilities.push_back("continuable");
  out.capabilities = dedupe_strings(out.capabilities);
  out.counts = {artifacts.direct_result_summary.returned_count, artifacts.direct_result_summary.total_count, std::nullopt};
  return out;
}

Representation generic_representation(const Json& result, const Json& payload) {
  Representation out;
  bool found_rows = false;
  for (const char* pointer : {"/results", "/items", "/rows", "/docs", "/hits", "/data/docs"}) {
    const Json::json_pointer at(pointer);
    if (!result.is_object() || !result.contains(at)) continue;
    const Json& value = result.at(at);
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const Json& row) { return row.is_object(); }))
      continue;
    out.primary = {"primary/results.ndjson", "rows_ndjson", BundleRows{&value}};
    found_rows = true;
    break;
  }
  if (!found_rows) {
    if (result.is_string())
      out.primary = {"primary/result.md", "text", BundleValue{&result}};
    else
      out.primary = {"primary/result.json", "json_object", BundleValue{&result}};
  }
  out.counts = {summary_u64_field(payload, {"returned_count", "ready_count"}),
                summary_u64_field(payload, {"total_count", "total", "previewable_count", "images_analyzed"}),
                summary_u64_field(payload, {"remaining_count"})};
  out.capabilities = dedupe_strings(payload_capabilities(payload));
  return out;
}

std::string generic_summary(const llm::ToolUseRequest& call, std::string_view request_id, std::uint32_t step,
                            const Json& payload, const std::optional<std::string>& status, const Counts& counts,
                            const std::string& primary_ref, const std::optional<std::string>& continuation_ref) {
  std::vector<std::string> lines{fmt::format("- tool: {}", call.name), fmt::format("- tool_call_id: {}", call.id),
                                 fmt::format("- request_id: {}", request_id), fmt::format("- step: {}", step)};
  if (status) lines.push_back("- status: " + *status);
  if (auto action = summary_string_field(payload, "action")) lines.push_back("- action: " + *action);
  if (counts.returned) lines.push_back(fmt::format("- returned_count: {}", *counts.returned));
  if (counts.total) lines.push_back(fmt::format("- total_count: {}", *counts.total));
  if (counts.remaining) lines.push_back(fmt::format("- remaining_count: {}", *counts.remaining));
  lines.push_back("- primary_ref: " + primary_ref);
  if (continuation_ref) lines.push_back("- continuation_ref: " + *continuation_ref);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::expected<std::string, std::string> reference_of(const runtime::ToolSessionState& session, const fs::path& path) {
  if (auto ref = runtime::canonical_user_visible_ref_for_path(session, path)) return *ref;
  return std::unexpected(fmt::format("failed to build session path handle for {}", path.string()));
}

}  // namespace

std::expected<WrittenToolFollowupBundle, std::string> write_tool_followup_bundle(
    const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
    const llm::ToolUseRequest& call, const Json& result, const Json& payload) {
  // Never fall back to the working folder of the process.
  if (session.session_dir.empty()) return std::unexpected(std::string("the session has no folder to store results in"));
  const fs::path folder = session.session_dir / "tool_bundles" / infra::sanitize_path_segment(request_id) /
                          infra::sanitize_path_segment(call.id);
  if (auto made = infra::ensure_dir(folder); !made) return std::unexpected(made.error());

  Representation representation;
  const std::optional<Json> input = call.input;
  if (auto images = followup_bundle_images::build_images_followup_bundle_representation(input, result))
    representation = images_representation(*images);
  else if (mcp::looks_like_mcp_tool_alias(call.name))
    representation = mcp_representation(call.name, result, payload);
  else
    representation = generic_representation(result, payload);

  if (auto written = write_bundle_file(folder / representation.primary.relative_path, representation.primary.content);
      !written)
    return std::unexpected(written.error());
  std::optional<std::string> continuation_ref;
  OrderedJson assets = OrderedJson::array();
  for (const auto& sidecar : representation.sidecars) {
    const fs::path path = folder / sidecar.file.relative_path;
    if (auto written = write_bundle_file(path, sidecar.file.content); !written) return std::unexpected(written.error());
    auto ref = reference_of(session, path);
    if (!ref) return std::unexpected(ref.error());
    if (sidecar.is_continuation) continuation_ref = *ref;
    OrderedJson asset;
    asset["kind"] = sidecar.file.kind;
    asset["path_ref"] = *ref;
    assets.push_back(std::move(asset));
  }
  auto manifest_ref = reference_of(session, folder / "manifest.json");
  if (!manifest_ref) return std::unexpected(manifest_ref.error());
  auto summary_ref = reference_of(session, folder / "summary.md");
  if (!summary_ref) return std::unexpected(summary_ref.error());
  auto primary_ref = reference_of(session, folder / representation.primary.relative_path);
  if (!primary_ref) return std::unexpected(primary_ref.error());

  const std::optional<std::string> status = bundle_status(payload, result);
  const std::string summary = representation.summary.value_or(
      generic_summary(call, request_id, step, payload, status, representation.counts, *primary_ref, continuation_ref));
  if (auto written = write_bundle_file(folder / "summary.md", summary); !written) return std::unexpected(written.error());

  OrderedJson counts = OrderedJson::object();
  if (representation.counts.returned) counts["returned"] = *representation.counts.returned;
  if (representation.counts.total) counts["total"] = *representation.counts.total;
  if (representation.counts.remaining) counts["remaining"] = *representation.counts.remaining;
  OrderedJson manifest;
  manifest["bundle_version"] = "v1";
  manifest["tool_name"] = call.name;
  manifest["tool_call_id"] = call.id;
  manifest["request_id"] = std::string(request_id);
  manifest["step"] = step;
  manifest["status"] = status.value_or("complete");
  manifest["primary_kind"] = representation.primary.kind;
  manifest["primary_ref"] = *primary_ref;
  manifest["summary_ref"] = *summary_ref;
  if (continuation_ref) manifest["continuation_ref"] = *continuation_ref;
  manifest["counts"] = std::move(counts);
  if (!representation.capabilities.empty()) manifest["capabilities"] = representation.capabilities;
  OrderedJson follow_up;
  follow_up["mode"] = "files_first";
  follow_up["hint"] = "Read manifest.json first, then follow primary_ref for precise recovery.";
  manifest["follow_up"] = std::move(follow_up);
  if (!assets.empty()) manifest["assets"] = std::move(assets);
  if (auto written = infra::write_file_in_place(folder / "manifest.json", infra::json_dump(manifest, 2), bundle_file_mode);
      !written)
    return std::unexpected(written.error());

  return WrittenToolFollowupBundle{*manifest_ref, *summary_ref, *primary_ref, representation.primary.kind,
                                   continuation_ref};
}

void augment_tool_result_payload_with_followup_bundle(Json& payload, const WrittenToolFollowupBundle& bundle) {
  if (!payload.is_object()) return;
  payload["followup_bundle_manifest_ref"] = bundle.manifest_ref;
  payload["followup_bundle_primary_ref"] = bundle.primary_ref;
  payload["followup_bundle_summary_ref"] = bundle.summary_ref;
  payload["followup_bundle_primary_kind"] = bundle.primary_kind;
  if (bundle.continuation_ref) payload["followup_bundle_continuation_ref"] = *bundle.continuation_ref;
  payload["recovery_entry_ref"] = bundle.manifest_ref;
  if (!payload.contains("result_summary")) payload["result_summary"] = Json::object();
  Json& summary = payload["result_summary"];
  if (!summary.is_object()) return;
  auto add = [&](const char* key, const std::string& value) {
    if (!summary.contains(key)) summary[key] = value;
  };
  add("followup_bundle_manifest_ref", bundle.manifest_ref);
  add("followup_bundle_primary_ref", bundle.primary_ref);
  add("followup_bundle_summary_ref", bundle.summary_ref);
  add("followup_bundle_primary_kind", bundle.primary_kind);
  if (bundle.continuation_ref) add("followup_bundle_continuation_ref", *bundle.continuation_ref);
  summary["recovery_entry_ref"] = bundle.manifest_ref;
}

}  // namespace ostrel::tools::tool_followup_bundle
