#include "chat/mcp/enrichment_services.hpp"

#include "documents/document_fetch_runtime.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/web_fetch/search_replay_bundles.hpp"

namespace ostrel::chat::enrichment {
namespace {

std::optional<NormalizedWebSearch> normalize_web_search(std::string_view tool, const infra::Json& input,
                                                        const infra::Json& result) {
  auto normalized = tools::normalize_web_search_like_result(tool, input, result);
  if (!normalized) return std::nullopt;
  NormalizedWebSearch search{.query = std::move(normalized->query),
                             .rows = {},
                             .returned_count = normalized->returned_count,
                             .total_available = normalized->matched_total};
  for (auto& row : normalized->rows) search.rows.push_back(std::move(row.value));
  return search;
}

std::optional<infra::Json> standard_document_search(std::string_view, const infra::Json& input,
                                                    const infra::Json& result) {
  auto search = tools::normalize_patent_paper_search_like_result(input, result);
  if (!search) return std::nullopt;
  return tools::build_standard_patent_paper_search_result_value(*search);
}

std::expected<WebSearchBundle, std::string> write_web_search_bundle(const runtime::ToolSessionState& session,
                                                                    const WebSearchBundleRequest& request) {
  auto written = tools::tool_web_fetch::write_web_search_bundle(session, request.call_id, request.input, request.query,
                                                                request.source_label, request.rows, request.total,
                                                                request.latency_ms);
  if (!written) return std::unexpected(std::move(written.error()));
  return WebSearchBundle{.result_files = std::move(written->result_files),
                         .quick_access = std::move(written->quick_access),
                         .read_guide = std::move(written->read_guide),
                         .bundle_dir = std::move(written->bundle_dir)};
}

std::optional<NormalizedDocumentFetch> normalize_document_fetch(std::string_view, const infra::Json& input,
                                                                const infra::Json& result) {
  auto normalized = tools::normalize_patent_paper_fetch_like_result(input, result);
  if (!normalized) return std::nullopt;
  return NormalizedDocumentFetch{.key_type = std::move(normalized->key_type),
                                 .keys = std::move(normalized->keys),
                                 .documents = std::move(normalized->items),
                                 .total = normalized->total,
                                 .success_count = normalized->success_count,
                                 .failed_count = normalized->failed_count};
}

std::expected<infra::Json, std::string> materialize_document_fetch(runtime::ToolSessionState& session,
                                                                   const DocumentMaterializeRequest& request) {
  return documents::materialize_document_fetch_result(session,
                                                      {.tool_name = request.tool_name,
                                                       .key_type = request.key_type,
                                                       .requested_keys = request.keys,
                                                       .include_images = request.include_images},
                                                      request.documents);
}

// The dispatcher's post-processing has no latency of its own to record.
std::expected<mcp::DocumentSearchBundleFiles, std::string> write_document_search_bundle(
    const runtime::ToolSessionState& session, std::string_view call_id, const infra::Json& raw_arguments,
    const mcp::DocumentSearchExecution& execution) {
  return tools::tool_web_fetch::write_document_search_bundle(session, call_id, raw_arguments, execution, 0);
}

}  // namespace

const EnrichmentServices& pending_enrichment_services() {
  static const EnrichmentServices services{
      .normalize_web_search = normalize_web_search,
      .write_web_search_bundle = write_web_search_bundle,
      .normalize_document_fetch = normalize_document_fetch,
      .materialize_document_fetch = materialize_document_fetch,
      .standard_document_search = standard_document_search,
      .looks_like_standard_document_search = tools::looks_like_standard_patent_paper_search_result,
      .write_document_search_bundle = write_document_search_bundle,
  };
  return services;
}

}  // namespace ostrel::chat::enrichment
