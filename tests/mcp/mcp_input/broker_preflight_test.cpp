// Broker MCP servers: one inner tool inspected at a time, execute only after
// inspect, inner arguments checked against the cached contract.
#include "mcp/mcp_input/broker_preflight.hpp"

#include <gtest/gtest.h>

#include "mcp_input_fixtures.hpp"
#include "support/json_literal.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using runtime::McpBrokerParameterField;
using runtime::McpBrokerToolContract;
using input_test::broker_call;
using input_test::error_of;

using ::ostrel::test::j;

// `tool_names` is typed as one string but is not listed as required. A call without it therefore
// gets through schema coercion and is refused by the inspect check itself, which has its own
// message for that case.
const Json kInspectSchema = Json::parse(R"({"type": "object", "properties": {"tool_names": {"type": "string"}}})");
// Neither field is required here, so a missing `tool_name` reaches the preflight's own check.
// Declaring `arguments` an object is what lets coercion parse an object sent as JSON text.
const Json kExecuteSchema = Json::parse(
    R"({"type": "object", "properties": {"tool_name": {"type": "string"}, "arguments": {"type": "object"}}})");
// `arguments` of no declared type: coercion leaves whatever the model sent.
const Json kUntypedExecuteSchema =
    Json::parse(R"({"type": "object", "properties": {"tool_name": {"type": "string"}, "arguments": {}}})");

// An inspect result in the MCP shape, its tool described in structured content.
Json inspect_result(const Json& tool) { return Json{{"content", Json::array()}, {"structuredContent", tool}}; }

// `properties` and `required` sit beside the name at the top level. Only `query` is required,
// `limit` has a type to coerce to, and `sort` has an empty schema and so no type.
const Json kSearchPatentsTool = Json::parse(R"({"name": "Search_Patents",
    "properties": {"query": {"type": "string"}, "limit": {"type": "integer"}, "sort": {}},
    "required": ["query"]})");

// A session in which Search_Patents of the server Docs was inspected.
runtime::SessionState inspected_session() {
  // The contract is put in place through the real caching function, not written into the map by
  // hand, so tests built on this session also depend on how inspect results are read.
  runtime::SessionState session;
  cache_broker_tool_contract_from_inspect_result(session, broker_call("inspect", "get_tool_info", kInspectSchema),
                                                 inspect_result(kSearchPatentsTool));
  return session;
}

using input_test::code_of;

// Inspect and execute meet only through this key, so spellings that differ in case or outer
// whitespace must give the same one. " Docs " with "Search_Patents" and "docs" with "
// search_patents\t" both become "docs::search_patents".
TEST(BrokerContractCacheKey, TrimmedLoweredAndNeverBlank) {
  EXPECT_EQ(broker_contract_cache_key(" Docs ", "Search_Patents"), "docs::search_patents");
  EXPECT_EQ(broker_contract_cache_key("docs", " search_patents\t"), "docs::search_patents");
  // A blank server or tool name gives no key at all, so nothing can be stored or found under half
  // a key such as "::x".
  EXPECT_EQ(broker_contract_cache_key("  ", "x"), std::nullopt);
  EXPECT_EQ(broker_contract_cache_key("docs", ""), std::nullopt);
}

TEST(BrokerPreflight, PlainServersDiscoveryAndUnknownRolesPassUnchanged) {
  const runtime::SessionState session;
  // These arguments would break both the inspect and the execute rules: `arguments` is text and
  // `tool_names` holds two names. If a check ran on any of the calls below, the result would be an
  // error or a changed value.
  const auto arguments = j(R"({"tool_name": "anything", "arguments": "not an object", "tool_names": ["a", "b"]})");
  auto plain = input_test::plain_call(kExecuteSchema);
  // The session is empty, so passing also shows that these calls need no earlier inspect. The
  // plain call carries the execute schema, which alone must not bring in the broker checks.
  for (const auto& call : {plain, broker_call("discovery", "find"), broker_call("unknown", "misc")}) {
    auto out = preflight_broker_mcp_input(session, call, arguments);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, arguments) << call.role;
  }
}

