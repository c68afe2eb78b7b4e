// The raw input-schema preflight: normalise, complete a document search's
// strategy, validate; and its small value operations.
#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"

#include <gtest/gtest.h>

#include "mcp_input_fixtures.hpp"
#include "support/json_literal.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using input_test::error_of;
using input_test::plain_call;

using ::ostrel::test::j;

// Resolved tool calls go through the preflight, which gives back either the arguments to send with
// their schema fingerprint or a failure text that error_of parses into JSON. The calls come from
// plain_call, broker_call or search_call, the last of which sets the discovery role that strategy
// completion needs. Completion runs before validation, so a failing search can show the completed
// input beside the raw one. The McpInputValues tests call the helpers for content, strategy tokens
// and redaction directly. Tests whose outcome depends on the schema engine skip themselves first
// when it is not ready.
TEST(McpSchemaFingerprint, SixteenHexDigitsStableAcrossKeyOrder) {
  const auto a = mcp_schema_fingerprint(j(R"({"type": "object", "properties": {"q": {"type": "string"}, "n": {}}})"));
  const auto b = mcp_schema_fingerprint(j(R"({"properties": {"n": {}, "q": {"type": "string"}}, "type": "object"})"));
  // The two texts order their members differently both at the top level and inside "properties",
  // so equality shows that neither level's order reaches the digest.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // A different schema must give a different value; without this check a constant result would
  // satisfy the ones above.
  EXPECT_NE(a, mcp_schema_fingerprint(j(R"({"type": "object"})")));
  // The digest of the compact, key-sorted text: {} hashes as the two bytes "{}".
  EXPECT_EQ(mcp_schema_fingerprint(Json::object()), "44136fa355b3678a");
}

// The arguments break the schema twice: "n" is a string where an integer is asked for, and "extra"
// is barred by additionalProperties. They still come back as given, because a broker call's
// arguments are not judged against its schema. The fingerprint is returned all the same.
TEST(McpInputSchemaPreflight, BrokerArgumentsPassUnchangedWithTheFingerprint) {
  const auto schema = j(R"({"type": "object", "properties": {"n": {"type": "integer"}}, "required": ["n"],
                           "additionalProperties": false})");
  auto call = input_test::broker_call("execute", "run", schema);
  const auto arguments = j(R"({"n": "not a number", "extra": true})");
  auto prepared = preflight_mcp_input_schema(call, "mcp_docs__run", arguments);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->arguments, arguments);
  EXPECT_EQ(prepared->schema_fingerprint, mcp_schema_fingerprint(schema));
}

// Needs no skip: arguments that fit the schema pass with or without the engine.
TEST(McpInputSchemaPreflight, ValidArgumentsAreSentWithTheFingerprint) {
  const auto schema = j(R"({"type": "object", "properties": {"q": {"type": "string"}}})");
  auto prepared = preflight_mcp_input_schema(plain_call(schema), "mcp_docs__tool", j(R"({"q": "cats"})"));
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->arguments, j(R"({"q": "cats"})"));
  EXPECT_EQ(prepared->schema_fingerprint, mcp_schema_fingerprint(schema));
}

TEST(McpInputSchemaPreflight, ValidationErrorCarriesIssuesSummaryAndRedactedInput) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  const auto schema = j(R"({"type": "object", "properties": {"n": {"type": "integer"}, "image_base64": {"type": "string"}},
                           "required": ["n"], "additionalProperties": false})");
  // At 300 characters the string is over the 256 that redaction lets stand, and leaving out the
  // required "n" is what makes validation fail.
  const std::string long_data(300, 'A');
  const Json arguments{{"image_base64", long_data}};
  auto prepared = preflight_mcp_input_schema(plain_call(schema, "count"), "mcp_docs__count", arguments);
  ASSERT_FALSE(prepared);
  const auto error = error_of(prepared.error());
  EXPECT_EQ(error["error_code"], "MCP_INPUT_SCHEMA_VALIDATION_ERROR");
  EXPECT_EQ(error["retryable"], false);
  EXPECT_EQ(error["hint"], "Retry with arguments that exactly match the MCP server's exposed tool schema.");
  ASSERT_TRUE(error["issues"].is_array());
  ASSERT_FALSE(error["issues"].empty());
  // The path and wording of an issue come from the validator, so the expected reason is put
  // together from the first issue instead of being spelled out here.
  const auto& first = error["issues"][0];
  EXPECT_EQ(error["reason"], "Input for 'mcp_docs__count' does not match the raw MCP tool schema at " +
                                 first["path"].get<std::string>() + ": " + first["reason"].get<std::string>());
  EXPECT_EQ(error["server_name"], "docs");
  EXPECT_EQ(error["tool_name"], "mcp_docs__count");
  EXPECT_EQ(error["mcp_original_name"], "count");
  EXPECT_EQ(error["schema_fingerprint"], mcp_schema_fingerprint(schema));
  // The marker gives the length of the string it replaces, here the 300 characters of long_data.
  EXPECT_EQ(error["raw_input"], j(R"({"image_base64": "[redacted base64: 300 chars]"})"));
  // "property_names" lists the names in sorted order, not in the order of the schema text, where
  // "n" comes first.
  EXPECT_EQ(error["schema_summary"], j(R"({"type": "object", "required": ["n"], "property_names": ["image_base64", "n"],
                                           "additional_properties": false})"));
  EXPECT_FALSE(error.contains("prepared_input"));  // normalisation changed nothing
}

