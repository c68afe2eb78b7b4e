// What the MCP schema index embeds for each tool: compact texts, canonical
// schema JSON, field lines, which servers are indexed and the content hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_visibility/mcp_schema_candidates.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Each row is one input, its character limit and the expected text. The limit counts the text
// kept, and the three dots come on top, so a cut text can be three characters longer than the
// limit.
TEST(McpSchemaText, CompactTextTrimsJoinsLinesAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // Only line feeds become spaces: in the first row the carriage return and the tab inside the
  // text stay. A text of exactly the limit, abcdef at 6, is left whole. In the fourth row the
  // leading line feed uses up one of the four characters, leaving " ab " to be trimmed to ab;
  // trimming first would have given "ab c...".
  const std::vector<Case> cases{
      {"  a\nb\r\tc  ", 20, "a b\r\tc"},
      {"abcdef", 6, "abcdef"},
      {"abc def", 4, "abc..."},        // cut, then trimmed
      {"\nab\ncd", 4, "ab..."},        // trimmed after the cut, line feeds become spaces
      {"小分子化合物", 3, "小分子..."},  // characters, not bytes
      {"   ", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_text(c.text, c.max), c.expected) << c.text;
}

// The schema hash must not depend on how a server happens to write its JSON, so two spellings of
// one object have to give the same bytes.
TEST(McpSchemaText, CanonicalJsonSortsKeysAndKeepsNoWhiteSpace) {
  auto a = Json::parse(R"({ "type": "object", "properties": { "query": { "type": "string" } } })");
  auto b = Json::parse(R"({"properties":{"query":{"type":"string"}},"type":"object"})");
  EXPECT_EQ(canonical_json(a), R"({"properties":{"query":{"type":"string"}},"type":"object"})");
  EXPECT_EQ(canonical_json(a), canonical_json(b));
  // Arrays keep their order. The accented letter stays as UTF-8, while the control character and
  // the quote are escaped.
  EXPECT_EQ(canonical_json(Json::parse(R"(["é\u0001\"",1.5,-2,true,null])")), "[\"é\\u0001\\\"\",1.5,-2,true,null]");
}

// One schema covers the rules for a field line: a type list keeps its strings (3 is dropped), an
// enum keeps strings and integers (2.5, true and null are dropped), and a type that is not a
// string, as in alt, adds nothing.
TEST(McpSchemaText, FieldLinesNestCombineFilterEnumsAndSkipItems) {
  auto schema = Json::parse(R"({
    "properties": {
      "b": {"type": ["string", 3, "null"], "description": "  B\ntext ", "enum": ["x", 1, 2.5, true, null]},
      "a": {"type": "object", "properties": {"inner": {"type": "integer"}}},
      "f": {"enum": [1.5, 2.5], "description": ""},
      "list": {"type": "array", "items": {"properties": {"hidden": {"type": "string"}}}}
    },
    "anyOf": [{"properties": {"alt": {"type": 7}}}]
  })");
  std::vector<std::string> lines;
  collect_schema_fields(schema, std::nullopt, lines);
  // Fields come in key order although the schema text puts b first, a nested field follows its
  // parent with a dotted name, and the anyOf branch comes last. For f the filter leaves no enum
  // value, so the enum part goes, yet its empty description still prints "desc=". The field inside
  // the list's items gives no line.
  EXPECT_EQ(lines, (std::vector<std::string>{"- a type=object", "- a.inner type=integer",
                                             "- b type=string|null desc=B text enum=x|1", "- f desc=",
                                             "- list type=array", "- alt"}));
}

// Thirty properties with one nested field each would give 60 lines. The limit of 48 leaves 24
// pairs, p00 to p23, so the last line kept is the nested field of p23.
TEST(McpSchemaText, FieldLinesStopAtFortyEightInVisitingOrder) {
  Json properties = Json::object();
  for (int i = 0; i < 30; ++i) {
    char key[8];
    // Two digits with a leading zero make the key order equal the counting order, which the
    // indices checked below rely on.
    std::snprintf(key, sizeof key, "p%02d", i);
    properties[key] = {{"properties", {{"x", {{"type", "string"}}}}}};
  }
  std::vector<std::string> lines;
  collect_schema_fields(Json{{"properties", properties}}, std::nullopt, lines);
  ASSERT_EQ(lines.size(), 48u);
  EXPECT_EQ(lines[0], "- p00");
  EXPECT_EQ(lines[1], "- p00.x type=string");
  EXPECT_EQ(lines[47], "- p23.x type=string");
}

// Gives a server that passes the index's checks; a test then spoils one property at a time.
McpServerInfo indexed_server(std::string name, std::vector<McpToolSnapshot> tools) {
  McpServerInfo info{.name = std::move(name), .tools = std::move(tools), .source = "user"};
  // The count is read from the moved-in list, not from the parameter, which has been moved from.
  // It must be set, because a server with a tool count of 0 is not indexed.
  info.tool_count = info.tools.size();
  return info;
}

// The alias joins server and tool name, and the definitions in these tests use the same alias,
// which is how a listed tool meets its schema.
McpToolSnapshot tool(const std::string& server, const std::string& name, const std::string& role,
                     const std::string& description = "") {
  return {.name = name, .alias = "mcp_" + server + "__" + name, .description = description, .mcp_role = role};
}

// The listed description wins over the definition's, so "ignored" appears nowhere. The role is
// capitalised in the embedding text only; the role field keeps its lower-case value.
TEST(McpSchemaCandidates, TheExampleToolGivesItsEmbeddingTextAndAStableHash) {
  auto docs = indexed_server("docs", {tool("docs", "search_docs", "discovery", "Search the docs.")});
  auto schema = Json::parse(R"({"type":"object","properties":{"query":{"type":"string","description":"Search text"},
                               "limit":{"type":"integer"}}})");
  auto candidates = build_schema_candidates({docs}, {{"mcp_docs__search_docs", "ignored", schema}});
  ASSERT_EQ(candidates.size(), 1u);
  const auto& c = candidates[0];
  EXPECT_EQ(c.embedding_text,
            "server: docs transport: stdio tool_alias: mcp_docs__search_docs tool_name: search_docs role: Discovery "
            "description: Search the docs. schema_fields: - limit type=integer - query type=string desc=Search text");
  EXPECT_EQ(c.role, "discovery");
  EXPECT_EQ(c.description, "Search the docs.");
  EXPECT_EQ(c.schema_hash.size(), 64u);

  // Key order and white space of the schema do not move the hash; the listed description does.
  auto reordered = Json::parse(R"({"properties":{"limit":{"type":"integer"},
                                  "query":{"description":"Search text","type":"string"}},"type":"object"})");
  // This definition also has an empty description where the first had "ignored", so equal hashes
  // show that the definition's description is not hashed either.
  EXPECT_EQ(build_schema_candidates({docs}, {{"mcp_docs__search_docs", "", reordered}})[0].schema_hash, c.schema_hash);
  // Changes the listed server in place, so it has to come after the comparison above, which needs
  // the old description.
  docs.tools[0].description = "Search the docs!";
  EXPECT_NE(build_schema_candidates({docs}, {{"mcp_docs__search_docs", "", schema}})[0].schema_hash, c.schema_hash);
}