// Refusals come from two stages that share one error code: coercion to the schema, then the
// broker's own rule on the name. The exact reason text is what tells them apart.
TEST(BrokerPreflight, InspectTakesOneConcreteInnerToolName) {
  const runtime::SessionState session;
  const auto call = broker_call("inspect", "get_tool_info", kInspectSchema);
  struct Case {
    const char* arguments;
    std::optional<std::string> message;  // none: passes unchanged
  };
  // A string that passes coercion can still be refused: "search_patents\nfetch_patents" is a valid
  // string, but the line break makes it more than one name. Arguments that are an array fail as a
  // whole, yet the error still points to `tool_names`.
  for (const auto& c : std::vector<Case>{
           {R"({"tool_names": "search_patents"})", std::nullopt},
           // The schema's coercion comes first: it trims strings and refuses blanks and other types.
           {R"({"tool_names": "   "})", "Field 'tool_names' expects string"},
           {R"({"tool_names": 7})", "Field 'tool_names' expects string"},
           {R"({})", "Field 'tool_names' must be a single non-empty string."},
           {R"(["search_patents"])", "broker inspect expects object arguments, but received array"},
           {R"({"tool_names": "search_patents\nfetch_patents"})",
            "Field 'tool_names' must contain exactly one inner tool name."},
       }) {
    auto out = preflight_broker_mcp_input(session, call, j(c.arguments));
    if (!c.message) {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, j(c.arguments));
      continue;
    }
    // ASSERT ends the test if the call passed, so error() is read only on a refusal.
    ASSERT_FALSE(out) << c.arguments;
    const auto error = error_of(out.error());
    EXPECT_EQ(error["error_code"], "MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH") << c.arguments;
    EXPECT_EQ(error["reason"], *c.message) << c.arguments;
    EXPECT_EQ(error["field"], "tool_names");
    // A refused inspect reports no inner tool, not even for the two names joined by a line break,
    // whereas server and broker tool are filled in for each refusal.
    EXPECT_EQ(error["inner_tool_name"], nullptr);
    EXPECT_EQ(error["server_name"], "Docs");
    EXPECT_EQ(error["broker_tool"], "get_tool_info");
  }
}

TEST(BrokerPreflight, InspectArrayOfNamesCoercedOrRefused) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  const runtime::SessionState session;
  const auto call = broker_call("inspect", "get_tool_info", kInspectSchema);
  // A list of one name is accepted and reaches the server as the plain string, so the result
  // differs from the input here, unlike in the passing case of the previous test.
  auto one = preflight_broker_mcp_input(session, call, j(R"({"tool_names": ["search_patents"]})"));
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, j(R"({"tool_names": "search_patents"})"));

  // With two names there is no single one to choose, so the call is refused and the hint tells the
  // model to inspect one tool at a time.
  auto two = preflight_broker_mcp_input(session, call, j(R"({"tool_names": ["a", "b"]})"));
  ASSERT_FALSE(two);
  const auto error = error_of(two.error());
  EXPECT_EQ(error["error_code"], "MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH");
  EXPECT_EQ(error["field"], "tool_names");
  EXPECT_EQ(error["hint"],
            "Broker inspect/get_tool_info must inspect one inner tool at a time and receive a single concrete inner "
            "tool name as a string.");
}

// The number 3 is no object and would fail the argument check, but the missing contract is
// reported first. Reversing that order would have the model repair arguments for a tool whose
// schema it has not yet seen.
TEST(BrokerPreflight, ExecuteBeforeInspectIsRefusedEvenWithBadArguments) {
  const runtime::SessionState session;
  auto out = preflight_broker_mcp_input(session, broker_call("execute", "run", kExecuteSchema),
                                        j(R"({"tool_name": " search_patents ", "arguments": 3})"));
  ASSERT_FALSE(out);
  const auto error = error_of(out.error());
  EXPECT_EQ(error["error_code"], "MCP_BROKER_INSPECT_REQUIRED");
  // The name was sent as " search_patents " and appears trimmed in both the reason and
  // `inner_tool_name`.
  EXPECT_EQ(error["reason"],
            "Broker execute requires an inspect/get_tool_info step before inner tool 'search_patents' can be executed.");
  EXPECT_EQ(error["inner_tool_name"], "search_patents");
  EXPECT_EQ(error["broker_tool"], "run");
  EXPECT_EQ(error["server_name"], "Docs");
  // This error concerns the order of calls and not one argument, so it carries no `field` member.
  EXPECT_FALSE(error.contains("field"));
}

