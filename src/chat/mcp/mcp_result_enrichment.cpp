#include "chat/mcp/mcp_result_enrichment.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "llm/result_warnings.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::array<std::string_view, 3> saved_document_fields{"session_file_path", "file_path", "saved_to"};
constexpr std::array<std::string_view, 3> standard_search_members{"result_files", "bundle_dir", "retry_trace"};
constexpr std::array<std::string_view, 4> search_row_identity_fields{"source", "patent_number", "paper_id", "title"};
constexpr std::array<std::string_view, 3> fetch_counts{"total", "success_count", "failed_count"};

bool any_row_has(const infra::Json& result, std::span<const std::string_view> fields) {
  const auto* rows = infra::json_member(result, "results");
  if (rows == nullptr || !rows->is_array()) return false;
  return std::ranges::any_of(*rows, [&](const infra::Json& row) {
    return row.is_object() && std::ranges::any_of(fields, [&](auto field) { return row.contains(field); });
  });
}

bool has_unsigned(const infra::Json& result, std::string_view key) {
  const auto* value = infra::json_member(result, key);
  return value && value->is_number_unsigned();
}

std::uint64_t unsigned_or_zero(const infra::Json& object, std::string_view key) {
  const auto* value = infra::json_member(object, key);
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

std::vector<std::string> keys_of_documents(const std::vector<documents::DocumentFetchItem>& documents) {
  std::vector<std::string> keys;
  for (const auto& document : documents)
    if (!document.key.empty()) keys.push_back(document.key);
  return keys;
}

}  // namespace

void maybe_enrich_web_search_like_mcp_result(const runtime::ToolSessionState& state, const llm::ToolUseRequest& call,
                                             infra::Json& result, runtime::Uint128 latency_ms,
                                             const enrichment::EnrichmentServices& services) {
  if (!services.normalize_web_search) return;
  auto normalized = services.normalize_web_search(call.name, call.input, result);
  if (!normalized) return;
  std::string query;
  if (normalized->query)
    query = *normalized->query;
  else if (const std::string* asked = infra::text_member(call.input, "query"))
    query = infra::trim_whitespace(*asked);
  auto total = std::min<std::uint64_t>(normalized->total_available.value_or(normalized->returned_count),
                                       std::numeric_limits<std::uint32_t>::max());

  std::optional<std::expected<enrichment::WebSearchBundle, std::string>> bundle;
  if (!infra::json_member(result, "result_files") && services.write_web_search_bundle)
    bundle = services.write_web_search_bundle(
        state, {call.id, call.input, query, "web", normalized->rows, static_cast<std::uint32_t>(total), latency_ms});

  if (!result.is_object()) return;
  result["query"] = query;
  result["results"] = normalized->rows;
  result["returned_count"] = normalized->returned_count;
  if (normalized->total_available) result["total_available"] = *normalized->total_available;
  if (!bundle) return;
  if (!*bundle) return llm::append_result_warning(result, fmt::format("web_search_bundle_write_failed: {}", bundle->error()));
  result["result_files"] = (*bundle)->result_files;
  result["quick_access"] = (*bundle)->quick_access;
  result["read_guide"] = (*bundle)->read_guide;
  result["bundle_dir"] = (*bundle)->bundle_dir;
}

void maybe_enrich_patent_paper_fetch_like_mcp_result(runtime::ToolSessionState& state,
                                                     const llm::ToolUseRequest& call, infra::Json& result,
                                                     const enrichment::EnrichmentServices& services) {
  if (!mcp::looks_like_mcp_tool_alias(call.name) || infra::json_member(result, "manifest_path")) return;
  if (any_row_has(result, saved_document_fields)) return;
  if (!services.normalize_document_fetch || !services.materialize_document_fetch) return;
  auto normalized = services.normalize_document_fetch(call.name, call.input, result);
  if (!normalized) return;
  const auto* images = infra::json_member(call.input, "include_images");
  enrichment::DocumentMaterializeRequest request{
      .tool_name = call.name,
      .key_type = normalized->key_type.value_or("url"),
      .keys = normalized->keys.empty() ? keys_of_documents(normalized->documents) : normalized->keys,
      .include_images = images && images->is_boolean() && images->get<bool>(),
      .documents = normalized->documents,
  };
  auto summary = services.materialize_document_fetch(state, request);
  if (!summary)
    return llm::append_result_warning(result, fmt::format("patent_paper_fetch_materialize_failed: {}", summary.error()));
  if (summary->is_object()) {
    const std::uint64_t counts[] = {normalized->total, normalized->success_count, normalized->failed_count};
    for (std::size_t i = 0; i < fetch_counts.size(); ++i) {
      auto key = std::string(fetch_counts[i]);
      (*summary)[key] = std::max(unsigned_or_zero(*summary, key), counts[i]);
    }
  }
  result = std::move(*summary);
}

void maybe_enrich_patent_paper_search_like_mcp_result(const llm::ToolUseRequest& call, infra::Json& result,
                                                      const enrichment::EnrichmentServices& services) {
  if (!mcp::looks_like_mcp_tool_alias(call.name)) return;
  const auto* rows = infra::json_member(result, "results");
  bool standard_shape =
      rows && rows->is_array() && (has_unsigned(result, "returned_count") || has_unsigned(result, "matched_total"));
  if (standard_shape) {
    bool finished =
        std::ranges::any_of(standard_search_members, [&](auto key) { return infra::json_member(result, key); }) ||
        any_row_has(result, search_row_identity_fields);
    if (finished) return;
  }
  if (!services.standard_document_search) return;
  if (auto standard = services.standard_document_search(call.name, call.input, result)) result = std::move(*standard);
}

void annotate_broker_like_followup_handles(const std::optional<runtime::ResolvedMcpToolCall>& resolved,
                                           infra::Json& result, std::size_t published_handles) {
  if (!resolved || !resolved->planning_profile.is_broker || published_handles != 0 || !result.is_object()) return;
  result["path_handles"] = infra::Json::array();
  result["files_followup_allowed"] = false;
  result["read_guide"] = infra::Json::array(
      {"No file handles were published for this tool result. Do not call files unless path_handles contains a "
       "handle."});
}

}  // namespace ostrel::chat
