// Strict coercion of argument values: every message, the conversions of
// text, unwrapping of single values, and the object-level required check.
#include "mcp/mcp_input/json_schema/schema_coercion.hpp"
#include "support/json_literal.hpp"

#include <gtest/gtest.h>

namespace ostrel::mcp {
namespace {

using infra::Json;

using ::ostrel::test::j;

// The result as compact JSON text (so 1 and 1.0 differ), or "error: " and the message.
std::string outcome(const std::expected<Json, std::string>& result) {
  // Comparing text is stricter than comparing JSON values: an integer turned into a floating-point
  // number shows up as "1.0" against "1".
  return result ? infra::json_dump(*result) : "error: " + result.error();
}

// The members point to string literals, so the table can be copied freely and each value is parsed
// only when its case runs.
struct CoercionCase {
  // Part of the input and not just a label: `tool_name` and `tool_names` have a rule of their own
  // for text that holds a JSON list.
  const char* field;
  const char* value;  // JSON text
  const char* schema;
  // Either compact JSON or "error: " with the complete message, so rewording a message breaks the
  // table.
  const char* expected;
};

// Values that cannot be brought into the type are errors, never passed on as they came. Integers
// must fit 64 signed bits: 9223372036854775807 is kept and the next number is refused, as text or
// as a number. "4.0" and 4.0 are no integers. Text for a number becomes floating point, "7" giving
// 7.0, while the JSON number 3 stays 3. With integer and number both declared, "2" gives 2 and
// "2.5" gives 2.5.
TEST(SchemaCoercion, ValuesBroughtIntoTheDeclaredType) {
  // One-element arrays are unwrapped for string fields until a scalar is left, so [[["x"]]] gives
  // "x", while none or several items are an error that states their count. Text for containers may
  // be encoded twice, as "\"[1]\"" giving [1]. Members and items inside a container are not
  // coerced here: {"a":"1"} keeps its text although `a` is declared an integer. Without a declared
  // type, a scalar passes untouched, surrounding spaces included, and an object is refused.
  const std::vector<CoercionCase> cases{
      // integer
      {"n", R"("42")", R"({"type":"integer"})", "42"},
      {"n", R"("+42")", R"({"type":"integer"})", "42"},
      {"n", R"(" 42 ")", R"({"type":"integer"})", "42"},
      {"n", R"("007")", R"({"type":"integer"})", "7"},
      {"n", R"("-0")", R"({"type":"integer"})", "0"},
      {"n", R"("4.0")", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      {"n", "4.0", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      {"n", R"("+")", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      {"n", R"("9223372036854775808")", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      {"n", "9223372036854775807", R"({"type":"integer"})", "9223372036854775807"},
      {"n", "9223372036854775808", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      {"n", "-5", R"({"type":"integer"})", "-5"},
      {"n", "true", R"({"type":"integer"})", "error: Field 'n' expects integer"},
      // number
      {"x", R"("1e3")", R"({"type":"number"})", "1000.0"},
      {"x", R"("-.5")", R"({"type":"number"})", "-0.5"},
      {"x", R"("7")", R"({"type":"number"})", "7.0"},
      {"x", R"("nan")", R"({"type":"number"})", "error: Field 'x' expects number"},
      {"x", R"("-Infinity")", R"({"type":"number"})", "error: Field 'x' expects number"},
      {"x", R"("1e999")", R"({"type":"number"})", "error: Field 'x' expects number"},
      {"x", R"("abc")", R"({"type":"number"})", "error: Field 'x' expects number"},
      {"x", R"("1e")", R"({"type":"number"})", "error: Field 'x' expects number"},
      {"x", "3", R"({"type":"number"})", "3"},
      {"x", R"("2.5")", R"({"type":["integer","number"]})", "2.5"},
      {"x", R"("2")", R"({"type":["integer","number"]})", "2"},
      // A value of any declared type is kept.
      {"x", "2.5", R"({"type":["integer","number"]})", "2.5"},
      {"x", "true", R"({"type":["integer","boolean"]})", "true"},
      {"x", "2.5", R"({"type":["integer","string"]})", "error: Field 'x' expects integer"},
      // boolean
      {"b", R"("TRUE")", R"({"type":"boolean"})", "true"},
      {"b", R"("False")", R"({"type":"boolean"})", "false"},
      {"b", R"("yes")", R"({"type":"boolean"})", "error: Field 'b' expects boolean"},
      {"b", R"("  ")", R"({"type":"boolean"})", "error: Field 'b' expects boolean"},
      {"b", "1", R"({"type":"boolean"})", "error: Field 'b' expects boolean"},
      // string
      {"s", R"(" hi ")", R"({"type":"string"})", R"("hi")"},
      {"s", "5", R"({"type":"string"})", "error: Field 's' expects string"},
      {"s", R"("\"hi\"")", R"({"type":"string"})", R"("\"hi\"")"},
      {"s", R"(["x"])", R"({"type":"string"})", R"("x")"},
      {"s", R"([[["x"]]])", R"({"type":"string"})", R"("x")"},
      {"s", R"(["x","y"])", R"({"type":"string"})", "error: Field 's' expects a single string value, but received 2 items"},
      {"s", "[]", R"({"type":"string"})", "error: Field 's' expects a single string value, but received 0 items"},
      {"s", R"("")", R"({"type":"string"})", "error: Field 's' expects string"},
      {"s", R"("[1]")", R"({"type":"string"})", R"("[1]")"},
      // The tool-name fields take a JSON list of one name.
      {"tool_name", R"("[\"search\"]")", R"({"type":"string"})", R"("search")"},
      {"tool_names", R"(" [\" a \"] ")", R"({"type":"string"})", R"("a")"},
      {"tool_name", R"("[\"a\",\"b\"]")", R"({"type":"string"})",
       "error: Field 'tool_name' expects a single string value, but received 2 items"},
      {"tool_name", R"("[5]")", R"({"type":"string"})", "error: Field 'tool_name' expects string"},
      {"tools", R"("[\"a\",\"b\"]")", R"({"type":"string"})", R"("[\"a\",\"b\"]")"},
      // object and array
      {"o", R"("{\"a\":1}")", R"({"type":"object"})", R"({"a":1})"},
      {"o", R"("\"{\\\"a\\\":1}\"")", R"({"type":"object"})", R"({"a":1})"},
      {"o", R"("{bad")", R"({"type":"object"})",
       "error: Field 'o' expects object and could not parse JSON object from string input"},
      {"o", R"("[1]")", R"({"type":"object"})",
       "error: Field 'o' expects object and could not parse JSON object from string input"},
      {"o", R"({"a":"1"})", R"({"type":"object","properties":{"a":{"type":"integer"}}})", R"({"a":"1"})"},
      {"a", R"("[1,\"2\"]")", R"({"type":"array"})", R"([1,"2"])"},
      {"a", R"([1,"2"])", R"({"type":"array","items":{"type":"integer"}})", R"([1,"2"])"},
      {"a", R"("nope")", R"({"type":["array","null"]})",
       "error: Field 'a' expects array|null and could not parse JSON array from string input"},
      {"a", R"({"k":1})", R"({"type":"array"})", "error: Field 'a' expects array"},
      {"a", R"("{\"k\":1}")", R"({"anyOf":[{"type":"string"},{"type":"object"}]})", R"({"k":1})"},
      {"a", R"("\"[1]\"")", R"({"type":"array"})", "[1]"},
      // A JSON-quoted text for a field that is not a string field is unquoted.
      {"n", R"("\"42\"")", R"({"type":"integer"})", "42"},
      // No declared type
      {"d", R"(" text ")", R"({"description":"d"})", R"(" text ")"},
      {"d", "3", R"({"description":"d"})", "3"},
      {"d", R"({"k":1})", R"({"description":"d"})", "error: Field 'd' expects schema-compatible value"},
      {"d", "[1,2]", R"({"description":"d"})",
       "error: Field 'd' expects a single schema-compatible value value, but received 2 items"},
      {"d", "[7]", R"({"description":"d"})", "7"},
      // Null passes for every schema.
      {"n", "null", R"({"type":"integer"})", "null"},
      {"n", "[null]", R"({"type":"string"})", "null"},
      // A non-object schema declares nothing.
      {"n", R"("5")", "true", R"("5")"},
  };
  // Value and schema are parsed afresh for each case, so no case can affect a later one. EXPECT
  // lets the rest of the table run after a failure.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(coerce_value_for_schema(c.field, j(c.value), j(c.schema))), c.expected)
        << c.field << " = " << c.value << " for " << c.schema;
}

// The table passes temporaries and would not notice a change to the input, so this case keeps a
// named value. The coercion yields 42, and the value must still be the text " 42 " afterwards.
TEST(SchemaCoercion, InputLeftUntouched) {
  const Json value = j(R"(" 42 ")");
  const Json copy = value;
  ASSERT_TRUE(coerce_value_for_schema("n", value, j(R"({"type":"integer"})")));
  EXPECT_EQ(value, copy);
}

TEST(SchemaCoercion, ObjectCoercedPropertyByPropertyThenRequiredChecked) {
  // " page " is required under its trimmed name and has no property schema, so only its presence
  // is checked and "2" stays text.
  const Json schema = j(R"({"properties":{"limit":{"type":"integer"},"query":{"type":"string"}},
                            "required":["query", " page "]})");
  // Null counts as present here, whereas the broker preflight treats a null inner argument as
  // missing. Missing names are reported sorted, "page, query", although the schema lists query
  // first. The third argument of the call opens the object-level messages; errors of a single
  // property name only the field.
  const std::vector<std::tuple<const char*, const char*>> cases{
      {R"({"limit":"5","query":[" q "],"page":"2","extra":"x"})", R"({"extra":"x","limit":5,"page":"2","query":"q"})"},
      {R"({"query":null,"page":null})", R"({"page":null,"query":null})"},
      // The first property error ends it before the required names are looked at.
      {R"({"limit":"many"})", "error: Field 'limit' expects integer"},
      {R"({"limit":1,"query":"q"})", "error: broker execute is missing required fields: page"},
      {"{}", "error: broker execute is missing required fields: page, query"},
      {"[]", "error: broker execute expects object arguments, but received array"},
      {R"("{}")", "error: broker execute expects object arguments, but received string"},
      {"1.5", "error: broker execute expects object arguments, but received number"},
      {"null", "error: broker execute expects object arguments, but received null"},
      {"false", "error: broker execute expects object arguments, but received boolean"},
  };
  // Failures print the input value, which is enough to find the case because the schema and the
  // label are the same for each.
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(outcome(coerce_object_against_schema(j(value), schema, "broker execute")), expected) << value;
  // A schema that is no object declares neither properties nor required names, so the arguments
  // come back unchanged.
  EXPECT_EQ(outcome(coerce_object_against_schema(j(R"({"a":"1"})"), Json("x"), "broker inspect")), R"({"a":"1"})");
}

// Labels are trimmed, blanks and non-strings are dropped, and duplicates count once with case
// respected, so "string" and "String" both stay. A schema's own `type` comes first, then `oneOf`
// before `allOf`, nested branches included: object, then array, then null. An `anyOf` that is not
// an array is ignored. With no label found, a general phrase stands in, so messages still read as
// a sentence.
TEST(SchemaCoercion, TypeLabels) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"({"type":"integer"})", "integer"},
      {R"({"type":["string","null"]})", "string|null"},
      {R"({"type":[" string ","", 5,"string","String"]})", "string|String"},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "string|integer"},
      {R"({"type":"object","allOf":[{"type":"null"}],"oneOf":[{"anyOf":[{"type":"array"}]}],"anyOf":[{"type":"object"}]})",
       "object|array|null"},
      {"{}", "schema-compatible value"},
      {R"({"type":"  "})", "schema-compatible value"},
      {R"({"anyOf":{"type":"string"}})", "schema-compatible value"},
  };
  for (const auto& [schema, label] : cases) EXPECT_EQ(expected_type_label(j(schema)), label) << schema;

  // The collector adds to the list it is given and skips labels already there: "null" keeps its
  // first place and only "string" is appended. This is what lets labels from several branches
  // build up in one list.
  std::vector<std::string> labels{"null"};
  collect_expected_type_labels(j(R"({"type":["null","string"]})"), labels);
  EXPECT_EQ(labels, (std::vector<std::string>{"null", "string"}));
}

}  // namespace
}  // namespace ostrel::mcp