// The tool was inspected as Search_Patents on Docs and is executed as "  search_patents " on docs.
// Both lead to "docs::search_patents", so the contract is found despite the different spelling.
TEST(BrokerPreflight, InspectedInnerToolExecutesUnderTheSameKey) {
  const auto session = inspected_session();
  ASSERT_EQ(session.mcp_broker_contracts.count("docs::search_patents"), 1u);
  const auto& contract = session.mcp_broker_contracts.at("docs::search_patents");
  EXPECT_EQ(contract.original_name, "Search_Patents");  // copied from the name
  EXPECT_EQ(contract.required_param_names, std::vector<std::string>{"query"});

  // `unknown` is not in the contract. Its one-element array must come through as [1], although a
  // value coerced without a declared type would be unwrapped to 1.
  const auto arguments = j(R"({"tool_name": "  search_patents ", "arguments": {"query": "q", "unknown": [1]}})");
  auto out = preflight_broker_mcp_input(session, broker_call("execute", "run", kExecuteSchema, "docs"), arguments);
  ASSERT_TRUE(out) << out.error();
  // The outer name as the schema's coercion left it (trimmed); unknown inner members pass through.
  EXPECT_EQ(*out, j(R"({"tool_name": "search_patents", "arguments": {"query": "q", "unknown": [1]}})"));
}

// The session already holds the contract for search_patents, so the refusals below come from the
// shape of the call and not from a missing inspect.
TEST(BrokerPreflight, ExecuteNeedsANameAndObjectArguments) {
  const auto session = inspected_session();
  const auto typed = broker_call("execute", "run", kExecuteSchema);
  const auto untyped = broker_call("execute", "run", kUntypedExecuteSchema);
  struct Case {
    // Points to one of the two calls above, which outlive the loop, so the cases need no copies of
    // them.
    const runtime::ResolvedMcpToolCall* call;
    const char* arguments;
    const char* field;
    // JSON null where the call gave no name; otherwise the name from the call, even though its
    // arguments were refused.
    Json inner_tool_name;
    const char* message;
    const char* hint;
  };
  // Under the untyped schema, a missing `arguments` and one of the wrong type get different
  // reasons and hints. Coercion lets both through, so the preflight has to tell them apart itself.
  for (const auto& c : std::vector<Case>{
           {&typed, R"({"arguments": {}})", "tool_name", nullptr,
            "Field 'tool_name' must be a single non-empty string.",
            "Retry execute with the exact inner tool name returned by broker discovery/inspect."},
           {&untyped, R"({"tool_name": "search_patents"})", "arguments", "search_patents",
            "Field 'arguments' must be present and resolve to an object.",
            "Retry execute after inspecting the inner tool schema and pass arguments as a JSON object."},
           // An untyped field unwraps a one-element array to its scalar, which is no object.
           {&untyped, R"({"tool_name": "search_patents", "arguments": [1]})", "arguments", "search_patents",
            "Field 'arguments' must resolve to an object.", "Retry execute with arguments as a JSON object."},
       }) {
    auto out = preflight_broker_mcp_input(session, *c.call, j(c.arguments));
    ASSERT_FALSE(out) << c.arguments;
    const auto error = error_of(out.error());
    EXPECT_EQ(error["error_code"], "MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH") << c.arguments;
    EXPECT_EQ(error["field"], c.field) << c.arguments;
    EXPECT_EQ(error["inner_tool_name"], c.inner_tool_name) << c.arguments;
    EXPECT_EQ(error["reason"], c.message) << c.arguments;
    EXPECT_EQ(error["hint"], c.hint) << c.arguments;
  }
}

