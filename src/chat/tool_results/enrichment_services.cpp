/*
 * Fills the enrichment table with functions that find nothing to enrich. The normalisers and the
 * document search return no value, the check for a standard search says false, and the functions
 * that would write files return an error text. Callers can therefore call each entry filled in
 * here without testing it first.
 */
#include "chat/tool_results/enrichment_services.hpp"

namespace ostrel::chat::enrichment {

const EnrichmentServices& pending_enrichment_services() {
  // Built once, on the first call, and shared afterwards, so the returned reference stays valid
  // until the program ends. The lambdas capture nothing and hold no state between calls.
  static const EnrichmentServices services{
      .normalize_web_search = [](std::string_view, const infra::Json&, const infra::Json&)
          -> std::optional<NormalizedWebSearch> { return std::nullopt; },
      .write_web_search_bundle = [](const runtime::SessionState&, const WebSearchBundleRequest&)
          -> std::expected<WebSearchBundle, std::string> {
        return std::unexpected("search bundles are not available yet");
      },
      .normalize_document_fetch = [](std::string_view, const infra::Json&, const infra::Json&)
          -> std::optional<NormalizedDocumentFetch> { return std::nullopt; },
      .materialize_document_fetch = [](runtime::SessionState, const DocumentMaterializeRequest&)
          -> std::expected<infra::Json, std::string> {
        return std::unexpected("document materialisation is not available yet");
      },
      .standard_document_search = [](std::string_view, const infra::Json&, const infra::Json&)
          -> std::optional<infra::Json> { return std::nullopt; },
      .looks_like_standard_document_search = [](const infra::Json&) { return false; },
      .write_document_search_bundle = [](const runtime::SessionState&, std::string_view, const infra::Json&,
                                         const tools::DocumentSearchExecution&)
          -> std::expected<tools::DocumentSearchBundleFiles, std::string> {
        return std::unexpected("search bundles are not available yet");
      },
  };
  return services;
}

}  // namespace ostrel::chat::enrichment