TEST(McpInputSchemaPreflight, WholeValueIssueAndBareSchemaSummary) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // The only rule sits at the root and an object can never equal 1, so the issue concerns the
  // whole value and no member can be named in its path.
  const auto schema = j(R"({"enum": [1]})");
  auto prepared = preflight_mcp_input_schema(plain_call(schema), "mcp_docs__tool", j(R"({"a": 2})"));
  ASSERT_FALSE(prepared);
  const auto error = error_of(prepared.error());
  EXPECT_EQ(error["issues"][0]["path"], "/");
  EXPECT_TRUE(error["reason"].get<std::string>().starts_with(
      "Input for 'mcp_docs__tool' does not match the raw MCP tool schema at /: "));
  // Keywords the schema lacks still appear in the summary, as null or as an empty list, so a
  // reader of the error finds the same four keys.
  EXPECT_EQ(error["schema_summary"],
            j(R"({"additional_properties": null, "property_names": [], "required": [], "type": null})"));
}

// A document-search tool with filters, query, keywords and a strategy property.
// A document search by its properties: a query, keywords and filters.
Json search_schema(const Json& strategy) {
  Json schema = j(R"({"type": "object", "properties": {
      "query": {"type": "string"}, "keywords": {"type": "string"}, "filters": {"type": "object"}}})");
  // Only the strategy's schema varies between callers; the other three properties stay fixed so
  // that the tool still counts as a document search.
  schema["properties"]["search_strategy"] = strategy;
  return schema;
}

// plain_call sets the role "execute", which switches completion off, so the role is replaced here
// and "discovery" is the default.
runtime::ResolvedMcpToolCall search_call(Json schema, std::string role = "discovery") {
  runtime::ResolvedMcpToolCall call = plain_call(std::move(schema));
  call.role = std::move(role);
  return call;
}