TEST(BrokerPreflight, MissingRequiredInnerArgumentsInContractOrder) {
  runtime::SessionState session;
  // The contract is written by hand so that its two sources of required names disagree: the list
  // has query and region, the fields flag limit and query. Designated initializers must follow the
  // declaration order of the members, so reordering the struct breaks this code.
  session.mcp_broker_contracts["docs::search_patents"] = McpBrokerToolContract{
      .tool_name = "search_patents",
      .required_param_names = {"query", "region"},
      .parameter_fields = {{.name = "limit", .required = true}, {.name = "query", .required = true}}};
  // `query` is present but null, which counts as missing. `x` is unknown to the contract and is
  // not reported.
  auto out = preflight_broker_mcp_input(session, broker_call("execute", "run", kExecuteSchema),
                                        j(R"({"tool_name": "search_patents", "arguments": {"query": null, "x": 1}})"));
  ASSERT_FALSE(out);
  const auto error = error_of(out.error());
  EXPECT_EQ(error["error_code"], "MCP_BROKER_MISSING_REQUIRED_ARGUMENTS");
  EXPECT_EQ(error["reason"], "Inner tool 'search_patents' is missing required arguments: query, region, limit");
  // Names from the list come first, then flagged fields not yet named: query and region, then
  // limit. The second `query` is dropped, so no name appears twice.
  EXPECT_EQ(error["missing_required_params"], j(R"(["query", "region", "limit"])"));
  EXPECT_EQ(error["inner_tool_name"], "search_patents");
  EXPECT_EQ(error["hint"], "Call the broker inspect/get_tool_info tool first and retry with every required field present.");
}

TEST(BrokerPreflight, InnerArgumentsCoercedToTheContractTypes) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  const auto session = inspected_session();
  const auto call = broker_call("execute", "run", kExecuteSchema);
  // The outer schema says only that `arguments` is an object. The integer type of `limit`, which
  // turns "5" into 5, comes from the cached contract.
  auto five = preflight_broker_mcp_input(session, call,
                                         j(R"({"tool_name": "search_patents", "arguments": {"query": "q", "limit": "5"}})"));
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ((*five)["arguments"]["limit"], 5);

  auto word = preflight_broker_mcp_input(
      session, call, j(R"({"tool_name": "search_patents", "arguments": {"query": "q", "limit": "five"}})"));
  ASSERT_FALSE(word);
  const auto error = error_of(word.error());
  EXPECT_EQ(error["error_code"], "MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH");
  // The path starts with `arguments`, which sets an inner field apart from an outer one such as
  // `tool_name`.
  EXPECT_EQ(error["field"], "arguments.limit");
  EXPECT_EQ(error["hint"], "Retry execute with arguments that match the inspected inner-tool schema.");
}

// The same arguments go through both execute schemas. With a declared object the text {"query":
// "q"} is parsed before the inner check; without a type it stays a string and is refused.
TEST(BrokerPreflight, ArgumentsAsJsonTextOnlyWhereTheSchemaDeclaresAnObject) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  const auto session = inspected_session();
  const auto arguments = j(R"({"tool_name": "search_patents", "arguments": "{\"query\": \"q\"}"})");
  auto parsed = preflight_broker_mcp_input(session, broker_call("execute", "run", kExecuteSchema), arguments);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["arguments"], j(R"({"query": "q"})"));

  auto refused = preflight_broker_mcp_input(session, broker_call("execute", "run", kUntypedExecuteSchema), arguments);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_of(refused.error())["reason"], "Field 'arguments' must resolve to an object.");
}

