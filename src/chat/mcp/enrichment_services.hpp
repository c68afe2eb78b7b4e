#pragma once
// The services the MCP result enrichers lean on: the per-tool normalisers, the
// search replay bundle writers and the document materialiser. The services
// in use are the real ones; tests pass doubles of the same shape.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_fetch_types.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "mcp/mcp_results/document_search_value.hpp"

namespace ostrel::chat::enrichment {

struct NormalizedWebSearch {
  std::optional<std::string> query;
  std::vector<infra::Json> rows;
  std::uint64_t returned_count = 0;
  std::optional<std::uint64_t> total_available;
};

struct WebSearchBundleRequest {
  std::string call_id;
  infra::Json input;
  std::string query;
  std::string source_label;
  std::vector<infra::Json> rows;
  std::uint32_t total = 0;
  runtime::Uint128 latency_ms = 0;
};

struct WebSearchBundle {
  infra::Json result_files;
  infra::Json quick_access;
  std::vector<std::string> read_guide;
  std::string bundle_dir;
};

struct NormalizedDocumentFetch {
  std::optional<std::string> key_type;
  std::vector<std::string> keys;
  std::vector<documents::DocumentFetchItem> documents;
  std::uint64_t total = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
};

struct DocumentMaterializeRequest {
  std::string tool_name;
  std::string key_type;
  std::vector<std::string> keys;
  bool include_images = false;
  std::vector<documents::DocumentFetchItem> documents;
};

struct EnrichmentServices {
  using Normalizer = std::function<std::optional<infra::Json>(std::string_view, const infra::Json&, const infra::Json&)>;

  std::function<std::optional<NormalizedWebSearch>(std::string_view tool, const infra::Json& input,
                                                   const infra::Json& result)>
      normalize_web_search;
  std::function<std::expected<WebSearchBundle, std::string>(const runtime::ToolSessionState&, const WebSearchBundleRequest&)>
      write_web_search_bundle;
  std::function<std::optional<NormalizedDocumentFetch>(std::string_view tool, const infra::Json& input,
                                                       const infra::Json& result)>
      normalize_document_fetch;
  // Registers the fetch's figures in the session it is given.
  std::function<std::expected<infra::Json, std::string>(runtime::ToolSessionState&, const DocumentMaterializeRequest&)>
      materialize_document_fetch;
  // The standard search value ("query", "matched_total", "returned_count",
  // "results") of a recognised patent or paper search result.
  Normalizer standard_document_search;
  // True for a value that already has the standard search shape.
  std::function<bool(const infra::Json&)> looks_like_standard_document_search;
  // Writes the replay bundle of a patent or paper search into the session
  // folder (call id, the arguments the model gave, what was searched).
  std::function<std::expected<mcp::DocumentSearchBundleFiles, std::string>(
      const runtime::ToolSessionState&, std::string_view call_id, const infra::Json& raw_arguments,
      const mcp::DocumentSearchExecution&)>
      write_document_search_bundle;
};

const EnrichmentServices& pending_enrichment_services();

}  // namespace ostrel::chat::enrichment