TEST(McpInputSchemaPreflight, DocumentSearchStrategyCompletedFromTheArgumentsInUse) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // The schema's shape decides the form of the answer: a string property can hold one token, an
  // array property several. The last of the four leaves "filter" out of its enum, and then nothing
  // is added.
  const auto enum_string = j(R"({"type": "string", "enum": ["semantic", "keyword", "filter"]})");
  const auto enum_array = j(R"({"type": "array", "items": {"type": "string", "enum": ["semantic", "keyword", "filter"]}})");
  const auto free_string = j(R"({"type": "string"})");
  const auto without_filter = j(R"({"type": "string", "enum": ["semantic", "keyword"]})");
  struct Case {
    const char* label;
    Json strategy_schema;
    std::string tool;
    Json arguments;
    Json strategy;  // null: no strategy member afterwards
    std::string role = "discovery";
    bool web_options = false;  // a "topic" property makes it a web search
  };
  const Json filters{{"year", 2020}};
  // With filters and a query, the string enum gets just "semantic", while the array enum gets
  // ["semantic", "filter"]; adding keywords gives ["semantic", "keyword", "filter"]. A strategy
  // already there is kept in cleaned form, so "Keyword " becomes "keyword", and a "filter" already
  // in the list is not added again. Missing, empty or blank filters leave the arguments alone, as
  // do the execute role and a web search.
  const std::vector<Case> cases{
      {"string enum, query", enum_string, "mcp_docs__patent_search", {{"filters", filters}, {"query", "q"}}, "semantic"},
      {"array enum, query", enum_array, "mcp_docs__patent_search", {{"filters", filters}, {"query", "q"}},
       Json{"semantic", "filter"}},
      {"array enum, query and keywords", enum_array, "mcp_docs__patent_search",
       {{"filters", filters}, {"query", "q"}, {"keywords", "k"}}, Json{"semantic", "keyword", "filter"}},
      {"existing strategy trimmed and lowered", free_string, "mcp_docs__paper_search",
       {{"filters", filters}, {"search_strategy", "Keyword "}}, "keyword"},
      {"existing array already holds filter", enum_array, "mcp_docs__paper_search",
       {{"filters", filters}, {"search_strategy", Json{"filter"}}}, Json{"filter"}},
      {"enum without filter", without_filter, "mcp_docs__patent_search", {{"filters", filters}, {"query", "q"}}, nullptr},
      {"empty filters", enum_string, "mcp_docs__patent_search", {{"filters", Json::object()}, {"query", "q"}}, nullptr},
      {"blank filters", enum_string, "mcp_docs__patent_search", {{"filters", {{"a", "  "}}}, {"query", "q"}}, nullptr},
      {"no filters", enum_string, "mcp_docs__patent_search", {{"query", "q"}}, nullptr},
      {"an execute tool", enum_string, "mcp_docs__patent_search", {{"filters", filters}, {"query", "q"}}, nullptr,
       "execute"},
      {"web search", enum_string, "mcp_docs__web_search", {{"filters", filters}, {"query", "q"}}, nullptr, "discovery",
       true},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since a web case adds a property and the call then takes the
    // schema by move.
    Json schema = search_schema(c.strategy_schema);
    if (c.web_options) schema["properties"]["topic"] = Json{{"type", "string"}};
    auto prepared = preflight_mcp_input_schema(search_call(std::move(schema), c.role), c.tool, c.arguments);
    ASSERT_TRUE(prepared) << c.label << ": " << prepared.error();
    // Starting from the given arguments makes the comparison strict: a changed or dropped member
    // fails, and so does a strategy added where the case expects none.
    Json expected = c.arguments;
    if (!c.strategy.is_null()) expected["search_strategy"] = c.strategy;
    EXPECT_EQ(prepared->arguments, expected) << c.label;
  }
}

TEST(McpInputSchemaPreflight, PreparedInputShownOnlyWhenItDiffersFromTheArguments) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // A required member is missing; the error also shows the completed strategy that would have been sent.
  auto schema = search_schema(j(R"({"type": "array", "items": {"type": "string"}})"));
  // Braces around one string make a one-element array, the form "required" must have. The
  // arguments hold no "limit", so validation fails after completion has run.
  schema["required"] = Json{"limit"};
  const Json arguments{{"filters", {{"year", 2020}}}, {"query", "q"}};
  auto prepared = preflight_mcp_input_schema(search_call(schema), "mcp_docs__patent_search", arguments);
  ASSERT_FALSE(prepared);
  const auto error = error_of(prepared.error());
  EXPECT_EQ(error["raw_input"], arguments);
  Json expected = arguments;
  // The items have no enum, so both tokens are allowed: "semantic" for the query and "filter" for
  // the year filter. No keywords are given, hence no "keyword".
  expected["search_strategy"] = Json{"semantic", "filter"};
  EXPECT_EQ(error["prepared_input"], expected);
}

// Content is judged by the leaves: false and 0 count, while null, blank strings and empty
// containers do not. [null, " ", {"a": [1]}] has content through its 1 alone; {"a": {"b": [null,
// "\t"]}} has none at any depth. This is the distinction behind the blank filters case above.
TEST(McpInputValues, EffectiveContent) {
  struct Case {
    const char* value;
    bool has_content;
  };
  for (const auto& c : std::vector<Case>{{"false", true},
                                         {"0", true},
                                         {R"("x")", true},
                                         {R"([null, " ", {"a": [1]}])", true},
                                         {"null", false},
                                         {R"("  ")", false},
                                         {"[]", false},
                                         {"{}", false},
                                         {R"([null, ""])", false},
                                         {R"({"a": {"b": [null, "\t"]}})", false}})
    EXPECT_EQ(value_has_effective_content(j(c.value)), c.has_content) << c.value;
}