// Caching takes a broker call, the inspect role and a result with a usable tool name. Each refused
// case lacks one of these and must leave the map empty.
TEST(BrokerContractCache, FilledOnlyFromABrokerInspectThatNamesATool) {
  // The blank `name` makes the reader fall back to `tool_names`, and the properties are nested
  // under `parameter` instead of at the top level.
  const auto named = inspect_result(j(R"({"name": "  ", "tool_names": " Fetch_Patent ",
                                          "parameter": {"properties": {"id": {"type": "string"}}, "required": ["id"]}})"));
  const auto nameless = inspect_result(j(R"({"properties": {"id": {"type": "string"}}, "required": ["id"]})"));
  struct Case {
    const char* label;
    runtime::ResolvedMcpToolCall call;
    Json result;
    std::optional<std::string> cached_key;
  };
  auto plain_inspect = input_test::plain_call(kInspectSchema);
  // The role alone says inspect, so this case fails only because the call does not belong to a
  // broker.
  plain_inspect.role = "inspect";
  for (const auto& c : std::vector<Case>{
           {"named by tool_names", broker_call("inspect", "get_tool_info"), named, "docs::fetch_patent"},
           {"a contract without a name is none", broker_call("inspect", "get_tool_info"), nameless, std::nullopt},
           {"nothing readable", broker_call("inspect", "get_tool_info"),
            Json{{"content", Json::array({{{"type", "text"}, {"text", "no such tool"}}})}}, std::nullopt},
           {"execute role", broker_call("execute", "run"), named, std::nullopt},
           {"not a broker", plain_inspect, named, std::nullopt},
       }) {
    runtime::SessionState session;
    cache_broker_tool_contract_from_inspect_result(session, c.call, c.result);
    if (!c.cached_key) {
      EXPECT_TRUE(session.mcp_broker_contracts.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(session.mcp_broker_contracts.size(), 1u) << c.label;
    const auto& [key, contract] = *session.mcp_broker_contracts.begin();
    EXPECT_EQ(key, *c.cached_key) << c.label;
    // The stored name is trimmed but keeps its case; only the key is lowered, here to
    // "docs::fetch_patent".
    EXPECT_EQ(contract.tool_name, "Fetch_Patent");
    EXPECT_EQ(contract.original_name, "Fetch_Patent");
    // `required` is true because "id" stands in the `required` list of the inspect result, not
    // because of anything in the property's own schema.
    EXPECT_EQ(contract.parameter_fields,
              (std::vector<McpBrokerParameterField>{{.name = "id", .type = "string", .required = true}}));
  }

  // Without a contract in the cache the next execute is refused.
  runtime::SessionState session;
  cache_broker_tool_contract_from_inspect_result(session, broker_call("inspect", "get_tool_info"),
                                                 Json{{"content", Json::array()}});
  // The call also lacks `arguments`, but the missing contract is again what gets reported.
  auto out = preflight_broker_mcp_input(session, broker_call("execute", "run"), j(R"({"tool_name": "fetch_patent"})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(code_of(out.error()), "MCP_BROKER_INSPECT_REQUIRED");
}

// The second inspect spells the name in lower case and so meets the key of the first. The new
// contract replaces the old one whole: `query` is no longer required, and a merge would have kept
// it.
TEST(BrokerContractCache, LaterInspectReplacesTheContract) {
  auto session = inspected_session();
  cache_broker_tool_contract_from_inspect_result(
      session, broker_call("inspect", "get_tool_info"),
      inspect_result(j(R"({"name": "search_patents", "properties": {"q": {}}})")));
  ASSERT_EQ(session.mcp_broker_contracts.size(), 1u);
  EXPECT_EQ(session.mcp_broker_contracts.at("docs::search_patents").required_param_names, std::vector<std::string>{});
}

TEST(BrokerPreflight, ATypeListOfTheContractCoercesToAnyOfItsTypes) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  runtime::SessionState session;
  // The types of a list are stored as one text joined by "|", so the coercion has to split
  // "integer|null" again before it can use either.
  session.mcp_broker_contracts["docs::count"] = McpBrokerToolContract{
      .tool_name = "count", .original_name = "count", .parameter_fields = {{.name = "n", .type = "integer|null"}}};
  const auto call = broker_call("execute", "run", kExecuteSchema);
  auto five = preflight_broker_mcp_input(session, call, j(R"({"tool_name": "count", "arguments": {"n": "5"}})"));
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ((*five)["arguments"]["n"], 5);
  // `n` is not flagged as required, so its null is not reported as missing and passes as a value.
  auto none = preflight_broker_mcp_input(session, call, j(R"({"tool_name": "count", "arguments": {"n": null}})"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ((*none)["arguments"]["n"], nullptr);
}

}  // namespace
}  // namespace ostrel::mcp
