// Capability scoring of MCP tools and the prompt's capability bindings.
#include "capability/capability_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/capability/capability_scoring.hpp"

namespace ostrel::capability {
namespace {

using infra::Json;
using mcp::CapabilityCandidate;
using mcp::McpToolRole;
using mcp::ToolSemanticKind;

// An object schema with these properties (each a string).
Json props(std::initializer_list<const char*> names) {
  // Starts as an explicit empty object, so props({}) still gives "properties": {} and not null.
  Json properties = Json::object();
  for (const char* name : names) properties[name] = Json{{"type", "string"}};
  return Json{{"type", "object"}, {"properties", properties}};
}

// Builds a candidate from the alias alone, with no server override. The role defaults to discovery
// because several scoring rows depend on it; passing std::nullopt instead lets the builder
// classify the tool's name.
CapabilityCandidate mcp_tool(std::string alias, Json schema, std::optional<McpToolRole> role = McpToolRole::discovery,
                             std::string description = "") {
  return mcp::build_capability_candidate(alias, description, schema, std::nullopt, std::nullopt, role);
}

TEST(CapabilityCandidate, SplitsTheAliasAtTheFirstSeparatorAfterTheMcpPrefix) {
  struct Case {
    std::string_view alias;
    std::optional<std::string_view> server_override;
    std::optional<std::string> server;
    std::optional<std::string> tool;
  };
  // The text after "mcp_" is cut at the first "__", both parts are trimmed, and an empty part
  // becomes absent. For "mcp___x" the rest is "__x": nothing stands before the separator, so there
  // is no server and the tool is "x". For "mcp_a__b__c" the later separator stays in the tool,
  // "b__c". An override supplies the server but no tool name: "MCP_a__b" with " hub " gives hub
  // and no tool.
  const Case cases[] = {
      {"files", std::nullopt, std::nullopt, std::nullopt},
      {"mcp_srv", std::nullopt, std::nullopt, std::nullopt},  // no separator
      {"mcp___x", std::nullopt, std::nullopt, "x"},            // the separator right after the prefix
      {"mcp_srv__", std::nullopt, "srv", std::nullopt},
      {"mcp_a__b__c", std::nullopt, "a", "b__c"},
      {"  mcp_ s __ t  ", std::nullopt, "s", "t"},
      {"MCP_a__b", std::nullopt, std::nullopt, std::nullopt},  // the prefix is case-sensitive
      {"MCP_a__b", " hub ", "hub", std::nullopt},
      {"mcp_a__b", "  ", "a", "b"},  // a blank override is ignored
  };
  for (const Case& c : cases) {
    const CapabilityCandidate candidate = mcp::build_capability_candidate(
        c.alias, " d ", std::nullopt, c.server_override, std::nullopt, McpToolRole::discovery);
    EXPECT_EQ(candidate.server, c.server) << c.alias;
    EXPECT_EQ(candidate.tool, c.tool) << c.alias;
    // Having a server is what makes a candidate an MCP tool. A tool part alone is not enough, as
    // "mcp___x" shows.
    EXPECT_EQ(candidate.is_mcp, c.server.has_value()) << c.alias;
    // A given role is dropped when no server is known.
    EXPECT_EQ(candidate.role, c.server ? std::optional(McpToolRole::discovery) : std::nullopt) << c.alias;
    EXPECT_EQ(candidate.description, "d");
    // An absent schema is replaced by a bare object schema, so later code always finds one here.
    EXPECT_EQ(candidate.input_schema, (Json{{"type", "object"}}));
  }
  // Without a given role the tool's own name is classified.
  EXPECT_EQ(mcp_tool("mcp_hub__run_tool", props({"tool_name"}), std::nullopt).role, McpToolRole::execute);
  EXPECT_EQ(mcp_tool("mcp_hub__list", props({}), std::nullopt).role, McpToolRole::discovery);
}

TEST(CapabilityScoring, NormalisesNamesAndReadsSchemaBranches) {
  // Trims, lowers the case and turns each dash or underscore into one space. Runs are not
  // collapsed, so "key__type" keeps two spaces and differs from "key type".
  EXPECT_EQ(mcp::normalize_fragment("  Include-Domains "), "include domains");
  EXPECT_EQ(mcp::normalize_fragment("key__type"), "key  type");
  // A capital inside a word makes no word break. The scoring table depends on this: "topK" becomes
  // "topk", while "top_k" becomes "top k".
  EXPECT_EQ(mcp::normalize_fragment("startDate"), "startdate");
  // Only ASCII letters are lowered; the Ä keeps its case.
  EXPECT_EQ(mcp::normalize_fragment("ÄB"), "Äb");

  struct Case {
    const char* what;
    Json schema;
    mcp::PropertyNameSet names;
  };
  // Names come from properties and from the allOf, anyOf and oneOf branches, with branches
  // followed inside branches: "key-type" is found under anyOf within allOf. The schema of a
  // property is not entered, so "keys" is collected and "deep" is not. Parts of the wrong JSON
  // type give no names and raise no error.
  const Case cases[] = {
      {"properties then branches",
       Json::parse(R"({"properties": {"Query": {}}, "oneOf": [{"properties": {"top_k": {}}}],
                       "allOf": [{"properties": {"keys": {"properties": {"deep": {}}}}},
                                 {"anyOf": [{"properties": {"key-type": {}}}]}]})"),
       {"query", "top k", "keys", "key type"}},
      {"not an object", Json::array({props({"query"})}), {}},
      {"properties not an object", Json::parse(R"({"properties": ["query"]})"), {}},
      {"branches not arrays", Json::parse(R"({"allOf": {"properties": {"query": {}}}, "oneOf": "x"})"), {}},
      {"null", Json(), {}},
  };
  for (const Case& c : cases) {
    // A new set for each case, because the collector adds to the set it is handed.
    mcp::PropertyNameSet names;
    mcp::collect_schema_property_names(c.schema, names);
    EXPECT_EQ(names, c.names) << c.what;
  }

