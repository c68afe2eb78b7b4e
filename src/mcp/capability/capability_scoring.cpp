/*
 * Builds a CapabilityCandidate from a tool's declaration and rates it by matching fixed word lists
 * against its schema's property names and its descriptive text. The candidate must be complete
 * first, because each score begins with the role gate. A score then gathers the property names,
 * drops broker tools and weighs what is left. Web search has a second route through the names and
 * description, document search calls the web score to exclude web tools, and the resolver tries
 * the three scores in a fixed order. The word lists must be written in normalised form, or they
 * never match.
 */
#include "mcp/capability/capability_scoring.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using Words = std::initializer_list<std::string_view>;

constexpr std::string_view mcp_alias_prefix = "mcp_";
constexpr std::string_view mcp_alias_separator = "__";

// Blank text becomes no value, so a blank override or alias part counts as not given.
std::optional<std::string> non_blank(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool has_any(const PropertyNameSet& names, Words words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return names.contains(word); });
}

std::uint32_t count_present(const PropertyNameSet& names, Words words) {
  return static_cast<std::uint32_t>(std::ranges::count_if(words, [&](std::string_view w) { return names.contains(w); }));
}

// Counts words found anywhere in the text, even inside longer ones, each at most once. "website"
// alone therefore counts three times against the web list below: "web", "website" and "site".
std::uint32_t count_substrings(std::string_view text, Words words) {
  return static_cast<std::uint32_t>(
      std::ranges::count_if(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; }));
}

// An empty role would pass both comparisons; is_mcp is what guarantees that a candidate from
// build_capability_candidate has one.
bool passes_role_gate(const CapabilityCandidate& c) {
  return c.is_mcp && c.role != McpToolRole::inspect && c.role != McpToolRole::execute;
}

PropertyNameSet property_names_of(const CapabilityCandidate& c) {
  PropertyNameSet names;
  collect_schema_property_names(c.input_schema, names);
  return names;
}

}  // namespace

// Camel case is not split: "includeDomains" becomes "includedomains" and does not match "include
// domains".
std::string normalize_fragment(std::string_view text) {
  std::string out = infra::ascii_lowercase(infra::trim_whitespace(text));
  std::ranges::replace(out, '-', ' ');
  std::ranges::replace(out, '_', ' ');
  return out;
}

void collect_schema_property_names(const infra::Json& schema, PropertyNameSet& names) {
  // Branches are walked with a stack of their own: a server's schema may nest
  // them deeper than the call stack should go.
  std::vector<const infra::Json*> pending{&schema};
  while (!pending.empty()) {
    const infra::Json& node = *pending.back();
    pending.pop_back();
    // A branch may be any JSON value, such as true, and adds no names then.
    if (!node.is_object()) continue;
    if (auto properties = node.find("properties"); properties != node.end() && properties->is_object())
      for (const auto& [key, value] : properties->items()) names.insert(normalize_fragment(key));
    // Pushed in reverse so the branches are read in the order oneOf, anyOf, allOf.
    for (std::string_view keyword : {"allOf", "anyOf", "oneOf"}) {
      // Branches inside branches are followed too, but the schema below a property is not, so the
      // fields of a nested argument never count as the tool's own.
      auto branches = node.find(keyword);
      if (branches == node.end() || !branches->is_array()) continue;
      for (auto it = branches->rbegin(); it != branches->rend(); ++it) pending.push_back(&*it);
    }
  }
}

CapabilityCandidate build_capability_candidate(std::string_view alias, std::string_view description,
                                               const std::optional<infra::Json>& input_schema,
                                               std::optional<std::string_view> server_override,
                                               std::optional<std::string_view> tool_override,
                                               std::optional<McpToolRole> role) {
  CapabilityCandidate c;
  c.alias = infra::trim_whitespace(alias);
  // "mcp_files__read__all" gives server "files" and tool "read__all". In "mcp___x" the separator
  // comes at once, so the server stays empty and only the tool "x" is set.
  if (std::string_view(c.alias).starts_with(mcp_alias_prefix)) {
    const std::string_view rest = std::string_view(c.alias).substr(mcp_alias_prefix.size());
    if (const std::size_t at = rest.find(mcp_alias_separator); at != std::string_view::npos) {
      c.server = non_blank(rest.substr(0, at));
      c.tool = non_blank(rest.substr(at + mcp_alias_separator.size()));
    }
  }
  // A server given here makes the candidate an MCP one even when its alias has no "mcp_" prefix.
  if (server_override)
    if (auto server = non_blank(*server_override)) c.server = std::move(server);
  if (tool_override)
    if (auto tool = non_blank(*tool_override)) c.tool = std::move(tool);
  c.description = infra::trim_whitespace(description);
  c.input_schema = input_schema.value_or(infra::Json{{"type", "object"}});
  // Must follow the overrides, since either source may supply the server; the classification below
  // also needs the final tool name, description and schema.
  c.is_mcp = c.server.has_value();
  if (c.is_mcp) c.role = role ? *role : classify_mcp_tool_role(c.tool.value_or(c.alias), c.description, c.input_schema);
  return c;
}

bool looks_like_broker_meta_schema(const PropertyNameSet& names) {
  return has_any(names, {"tool", "tools", "tool name", "tool names", "arguments", "detail level", "schema", "fields"});
}

