/*
 * Picks the MCP tools that the prompt's capabilities are bound to.
 * resolve_prompt_capability_bindings turns the turn's tools into candidates, scores them for
 * document search, document fetch and web search, and writes each winner out as one or two
 * bindings. The winners are held as pointers into the local candidate list, so that list must not
 * change once scoring has begun.
 */
#include "capability/capability_registry.hpp"

#include <algorithm>
#include <set>

namespace ostrel::capability {
namespace {

bool is_discovery(const mcp::CapabilityCandidate& candidate) { return candidate.role == mcp::McpToolRole::discovery; }

// The name has to be in capability_specs, as the five literals used below are, because the search
// result is dereferenced without an end check.
const CapabilitySpec& spec_named(std::string_view capability) {
  return *std::ranges::find(capability_specs, capability, &CapabilitySpec::capability);
}

}  // namespace

std::optional<ScoredCandidate> select_best_document_candidate(const std::vector<mcp::CapabilityCandidate>& candidates,
                                                              CapabilityScoreFunction score) {
  std::optional<ScoredCandidate> best;
  for (const mcp::CapabilityCandidate& candidate : candidates) {
    const mcp::CapabilityScore scored = score(candidate);
    // A rejected candidate has no score at all. A score of 0 still counts and wins if nothing
    // better follows.
    if (!scored) continue;
    bool replaces = !best || *scored > best->score;
    if (best && *scored == best->score) {
      const bool discovery = is_discovery(candidate);
      const bool best_discovery = is_discovery(*best->candidate);
      // At equal scores a differing role decides first, so a discovery tool beats another role
      // whatever the aliases. With equal roles, "a_find" replaces "b_find" but not the reverse,
      // and <= lets a later duplicate alias win.
      replaces = discovery != best_discovery ? discovery : candidate.alias <= best->candidate->alias;
    }
    if (replaces) best = ScoredCandidate{&candidate, *scored};
  }
  return best;
}

CapabilityBinding binding_from_candidate(const mcp::CapabilityCandidate& candidate, const CapabilitySpec& spec) {
  return {.tool = candidate.alias,
          .provider = candidate.server.value_or(""),
          .source = "mcp_server",
          .capability = std::string(spec.capability),
          .description = std::string(spec.description),
          .follow_up = std::string(spec.follow_up),
          .content_format = std::string(spec.content_format)};
}

std::vector<CapabilityBinding> resolve_prompt_capability_bindings(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<mcp::CapabilityCandidate> candidates;
  candidates.reserve(tools.size());
  for (const llm::ToolDefinition& tool : tools)
    candidates.push_back(mcp::build_capability_candidate(tool.name, tool.description, tool.input_schema, std::nullopt,
                                                         std::nullopt, std::nullopt));
  // Sorted before any pointer is taken, since sorting moves the elements. Stability keeps equal
  // aliases in input order, so the tie rule settles on the last one given.
  std::ranges::stable_sort(candidates, {}, &mcp::CapabilityCandidate::alias);

  const std::optional<ScoredCandidate> search = select_best_document_candidate(candidates, mcp::document_search_score);
  const std::optional<ScoredCandidate> fetch = select_best_document_candidate(candidates, mcp::document_fetch_score);
  std::set<std::string_view> used;
  // One tool may win both search and fetch; the set then holds a single alias.
  if (search) used.insert(search->candidate->alias);
  if (fetch) used.insert(fetch->candidate->alias);

  std::optional<ScoredCandidate> web;
  for (const mcp::CapabilityCandidate& candidate : candidates) {
    // The exclusion goes by alias, so a duplicate of a bound document tool is skipped too.
    if (used.contains(candidate.alias)) continue;
    const mcp::CapabilityScore scored = mcp::web_search_score(candidate);
    if (!scored) continue;
    // Same tie rule on aliases as for documents, but the discovery role gives no advantage here.
    if (!web || *scored > web->score || (*scored == web->score && candidate.alias <= web->candidate->alias))
      web = ScoredCandidate{&candidate, *scored};
  }

  std::vector<CapabilityBinding> bindings;
  if (search) {
    // One search tool serves two capabilities. With search and web found but no fetch, the result
    // is patent.search, paper.search, web.search.
    bindings.push_back(binding_from_candidate(*search->candidate, spec_named("patent.search")));
    bindings.push_back(binding_from_candidate(*search->candidate, spec_named("paper.search")));
  }
  if (fetch) {
    bindings.push_back(binding_from_candidate(*fetch->candidate, spec_named("patent.fetch")));
    bindings.push_back(binding_from_candidate(*fetch->candidate, spec_named("paper.fetch")));
  }
  if (web) bindings.push_back(binding_from_candidate(*web->candidate, spec_named("web.search")));
  return bindings;
}

}  // namespace ostrel::capability
