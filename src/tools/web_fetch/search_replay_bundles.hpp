#pragma once
// Replay bundles of searches: the exact rows a web, patent or paper search
// returned, kept in the session's downloads folder for audit, replay and
// strict source URL resolution. Each call makes one new folder
// ("web/search/<stamp>_<call id>" or "document-search/<stamp>_<call id>", the
// stamp a UTC time "20250314T093015.042Z", so names sort in time order)
// holding "results.ndjson" (one compact row per line, keys sorted) and
// "search_trace.json" (the call's trace, indented, keys sorted), and answers
// the paths and three sentences that steer the model to the tool result
// itself.
//
// Written once, in place; nothing is rolled back: a failure after the folder
// is made leaves what was written so far (say "results.ndjson" without its
// trace). Errors are the plain system or JSON texts.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_results/document_search_value.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools::tool_web_fetch {

// The keys a bundle adds to the tool result ("read_guide", "bundle_dir",
// "result_files", "quick_access"): the bundle's own files, as the trace lists them.
using WebSearchBundleOutput = mcp::DocumentSearchBundleFiles;
using DocumentSearchBundleOutput = mcp::DocumentSearchBundleFiles;

// A web search's bundle under downloads/web/search.
std::expected<WebSearchBundleOutput, std::string> write_web_search_bundle(
    const runtime::ToolSessionState& session, std::string_view tool_call_id, const infra::Json& raw_input,
    std::string_view query, std::string_view search_type, const std::vector<infra::Json>& rows,
    std::uint32_t total_available, runtime::Uint128 latency_ms);

// A patent or paper search's bundle under downloads/document-search.
std::expected<DocumentSearchBundleOutput, std::string> write_document_search_bundle(
    const runtime::ToolSessionState& session, std::string_view tool_call_id, const infra::Json& raw_input,
    const mcp::DocumentSearchExecution& execution, runtime::Uint128 latency_ms);

}  // namespace ostrel::tools::tool_web_fetch