// The parts form one text, so a phrase can match across them: server "full" and tool "text"
// together contain "full text".
std::string build_capability_hint_text(const CapabilityCandidate& c) {
  std::string hint;
  if (c.server) hint += normalize_fragment(*c.server) + " ";
  if (c.tool) hint += normalize_fragment(*c.tool) + " ";
  hint += normalize_fragment(c.description);
  return hint;
}

// Keeps document tools out of the keyword route of web_search_score. Either one listed property or
// one listed word is enough; "document" also matches "documentation".
bool looks_like_document_or_fetch_candidate_for_web_fallback(const CapabilityCandidate& c,
                                                             const PropertyNameSet& names) {
  if (has_any(names, {"semantic query", "keywords", "filters", "sources", "topk", "keys", "key type", "urls",
                      "patent numbers"}))
    return true;
  return count_substrings(build_capability_hint_text(c),
                          {"patent", "paper", "literature", "document", "markdown", "fetch", "download", "full text",
                           "prior art", "assignee", "ipc", "claim"}) > 0;
}

CapabilityScore web_search_score(const CapabilityCandidate& c) {
  if (!passes_role_gate(c)) return std::nullopt;
  const PropertyNameSet names = property_names_of(c);
  if (looks_like_broker_meta_schema(names)) return std::nullopt;
  const bool has_query = names.contains("query");
  const std::uint32_t web_options =
      count_present(names, {"include domains", "exclude domains", "topic", "search depth", "time range", "start date",
                            "end date", "country", "include raw content", "include images", "include favicon",
                            "include image descriptions"});
  // A web option settles the matter without the role or the keywords: "query", "include_domains"
  // and "topic" give 4 + 2 = 6. Without "query" the tool is rejected here and does not reach the
  // keyword route.
  if (web_options > 0) {
    if (!has_query) return std::nullopt;
    return 4 + web_options;
  }
  if (c.role != McpToolRole::discovery || !has_query) return std::nullopt;
  if (looks_like_document_or_fetch_candidate_for_web_fallback(c, names)) return std::nullopt;
  const std::string hint = build_capability_hint_text(c);
  const std::uint32_t search_words = count_substrings(hint, {"search", "lookup", "find", "query", "browse", "explore"});
  const std::uint32_t web_words =
      count_substrings(hint, {"web", "internet", "online", "website", "site", "page", "public web", "news",
                              "source url", "source urls", "current information", "grounding", "google"});
  // Both kinds of word are required. Server "demo" with tool "web_search" and no description has
  // "search" and "web", so it scores 1 + 1 + 2 = 4, the least this route gives.
  if (search_words == 0 || web_words == 0) return std::nullopt;
  return search_words + web_words + 2;
}

CapabilityScore document_search_score(const CapabilityCandidate& c) {
  if (!passes_role_gate(c) || web_search_score(c)) return std::nullopt;
  const PropertyNameSet names = property_names_of(c);
  if (looks_like_broker_meta_schema(names)) return std::nullopt;
  const bool query = names.contains("query");
  const bool semantic_query = names.contains("semantic query");
  const bool keywords = names.contains("keywords");
  const bool filters = names.contains("filters");
  const bool search_strategy = names.contains("search strategy");
  const bool topk = names.contains("topk");
  const bool sources = names.contains("sources");
  // Dates add a point but never qualify a tool. "start date" or "end date" beside "query" has
  // already scored as web search, so with "query" only "date from" and "date to" can count here.
  const bool date_range = has_any(names, {"date from", "date to", "start date", "end date"});
  const bool qualifies = search_strategy || ((query || semantic_query || keywords) && (filters || topk || sources));
  if (!qualifies) return std::nullopt;
  // Each flag counts as 0 or 1: "query", "topK" and "date_from" give 4 + 2 + 1 = 7.
  return 4u * query + 4u * semantic_query + 2u * keywords + 3u * filters + 3u * search_strategy + 2u * topk +
         2u * sources + 1u * date_range;
}

CapabilityScore document_fetch_score(const CapabilityCandidate& c) {
  if (!passes_role_gate(c)) return std::nullopt;
  const PropertyNameSet names = property_names_of(c);
  if (names.empty() || looks_like_broker_meta_schema(names)) return std::nullopt;
  if (!names.contains("keys") || !names.contains("key type")) return std::nullopt;
  // The result runs from 6 to 11; "keys", "key_type", "include_images" and "module" give 8 + 1 =
  // 9.
  return (names.contains("include images") ? 8u : 6u) + count_present(names, {"compress", "module", "modules"});
}

std::optional<ToolSemanticKind> resolve_semantic_kind_for_mcp_tool(std::string_view alias,
                                                                   const infra::Json& input_schema,
                                                                   std::optional<std::string_view> server,
                                                                   std::optional<std::string_view> tool,
                                                                   std::optional<McpToolRole> role) {
  // Without a given role, the classification sees the empty description too.
  const CapabilityCandidate c = build_capability_candidate(alias, "", input_schema, server, tool, role);
  if (document_search_score(c)) return ToolSemanticKind::document_search;
  // Must come before web search: unlike document search, this score does not exclude web tools,
  // and a schema with "keys", "key type", "query" and "include images" has both scores.
  if (document_fetch_score(c)) return ToolSemanticKind::document_fetch;
  if (web_search_score(c)) return ToolSemanticKind::web_search;
  return std::nullopt;
}

}  // namespace ostrel::mcp