// The definition's description fills the embedding text only. Because the hash leaves it out,
// rewording it alone does not cause a tool to be embedded again.
TEST(McpSchemaCandidates, AnEmptyListedDescriptionTakesTheDefinitionsButKeepsItsOwnFieldAndHash) {
  auto s = indexed_server("s", {tool("s", "t", "execute")});
  auto with = build_schema_candidates({s}, {{"mcp_s__t", "From the definition", Json::object()}});
  auto without = build_schema_candidates({s}, {{"mcp_s__t", "  ", Json::object()}});
  ASSERT_EQ(with.size(), 1u);
  EXPECT_EQ(with[0].embedding_text,
            "server: s transport: stdio tool_alias: mcp_s__t tool_name: t role: Execute description: From the definition");
  EXPECT_EQ(with[0].description, "");
  EXPECT_EQ(with[0].schema_hash, without[0].schema_hash);
  // A definition description of spaces counts as none, and the description part is dropped. The
  // empty schema likewise leaves out the schema_fields part.
  EXPECT_EQ(without[0].embedding_text, "server: s transport: stdio tool_alias: mcp_s__t tool_name: t role: Execute");
}

// Each of the first five servers breaks a single condition, so a missing check shows up as an
// extra alias.
TEST(McpSchemaCandidates, OnlyUsableUserServersThatAreNoBrokersAreIndexedSortedByAlias) {
  auto disabled = indexed_server("off", {tool("off", "t", "execute")});
  disabled.enabled = false;
  auto failing = indexed_server("failing", {tool("failing", "t", "execute")});
  failing.last_error = "spawn failed";
  auto no_count = indexed_server("nocount", {tool("nocount", "t", "execute")});
  no_count.tool_count = 0;
  auto pinned = indexed_server("pinned", {tool("pinned", "t", "execute")});
  pinned.pinned = true;
  auto built_in = indexed_server("builtin", {tool("builtin", "t", "execute")});
  // Spaces and capitals around the source must not let a built-in server through.
  built_in.source = " Built_In ";
  // This server lists a discovery tool beside an execute tool and is left out, whereas docs in the
  // example test, with a discovery tool alone, is indexed.
  auto broker = indexed_server("broker", {tool("broker", "find", "discovery"), tool("broker", "run", "execute")});
  auto plain = indexed_server("plain", {tool("plain", "z", "execute"), tool("plain", "a", "unknown"),
                                        tool("plain", "nodef", "execute")});
  auto reader = indexed_server("reader", {tool("reader", "look", "inspect")});
  std::vector<llm::ToolDefinition> defs;
  // The excluded servers get definitions too, so that they are missing for their own reason and
  // not for want of a schema. Only nodef is left without one.
  for (const auto* s : {&disabled, &failing, &no_count, &pinned, &built_in, &broker, &plain, &reader})
    for (const auto& t : s->tools)
      if (t.name != "nodef") defs.push_back({t.alias, "", Json::object()});
  std::vector<std::string> aliases;
  // The reader server is passed before plain, so the expected order can only come from sorting by
  // alias.
  for (const auto& c :
       build_schema_candidates({reader, plain, disabled, failing, no_count, pinned, built_in, broker}, defs))
    aliases.push_back(c.alias_name);
  EXPECT_EQ(aliases, (std::vector<std::string>{"mcp_plain__a", "mcp_plain__z", "mcp_reader__look"}));
  EXPECT_TRUE(build_schema_candidates({plain}, {}).empty());
}

// The forty descriptions alone hold 6800 characters, well over the limit. All text is ASCII, so
// the byte size equals the character count: 3600 kept plus three dots.
TEST(McpSchemaCandidates, ALongEmbeddingTextIsCutTo3600Characters) {
  auto s = indexed_server("s", {tool("s", "t", "execute", std::string(790, 'd'))});
  Json properties = Json::object();
  for (int i = 0; i < 40; ++i) properties["p" + std::to_string(i)] = {{"description", std::string(170, 'x')}};
  auto candidates = build_schema_candidates({s}, {{"mcp_s__t", "", Json{{"properties", properties}}}});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].embedding_text.size(), 3603u);
  EXPECT_TRUE(candidates[0].embedding_text.ends_with("..."));
}

}  // namespace
}  // namespace ostrel::mcp