  // Server, tool and description are normalised and joined by spaces. An empty description still
  // brings its separator, hence the space at the end; a missing tool in the next check brings
  // none, so "srv find it" has single spaces.
  EXPECT_EQ(mcp::build_capability_hint_text(mcp_tool("mcp_acme__web_search", props({"query"}))), "acme web search ");
  EXPECT_EQ(mcp::build_capability_hint_text(mcp_tool("mcp_srv__", props({}), McpToolRole::discovery, " Find-IT ")),
            "srv find it");
}

TEST(CapabilityScoring, ScoresEachCapabilityFromTheSchemaAndNames) {
  struct Case {
    const char* what;
    CapabilityCandidate candidate;
    // An empty optional means the tool does not offer the capability at all, which is not the same
    // as a low score.
    std::optional<std::uint32_t> web;
    std::optional<std::uint32_t> search;
    std::optional<std::uint32_t> fetch;
  };
  // Here query and filters sit in an allOf branch and count as the tool's own properties. In the
  // next schema they belong to the property "wrapper", so only "wrapper" is collected and nothing
  // scores.
  const Json deep_only = Json::parse(R"({"allOf": [{"properties": {"query": {}, "filters": {}}}]})");
  const Json too_deep = Json::parse(R"({"properties": {"wrapper": {"properties": {"query": {}, "filters": {}}}}})");
  // Web search has two ways in. With query and web options, one option gives 5 and three give 7.
  // By keywords, "web search" has two hits and gives 4, and the website row has five hits and
  // gives 7, so those rows fit two points plus one a hit. For document search, query alone gives
  // nothing; adding "topK" gives 6, but "top_k" is not counted, so that row stays empty. For
  // fetching, keys and key_type go together for 6, and images with compression bring it to 9.
  const std::vector<Case> cases = {
      {"not an MCP tool", mcp_tool("files", props({"query", "topic", "filters", "keys", "key_type"})), {}, {}, {}},
      {"no server in the alias", mcp_tool("mcp___web", props({"query", "topic"})), {}, {}, {}},
      {"web options", mcp_tool("mcp_t__s", props({"query", "topic"})), 5, {}, {}},
      {"more web options", mcp_tool("mcp_t__s", props({"query", "topic", "include_domains", "time_range"})), 7, {}, {}},
      {"web options without a query", mcp_tool("mcp_acme__web_search", props({"include_domains"})), {}, {}, {}},
      {"web option under an unknown role", mcp_tool("mcp_t__s", props({"query", "country"}), McpToolRole::unknown), 5,
       {}, {}},
      {"keyword path", mcp_tool("mcp_acme__web_search", props({"query"})), 4, {}, {}},
      {"keyword path needs the discovery role", mcp_tool("mcp_acme__web_search", props({"query"}), McpToolRole::unknown),
       {}, {}, {}},
      {"keyword path rejects a patent tool",
       mcp_tool("mcp_acme__web_search", props({"query"}), McpToolRole::discovery, "Searches patents"), {}, {}, {}},
      {"keyword path rejects document properties", mcp_tool("mcp_acme__web_search", props({"query", "urls"})), {}, {},
       {}},
      {"website counts three web words", mcp_tool("mcp_site__lookup", props({"query"}), McpToolRole::discovery,
                                                  "Find a website"),
       7, {}, {}},  // lookup, find; web, website, site
      {"a tool selector", mcp_tool("mcp_t__s", props({"query", "filters", "tool_name"})), {}, {}, {}},
      {"a fields list", mcp_tool("mcp_t__s", props({"query", "topic", "keys", "key_type", "fields"})), {}, {}, {}},
      {"query alone", mcp_tool("mcp_t__s", props({"query"})), {}, {}, {}},
      {"query and filters", mcp_tool("mcp_t__s", props({"query", "filters"})), {}, 7, {}},
      {"search strategy alone", mcp_tool("mcp_t__s", props({"search_strategy"})), {}, 3, {}},
      {"every weight but query",
       mcp_tool("mcp_t__s", props({"semantic_query", "keywords", "topk", "sources", "date_from", "date_to"})), {}, 11,
       {}},
      {"topK counts", mcp_tool("mcp_t__s", props({"query", "topK"})), {}, 6, {}},
      {"top_k does not", mcp_tool("mcp_t__s", props({"query", "top_k"})), {}, {}, {}},
      {"inspect role", mcp_tool("mcp_t__s", props({"query", "filters", "keys", "key_type"}), McpToolRole::inspect), {},
       {}, {}},
      {"execute role", mcp_tool("mcp_t__s", props({"query", "topic"}), McpToolRole::execute), {}, {}, {}},
      {"keys and key type", mcp_tool("mcp_t__f", props({"keys", "key_type"})), {}, {}, 6},
      {"with images and compression", mcp_tool("mcp_t__f", props({"keys", "key_type", "include_images", "compress"})),
       {}, {}, 9},
      {"keys without a key type", mcp_tool("mcp_t__f", props({"keys"})), {}, {}, {}},
      {"search and fetch", mcp_tool("mcp_t__d", props({"query", "filters", "keys", "key_type"})), {}, 7, 6},
      {"web and fetch", mcp_tool("mcp_t__d", props({"query", "topic", "keys", "key_type"})), 5, {}, 6},
      {"properties inside allOf", mcp_tool("mcp_t__s", deep_only), {}, 7, {}},
      {"properties one level deeper", mcp_tool("mcp_t__s", too_deep), {}, {}, {}},
      {"a schema that is no object", mcp_tool("mcp_t__s", Json("query filters")), {}, {}, {}},
  };
  for (const Case& c : cases) {
    // All three scores are checked for every row, so a change that makes a tool eligible for a
    // second capability is caught. A tool may rightly have two: query, filters, keys and key_type
    // give 7 for search and 6 for fetch.
    EXPECT_EQ(mcp::web_search_score(c.candidate), c.web) << c.what;
    EXPECT_EQ(mcp::document_search_score(c.candidate), c.search) << c.what;
    EXPECT_EQ(mcp::document_fetch_score(c.candidate), c.fetch) << c.what;
  }
}

// A tool can be eligible for several capabilities but gets a single kind. The first schema scores
// for search and fetch and resolves to search; the second scores for fetch and web and resolves to
// fetch.
TEST(CapabilityScoring, SemanticKindPrefersSearchThenFetchThenWeb) {
  struct Case {
    std::string_view alias;
    Json schema;
    std::optional<ToolSemanticKind> kind;
  };
  // The last two rows have no kind for different reasons: tool_name marks a tool selector, which
  // scores for nothing, and "files" has no server and so is no MCP tool.
  const Case cases[] = {
      {"mcp_t__d", props({"query", "filters", "keys", "key_type"}), ToolSemanticKind::document_search},
      {"mcp_t__d", props({"query", "topic", "keys", "key_type"}), ToolSemanticKind::document_fetch},
      {"mcp_t__w", props({"query", "topic"}), ToolSemanticKind::web_search},
      // The names alone carry the web keywords.
      {"mcp_acme__web_search", props({"query"}), ToolSemanticKind::web_search},
      {"mcp_acme__patent_search", props({"query", "filters", "tool_name"}), std::nullopt},
      {"files", props({"query", "filters"}), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mcp::resolve_semantic_kind_for_mcp_tool(c.alias, c.schema, std::nullopt, std::nullopt,
                                                      McpToolRole::discovery),
              c.kind)
        << c.alias << " " << c.schema.dump();
  // A server override makes an alias without the prefix an MCP tool.
  EXPECT_EQ(mcp::resolve_semantic_kind_for_mcp_tool("lookup", props({"query", "filters"}), "acme", "lookup",
                                                    std::nullopt),
            ToolSemanticKind::document_search);
}

// Flattens each binding to "capability tool provider" in the order returned. Comparing the whole
// list then checks the order and the absence of extra bindings as well as the choice of tools.
std::vector<std::string> bound(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<std::string> lines;
  for (const CapabilityBinding& b : resolve_prompt_capability_bindings(tools))
    lines.push_back(b.capability + " " + b.tool + " " + b.provider);
  return lines;
}

TEST(PromptCapabilityBindings, BindsTheBestToolOfEachCapability) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(bound({}), Lines{});
  // Both schemas would score under an MCP alias. Without the prefix they bind nothing, and the
  // result is an empty list.
  EXPECT_EQ(bound({{"files", "Local files", props({"query", "filters", "keys", "key_type"})},
                   {"exec", "Commands", props({"query", "topic"})}}),
            Lines{});

  // One tool for document search and fetch is bound four times; web search comes last.
  EXPECT_EQ(bound({{"mcp_web__search", "", props({"query", "topic"})},
                   {"mcp_acme__lookup", "", props({"query", "filters", "keys", "key_type"})}}),
            (Lines{"patent.search mcp_acme__lookup acme", "paper.search mcp_acme__lookup acme",
                   "patent.fetch mcp_acme__lookup acme", "paper.fetch mcp_acme__lookup acme",
                   "web.search mcp_web__search web"}));

  // The fetch tool has the best web score but is skipped for web search.
  const llm::ToolDefinition fetcher{"mcp_a__docs", "", props({"query", "topic", "include_domains", "keys", "key_type"})};
  // The fetcher has two web options against one for mcp_b__web. Taking web search from the other
  // tool therefore shows that a tool chosen for fetching is passed over even when it scores
  // higher.
  EXPECT_EQ(bound({fetcher, {"mcp_b__web", "", props({"query", "topic"})}}),
            (Lines{"patent.fetch mcp_a__docs a", "paper.fetch mcp_a__docs a", "web.search mcp_b__web b"}));
  // With no other tool there is no fallback to the fetcher: the web.search binding is simply
  // missing.
  EXPECT_EQ(bound({fetcher}), (Lines{"patent.fetch mcp_a__docs a", "paper.fetch mcp_a__docs a"}));

  // Equal web scores: the smaller alias, whatever the roles.
  EXPECT_EQ(bound({{"mcp_z__find", "", props({"query", "topic"})}, {"mcp_y__docs", "", props({"query", "topic"})}}),
            Lines{"web.search mcp_y__docs y"});

  // front() is the patent.fetch binding, the first line expected above. It is copied by value
  // because the returned vector is a temporary that is gone after this statement.
  const CapabilityBinding binding = resolve_prompt_capability_bindings({fetcher}).front();
  EXPECT_EQ(binding.source, "mcp_server");
  EXPECT_EQ(binding.description, "Fetch patent markdown/full text by Quillop URL or patent number.");
  EXPECT_EQ(binding.follow_up, "files_after_fetch");
  EXPECT_EQ(binding.content_format, "markdown");
}

TEST(PromptCapabilityBindings, EqualDocumentScoresGoToTheDiscoveryToolThenTheSmallerAlias) {
  // semantic_query and filters give 7 and say nothing of the role; "find" in a name makes a discovery tool.
  const Json schema = props({"semantic_query", "filters"});
  using Lines = std::vector<std::string>;
  // mcp_a__docs is listed first and has the smaller alias, yet mcp_b__find wins, so the role is
  // compared before the alias.
  EXPECT_EQ(bound({{"mcp_a__docs", "", schema}, {"mcp_b__find", "", schema}}),
            (Lines{"patent.search mcp_b__find b", "paper.search mcp_b__find b"}));
  // Bytes: a server named B sorts before one named a.
  EXPECT_EQ(bound({{"mcp_a__docs", "", schema}, {"mcp_B__docs", "", schema}}),
            (Lines{"patent.search mcp_B__docs B", "paper.search mcp_B__docs B"}));
  // A higher score wins over the role.
  EXPECT_EQ(bound({{"mcp_b__find", "", schema}, {"mcp_c__docs", "", props({"semantic_query", "filters", "topk"})}}),
            (Lines{"patent.search mcp_c__docs c", "paper.search mcp_c__docs c"}));

  // The roles are given here and not classified from the names. mcp_x__s has the smaller alias but
  // an unknown role, so with equal scores only the discovery role can put mcp_y__s ahead.
  std::vector<CapabilityCandidate> candidates = {mcp_tool("mcp_x__s", schema, McpToolRole::unknown),
                                                 mcp_tool("mcp_y__s", schema, McpToolRole::discovery)};
  // The scoring function is an argument, so the same tie rules serve search and fetch.
  const std::optional<ScoredCandidate> best = select_best_document_candidate(candidates, mcp::document_search_score);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->candidate->alias, "mcp_y__s");
  EXPECT_EQ(best->score, 7u);
  // Neither schema has keys and key_type, so no candidate has a fetch score and the result is
  // empty, not a candidate with score 0.
  EXPECT_FALSE(select_best_document_candidate(candidates, mcp::document_fetch_score));
}

}  // namespace
}  // namespace ostrel::capability
