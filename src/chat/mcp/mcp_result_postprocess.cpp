#include "chat/mcp/mcp_result_postprocess.hpp"

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/capability/capability_scoring.hpp"
#include "mcp/mcp_results/document_fetch_request.hpp"
#include "mcp/mcp_results/document_search_value.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// True when the result's "error" stops post-processing: anything but a
// missing key or a blank string (null and false included).
bool carries_error_member(const Json& result) {
  if (!result.is_object()) return false;
  auto error = result.find("error");
  if (error == result.end()) return false;
  if (!error->is_string()) return true;
  return !infra::trim_whitespace(error->get_ref<const std::string&>()).empty();
}

// The registry's error test, with a blank "error" (already let through above) not counting.
bool reports_error(const Json& result) {
  if (!result.is_object() || !result.contains("error")) return mcp::mcp_result_has_error(result);
  Json probe = result;
  probe.erase("error");
  return mcp::mcp_result_has_error(probe);
}

std::vector<Json> rows_of(const Json& value) {
  if (!value.is_object()) return {};
  auto rows = value.find("results");
  if (rows == value.end() || !rows->is_array()) return {};
  return std::vector<Json>(rows->begin(), rows->end());
}

std::optional<std::uint64_t> unsigned_member(const Json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(key);
  if (found == value.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto number = found->get<std::int64_t>();
  if (number < 0) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

std::expected<Json, std::string> postprocess_search(const runtime::ToolSessionState& session,
                                                    const McpPostprocessInput& input, Json result,
                                                    const enrichment::EnrichmentServices& services) {
  if (!services.standard_document_search) return result;
  auto standard = services.standard_document_search(input.tool_name, input.prepared_arguments, result);
  if (!standard) return result;
  mcp::DocumentSearchExecution execution{
      .tool_name = std::string(input.tool_name),
      .query = mcp::document_search_query(input.prepared_arguments),
      .sources = mcp::document_search_sources(input.prepared_arguments),
      .topk_limit = mcp::document_search_topk_limit(input.call.input_schema),
      .prepared_arguments = input.prepared_arguments,
      .rows = rows_of(*standard),
      .warnings = {},
      .retry_trace = {},
      .normalized_result = *standard,
      .matched_total = unsigned_member(*standard, "matched_total"),
      .returned_count = unsigned_member(*standard, "returned_count").value_or(0),
  };
  if (auto warning = mcp::sparse_patent_metadata_warning(execution.rows)) execution.warnings.push_back(*warning);

  std::optional<mcp::DocumentSearchBundleFiles> bundle;
  if (services.write_document_search_bundle)
    if (auto written = services.write_document_search_bundle(session, input.tool_call_id, input.raw_arguments,
                                                             execution))
      bundle = std::move(*written);
  Json value = std::move(*standard);
  mcp::decorate_document_search_value(value, execution, input.schema_fingerprint, bundle);
  return value;
}

std::expected<Json, std::string> postprocess_fetch(runtime::ToolSessionState& session,
                                                   const McpPostprocessInput& input, Json result,
                                                   const enrichment::EnrichmentServices& services) {
  if (!services.normalize_document_fetch || !services.materialize_document_fetch) return result;
  auto normalized = services.normalize_document_fetch(input.tool_name, input.prepared_arguments, result);
  if (!normalized) return result;
  std::vector<std::optional<std::string>> row_key_types;
  for (const auto& row : normalized->documents) {
    std::optional<std::string> type;
    if (const std::string* own = infra::text_member(row.value, "key_type")) type = *own;
    row_key_types.push_back(std::move(type));
  }
  auto request =
      mcp::prepare_document_fetch_request(input.prepared_arguments, row_key_types, input.call.input_schema);
  if (!request) return std::unexpected(std::move(request.error()));
  auto materialized = services.materialize_document_fetch(session, {.tool_name = std::string(input.tool_name),
                                                                    .key_type = request->key_type,
                                                                    .keys = request->keys,
                                                                    .include_images = request->include_images,
                                                                    .documents = normalized->documents});
  if (!materialized) return std::unexpected(std::move(materialized.error()));
  mcp::annotate_mcp_result_metadata(*materialized, input.schema_fingerprint);
  return std::move(*materialized);
}

}  // namespace

std::expected<Json, std::string> postprocess_mcp_result_by_semantic_kind(runtime::ToolSessionState& session,
                                                                         const McpPostprocessInput& input,
                                                                         Json result,
                                                                         const enrichment::EnrichmentServices& services) {
  const auto kind = mcp::resolve_semantic_kind_for_mcp_tool(input.tool_name, input.call.input_schema,
                                                            input.call.server_name, input.call.original_name,
                                                            mcp::mcp_tool_role_from_name(input.call.role));
  mcp::annotate_mcp_result_metadata(result, input.schema_fingerprint);
  if (carries_error_member(result) || reports_error(result)) return result;
  if (!kind) return result;
  switch (*kind) {
    case mcp::ToolSemanticKind::document_search:
      return postprocess_search(session, input, std::move(result), services);
    case mcp::ToolSemanticKind::document_fetch:
      return postprocess_fetch(session, input, std::move(result), services);
    case mcp::ToolSemanticKind::web_search:
      return result;
  }
  return result;
}

}  // namespace ostrel::chat
