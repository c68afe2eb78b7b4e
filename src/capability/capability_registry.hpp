#pragma once
// The capabilities the system prompt binds to tools: document search (bound
// to both patent.search and paper.search), document fetch (patent.fetch and
// paper.fetch) and web search, each to at most one of the turn's MCP tools,
// chosen by the scores of mcp/capability/capability_scoring.hpp. A tool bound
// for document search or fetch is never the web-search tool. Pure.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/tool_definition.hpp"
#include "mcp/capability/capability_scoring.hpp"

namespace ostrel::capability {

struct CapabilitySpec {
  std::string_view capability;
  std::string_view description;
  std::string_view follow_up;       // how a result is followed up
  std::string_view content_format;  // the form of a result
};

inline constexpr std::array<CapabilitySpec, 5> capability_specs{{
    {"patent.search", "Search patent prior art, assignees, IPC, and filing metadata.", "prompt_view_rows",
     "structured_rows"},
    {"paper.search", "Search technical papers and literature records.", "prompt_view_rows", "structured_rows"},
    {"patent.fetch", "Fetch patent markdown/full text by Quillop URL or patent number.", "files_after_fetch",
     "markdown"},
    {"paper.fetch", "Fetch paper markdown by Quillop URL or other supported keys.", "files_after_fetch", "markdown"},
    {"web.search", "Search the public web for news, company pages, and other non-patent materials.",
     "prompt_view_rows", "structured_rows"},
}};

struct CapabilityBinding {
  std::string tool;      // the alias the model calls
  std::string provider;  // its MCP server
  std::string source;    // "mcp_server"
  std::string capability;
  std::string description;
  std::string follow_up;
  std::string content_format;
};

struct ScoredCandidate {
  const mcp::CapabilityCandidate* candidate = nullptr;
  std::uint32_t score = 0;
};

using CapabilityScoreFunction = mcp::CapabilityScore (*)(const mcp::CapabilityCandidate&);

// The highest score; on a tie a discovery tool before any other role, then
// the smaller alias (bytes), the later of equal aliases. None when every
// candidate is rejected.
std::optional<ScoredCandidate> select_best_document_candidate(const std::vector<mcp::CapabilityCandidate>& candidates,
                                                              CapabilityScoreFunction score);

CapabilityBinding binding_from_candidate(const mcp::CapabilityCandidate& candidate, const CapabilitySpec& spec);

// Zero to five bindings, always in the order patent.search, paper.search,
// patent.fetch, paper.fetch, web.search.
std::vector<CapabilityBinding> resolve_prompt_capability_bindings(const std::vector<llm::ToolDefinition>& tools);

}  // namespace ostrel::capability