TEST(McpInputValues, StrategyTokensTrimmedLoweredWithoutRepeats) {
  // A null pointer stands for a strategy that is not there and gives no tokens, without an error.
  EXPECT_TRUE(collect_strategy_tokens(nullptr).empty());
  struct Case {
    const char* value;
    std::vector<std::string> tokens;
  };
  // In the array, "keyword " repeats "Keyword" once trimmed and lowered, 3 is not a string and ""
  // is blank, so two of the five entries remain, in their first order.
  for (const auto& c : std::vector<Case>{{R"(" Semantic ")", {"semantic"}},
                                         {R"(["Keyword", "keyword ", 3, "", "FILTER"])", {"keyword", "filter"}},
                                         {"7", {}},
                                         {R"("   ")", {}}}) {
    // Held in a variable because the function takes a pointer, and a temporary has no address to
    // pass.
    const auto value = j(c.value);
    EXPECT_EQ(collect_strategy_tokens(&value), c.tokens) << c.value;
  }

  // The result tells whether the list grew: " SEMANTIC " is already there once cleaned, a blank
  // gives no token, and " Filter" is stored as "filter".
  std::vector<std::string> tokens{"semantic"};
  EXPECT_FALSE(push_strategy_token(tokens, " SEMANTIC "));
  EXPECT_FALSE(push_strategy_token(tokens, "  "));
  EXPECT_TRUE(push_strategy_token(tokens, " Filter"));
  EXPECT_EQ(tokens, (std::vector<std::string>{"semantic", "filter"}));
}

TEST(McpInputValues, StrategyTokenAllowedByTheEnum) {
  struct Case {
    const char* schema;
    bool filter_allowed;
  };
  // An empty enum permits nothing, whereas a missing one, or a schema that is just true, permits
  // everything. Entries are cleaned before comparing, so " FILTER " matches, and the 3 is passed
  // over.
  for (const auto& c : std::vector<Case>{{R"({"type": "string"})", true},
                                         {R"({"enum": "filter"})", true},  // not an array: no constraint
                                         {R"({"enum": []})", false},
                                         {R"({"enum": [" FILTER ", 3]})", true},
                                         {R"({"enum": ["semantic", 3]})", false},
                                         {"true", true}})
    EXPECT_EQ(strategy_token_allowed(j(c.schema), "filter"), c.filter_allowed) << c.schema;
}

// For an array property the constraint is read from the enum of its items, since the tokens are
// the elements and not the array itself.
TEST(McpInputValues, StrategyTokenAllowedByTheItemsOfAnArray) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  EXPECT_TRUE(strategy_token_allowed(j(R"({"type": "array", "items": {"enum": ["filter"]}})"), "filter"));
  EXPECT_FALSE(strategy_token_allowed(j(R"({"type": "array", "items": {"enum": ["semantic"]}})"), "filter"));
}

TEST(McpInputValues, LongBase64StringsRedactedOnlyUnderBase64Members) {
  // The two lengths sit on either side of the limit: 256 characters stay, 257 are replaced.
  const std::string s256(256, 'A'), s257(257, 'A');
  const std::string wide(257, 'x');
  struct Case {
    const char* label;
    Json value;
    Json redacted;
  };
  // What counts is the member that holds the string directly. A string in an array under
  // "image_base64" stays, because its parent is the array, yet objects inside an array are still
  // searched for such members.
  const std::vector<Case> cases{
      {"257 chars", {{"image_base64", s257}}, {{"image_base64", "[redacted base64: 257 chars]"}}},
      {"256 chars stay", {{"image_base64", s256}}, {{"image_base64", s256}}},
      {"nested object", {{"a", {{"data_base64", s257}}}}, {{"a", {{"data_base64", "[redacted base64: 257 chars]"}}}}},
      {"inside an array under a base64 member", {{"image_base64", Json{s257}}}, {{"image_base64", Json{s257}}}},
      {"other member", {{"image", s257}}, {{"image", s257}}},
      {"top-level string", s257, s257},
      {"array of objects", Json{{{"base64", s257}}}, Json{{{"base64", "[redacted base64: 257 chars]"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_large_base64_values(c.value), c.redacted) << c.label;

  // Characters, not bytes: 200 two-byte characters stay.
  std::string two_byte;
  // The text comes to 400 bytes, so a limit counted in bytes would redact it.
  for (int i = 0; i < 200; ++i) two_byte += "é";
  // The expected value needs its own parentheses, as the macro would otherwise split it at the
  // comma inside the braces.
  EXPECT_EQ(redact_large_base64_values(Json{{"base64", two_byte}}), (Json{{"base64", two_byte}}));
}

TEST(McpInputValues, Base64MemberNamesComparedInNormalisedForm) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  const std::string s257(257, 'A');
  // Only the comparison uses the normalised name; the member keeps its own spelling in the result.
  EXPECT_EQ(redact_large_base64_values(Json{{"Target-Image-Base64", s257}}),
            (Json{{"Target-Image-Base64", "[redacted base64: 257 chars]"}}));
}

}  // namespace
}  // namespace ostrel::mcp
