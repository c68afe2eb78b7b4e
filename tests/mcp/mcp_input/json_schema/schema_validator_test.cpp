// The schema validator's issues (every reason text, at its path), the type
// test, the shape detection and the required names.
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

#include <gtest/gtest.h>

#include "infra/records/record.hpp"
#include "support/json_literal.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Runs the validator from an empty path and hands back whatever it collected. The path goes in by
// reference and the validator moves it as it descends, so the check that it is empty again catches
// a segment that was pushed and not popped. Such a leftover would put a wrong prefix on later
// issues. The check does not stop the test, so the issues are still returned and compared.
std::vector<SchemaValidationIssue> validate(const Json& schema, const Json& value) {
  SchemaPath path;
  std::vector<SchemaValidationIssue> issues;
  validate_value_against_schema(schema, value, path, issues);
  EXPECT_TRUE(path.empty());
  return issues;
}

// Flattens a list into one string, so a single comparison covers the number of issues, their
// order, their paths and their reasons, and a failure prints readable text. An empty list gives an
// empty string, which is how the passing cases are recognised. One issue at /b becomes "/b is
// required; ".
std::string describe(const std::vector<SchemaValidationIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) text += issue.path + " " + issue.reason + "; ";
  return text;
}

// One table row. Schema and value are JSON text, parsed when the row runs, so a string value needs
// its own quotes: R"("x")" is the JSON string x. The issues must be listed in the order the
// validator reports them, and an empty list means that the value passes.
struct IssueCase {
  const char* schema;
  const char* value;
  std::vector<SchemaValidationIssue> issues;
};

// A failed row does not end the loop, so one run shows each failing row with its schema and value.
void expect_cases(const std::vector<IssueCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(describe(validate(j(c.schema), j(c.value))), describe(c.issues)) << c.schema << " with " << c.value;
}

TEST(SchemaValidator, EveryReasonAtItsPath) {
  // Const and enum tell an integer from a float: 1.0 is not equal to 1 here, although
  // {"type":"integer"} accepts 3.0 in the passing table below. Limits are printed from their
  // numeric value, not as the schema wrote them: 5.0 shows as 5, 1e3 as 1000 and -1e21 in full
  // digits. A const object is printed compactly with sorted keys. Lengths count characters, not
  // bytes: "é" takes two bytes in UTF-8 but is one character, so minLength 2 refuses it.
  expect_cases({
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "true", {{"/", "does not match any allowed schema branch"}}},
      {R"({"anyOf":[]})", "null", {{"/", "does not match any allowed schema branch"}}},
      {R"({"oneOf":[{"type":"string"},{"type":"string"}]})", R"("x")", {{"/", "must match exactly one schema branch, matched 2"}}},
      {R"({"oneOf":[]})", "1", {{"/", "must match exactly one schema branch, matched 0"}}},
      {R"({"const":1})", "1.0", {{"/", "must equal 1"}}},
      {R"({"const":"on"})", R"("off")", {{"/", R"(must equal "on")"}}},
      {R"({"const":{"b":[1.5],"a":null}})", "{}", {{"/", R"(must equal {"a":null,"b":[1.5]})"}}},
      {R"({"enum":["a",1]})", R"("b")", {{"/", "must be one of the allowed enum values"}}},
      {R"({"enum":[1]})", "1.0", {{"/", "must be one of the allowed enum values"}}},
      {R"({"enum":[]})", "1", {{"/", "must be one of the allowed enum values"}}},
      {R"({"type":"string"})", "null", {{"/", "null is not allowed"}}},
      {R"({"properties":{"a":{}}})", R"("x")", {{"/", "expected object, got string"}}},
      {R"({"items":{"type":"string"}})", R"("x")", {{"/", "expected array, got string"}}},
      {R"({"items":{"type":"string"}})", R"([1,"x"])", {{"/0", "expected string, got integer"}}},
      {R"({"type":"boolean"})", "0", {{"/", "expected boolean, got integer"}}},
      {R"({"type":"integer"})", R"("3")", {{"/", "expected integer, got string"}}},
      {R"({"type":"integer"})", "true", {{"/", "expected integer, got boolean"}}},
      {R"({"type":"number"})", "[]", {{"/", "expected number, got array"}}},
      {R"({"type":"string"})", "1.5", {{"/", "expected string, got number"}}},
      {R"({"type":"object","minProperties":2})", R"({"a":1})", {{"/", "must contain at least 2 field(s)"}}},
      {R"({"type":"object","maxProperties":1})", R"({"a":1,"b":2})", {{"/", "must contain at most 1 field(s)"}}},
      {R"({"required":["query"]})", "{}", {{"/query", "is required"}}},
      {R"({"properties":{"a":{}},"additionalProperties":false})", R"({"a":1,"b":2})",
       {{"/b", "is not allowed by the MCP tool schema"}}},
      {R"({"type":"array","minItems":2})", "[1]", {{"/", "must contain at least 2 item(s)"}}},
      {R"({"type":"array","maxItems":1})", "[1,2]", {{"/", "must contain at most 1 item(s)"}}},
      {R"({"type":"integer"})", "3.5", {{"/", "must be an integer"}}},
      {R"({"type":"number","minimum":1,"exclusiveMaximum":10})", "0.5", {{"/", "must be >= 1"}}},
      {R"({"type":"number","minimum":1,"exclusiveMaximum":10})", "10", {{"/", "must be < 10"}}},
      {R"({"type":"integer","maximum":2.5})", "3", {{"/", "must be <= 2.5"}}},
      {R"({"type":"number","exclusiveMinimum":0.25})", "0.25", {{"/", "must be > 0.25"}}},
      {R"({"type":"number","exclusiveMaximum":1e3})", "1e3", {{"/", "must be < 1000"}}},
      {R"({"type":"number","minimum":5.0})", "-1e25", {{"/", "must be >= 5"}}},
      {R"({"type":"number","maximum":-1e21})", "0", {{"/", "must be <= -1000000000000000000000"}}},
      {R"({"type":"string","minLength":2})", R"("é")", {{"/", "must be at least 2 characters"}}},
      {R"({"type":"string","maxLength":3})", R"("abcd")", {{"/", "must be at most 3 characters"}}},
  });
}

TEST(SchemaValidator, PathsEscapeAndNest) {
  // Segments are joined with a leading slash, and a slash inside a name becomes ~1, so "a/b"
  // remains one segment: /items/0/a~1b. A tilde becomes ~0. In two passes the tilde has to go
  // first; replacing the slash first would turn "a/b" into "a~1b" and then wrongly into "a~01b".
  const SchemaPath nested{"items", "0", "a/b"};
  EXPECT_EQ(schema_path(nested), "/items/0/a~1b");
  // The root has no segments, yet it is written as "/" and not as an empty string. The issues
  // about a whole value rely on this.
  EXPECT_EQ(schema_path({}), "/");
  EXPECT_EQ(schema_path({"x~y"}), "/x~0y");
  EXPECT_EQ(schema_path({"~1", ""}), "/~01/");  // a written "~1" stays apart from an escaped "/"
  // The same escaping has to hold for paths the validator builds while descending. Array elements
  // add their zero-based index: in [1,2,"c"] the third element fails, which gives /ids/2.
  expect_cases({
      {R"({"properties":{"x":{"properties":{"a/b":{"type":"string"}}}}})", R"({"x":{"a/b":1}})",
       {{"/x/a~1b", "expected string, got integer"}}},
      {R"({"properties":{"x~y":{"type":"string"}}})", R"({"x~y":1})", {{"/x~0y", "expected string, got integer"}}},
      {R"({"properties":{"ids":{"items":{"type":"integer"}}}})", R"({"ids":[1,2,"c"]})",
       {{"/ids/2", "expected integer, got string"}}},
  });

  // A caller's path prefixes every issue and is handed back unchanged.
  SchemaPath path{"args"};
  std::vector<SchemaValidationIssue> issues;
  // A missing member has no value to descend into, so the issue's path is the object's path plus
  // the missing name: args and q give /args/q.
  validate_value_against_schema(j(R"({"required":["q"]})"), Json::object(), path, issues);
  EXPECT_EQ(path, SchemaPath{"args"});
  EXPECT_EQ(describe(issues), "/args/q is required; ");
}

TEST(SchemaValidator, IssuesCollectInOrderUpToTwentyFive) {
  // The rows fix the order of the reports. A number is checked against minimum, maximum,
  // exclusiveMinimum and exclusiveMaximum in turn, and 3 fails all four limits of the second row,
  // so one failure does not end the checks. An object reports its member count first, then missing
  // names, then the members' own issues: with two members and minProperties 3 the count comes
  // first, /b follows, and /a and /c come last. An array likewise reports its item count before
  // its elements.
  expect_cases({
      // allOf branches all report; then the object's own checks.
      {R"({"allOf":[{"type":"integer","minimum":5},{"type":"number","maximum":1}]})", "3",
       {{"/", "must be >= 5"}, {"/", "must be <= 1"}}},
      {R"({"type":"number","minimum":5,"maximum":1,"exclusiveMinimum":5,"exclusiveMaximum":1})", "3",
       {{"/", "must be >= 5"}, {"/", "must be <= 1"}, {"/", "must be > 5"}, {"/", "must be < 1"}}},
      {R"({"properties":{"a":{"type":"string"},"c":{"type":"integer"}},"required":["b"],"minProperties":3})",
       R"({"a":1,"c":"x"})",
       {{"/", "must contain at least 3 field(s)"}, {"/b", "is required"}, {"/a", "expected string, got integer"},
        {"/c", "expected integer, got string"}}},
      {R"({"type":"array","minItems":3,"items":{"type":"string"}})", "[1]",
       {{"/", "must contain at least 3 item(s)"}, {"/0", "expected string, got integer"}}},
      // additionalProperties as a schema checks the members no property names.
      {R"({"properties":{"a":{}},"additionalProperties":{"type":"boolean"}})", R"({"a":1,"b":2})",
       {{"/b", "expected boolean, got integer"}}},
  });

  // Thirty missing names against an empty object would give thirty issues, more than the limit, so
  // the list has to stop at exactly max_schema_issues.
  Json required = Json::array();
  for (int i = 0; i < 30; ++i) required.push_back("field" + std::to_string(i));
  const auto issues = validate(Json{{"required", required}}, Json::object());
  ASSERT_EQ(issues.size(), max_schema_issues);
  for (const auto& issue : issues) EXPECT_EQ(issue.reason, "is required");

  // A full list drops further issues, and so does push_schema_issue.
  std::vector<SchemaValidationIssue> full(max_schema_issues, {"/", "earlier"});
  SchemaPath path;
  // The number 1 fails the string type, so this call does have an issue to report. It has to be
  // dropped: the size stays at the limit, and the last entry still reads "earlier", which shows
  // that nothing was overwritten either.
  validate_value_against_schema(j(R"({"type":"string"})"), Json(1), path, full);
  push_schema_issue(full, path, "later");
  EXPECT_EQ(full.size(), max_schema_issues);
  EXPECT_EQ(full.back().reason, "earlier");
}

TEST(SchemaValidator, AcceptsWhatTheSchemaAllows) {
  // Limits apply to a value only under a declared type: {"minimum":5} accepts 4 because no type is
  // declared. A null that enum or const lists passes even beside "type":"string", which refuses
  // null on its own. 18446744073709551615 is 2^64-1, too large for a signed 64-bit integer, and
  // still counts as an integer. Required names are trimmed, so " query " is met by the member
  // query, and a null value counts as present. A list under items is not applied to the elements,
  // so [1] passes there.
  const std::vector<std::pair<const char*, const char*>> passing{
      {R"({"type":"integer"})", "3"},
      {R"({"type":"integer"})", "3.0"},
      {R"({"type":"integer"})", "18446744073709551615"},
      {R"({"minimum":5})", "4"},
      {R"({"maxLength":3})", R"("abcd")"},
      {R"({"type":"number","minimum":1,"exclusiveMaximum":10})", "1"},
      {R"({"type":"number","exclusiveMinimum":true})", "-5"},
      {R"({"type":["string","null"]})", "null"},
      {R"({"type":"string","enum":[null,"a"]})", "null"},
      {R"({"type":"string","const":null})", "null"},
      {"{}", "null"},
      {R"({"description":"d"})", "null"},
      {R"({"allOf":[]})", "null"},
      {R"({"allOf":[]})", "[1]"},
      {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})", R"("x")"},
      {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", "7"},
      {R"({"const":1.0})", "1.0"},
      {R"({"const":[1,{"a":"b"}]})", R"([1,{"a":"b"}])"},
      {R"({"enum":[1, "two"]})", "1"},
      {R"({"required":[" query "]})", R"({"query":null})"},
      {R"({"type":"String"})", R"("x")"},
      {R"({"type":"boolean"})", "false"},
      {R"({"type":"string","minLength":1,"maxLength":1})", R"("é")"},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"b":1})"},
      {R"({"properties":{"a":{}},"additionalProperties":true})", R"({"b":1})"},
      {R"({"items":[{"type":"string"}]})", "[1]"},
      {R"({"type":"array"})", "[1,\"x\"]"},
      {R"({"type":"object"})", R"({"a":[]})"},
      // Keywords of an unexpected type count as absent.
      {R"({"anyOf":"x","oneOf":{},"allOf":1,"enum":"a"})", "5"},
      {R"({"type":"object","properties":[],"required":"a","minProperties":-1,"maxProperties":0.0})", R"({"a":1})"},
      {R"({"type":"string","minLength":2.0,"maxLength":"0"})", R"("x")"},
      {R"({"type":"number","minimum":"5","maximum":null})", "4"},
      {R"({"type":7})", "[]"},
      // A schema that is not an object has no keywords.
      {"true", "1"},
      {"false", "1"},
      {R"("string")", "1"},
      {R"([{"type":"string"}])", "1"},
  };
  for (const auto& [schema, value] : passing) {
    // Each row goes through both entry points, the one that lists issues and the one that answers
    // yes or no, because they have to agree.
    EXPECT_EQ(describe(validate(j(schema), j(value))), "") << schema << " with " << value;
    EXPECT_TRUE(value_matches_schema(j(schema), j(value))) << schema << " with " << value;
  }
  // The counterpart to the loop: without a refused value, a function that returned true for
  // everything would pass this test.
  EXPECT_FALSE(value_matches_schema(j(R"({"type":"string"})"), Json(1)));
}

// A schema declaring several types (a type list, or anyOf branches) accepts
// a value of any of them and checks it as that type; a value of none of them
// is reported against the first expected type (object, array, boolean,
// integer, number, string).
TEST(SchemaValidator, ValueCheckedAsTheDeclaredTypeItIs) {
  // A number with a fraction is close enough to integer to be checked as one, so 2.5 under integer
  // or string reads "must be an integer" and not "expected integer, got number"; with number in
  // the list it passes. The order of the type list does not matter: ["string","object"] reports 1
  // against object. Keywords beside anyOf use the type found through the branches: "xy" matches
  // the string branch and then fails the outer maxLength of 1.
  expect_cases({
      {R"({"type":["integer","string"]})", R"("x")", {}},
      {R"({"type":["integer","string"]})", "true", {{"/", "expected integer, got boolean"}}},
      {R"({"type":["integer","string"]})", "2.5", {{"/", "must be an integer"}}},
      {R"({"type":["integer","number"]})", "2.5", {}},
      {R"({"type":["boolean","integer"]})", "true", {}},
      {R"({"type":["boolean","integer"]})", R"("x")", {{"/", "expected boolean, got string"}}},
      {R"({"type":["object","array"],"minItems":1})", "[]", {{"/", "must contain at least 1 item(s)"}}},
      {R"({"type":["object","array"]})", R"("x")", {{"/", "expected object, got string"}}},
      {R"({"type":["string","object"],"maxLength":1})", R"("xy")", {{"/", "must be at most 1 characters"}}},
      {R"({"type":["string","object"]})", "1", {{"/", "expected object, got integer"}}},
      {R"({"type":["number","null"],"minimum":0})", "-1", {{"/", "must be >= 0"}}},
      {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})", R"("x")", {}},
      {R"({"anyOf":[{"type":"integer"},{"type":"string"}],"maxLength":1})", R"("xy")",
       {{"/", "must be at most 1 characters"}}},
      {R"({"anyOf":[{"type":"object"},{"type":"string"}]})", R"("x")", {}},
      {R"({"properties":{"a":{}}})", "[]", {{"/", "expected object, got array"}}},
  });
}

TEST(SchemaValidator, IssueWrittenWithPathThenReason) {
  // The comparison is on the dumped text, so it also fixes the member order and the compact form
  // without spaces.
  EXPECT_EQ(infra::json_dump(infra::write_json(SchemaValidationIssue{"/x", "is required"})),
            R"({"path":"/x","reason":"is required"})");
}

TEST(SchemaValidator, DeepAndBranchingSchemasStayLinear) {
  // 240 levels of anyOf whose first branch leads further down and never
  // matches: each level is tried once, so this ends at once; a validator that
  // tried a branch twice would take 2^240 steps.
  std::string schema = R"({"type":"boolean"})";
  // Each round wraps the schema so far as the first branch and adds an integer branch after it.
  // The value is a string, so neither the innermost boolean nor an integer branch can match, and
  // the search has to reach the bottom. A round adds an object and an array, so the text ends up 2
  // * 240 + 1 = 481 levels deep.
  for (int level = 0; level < 240; ++level) schema = R"({"anyOf":[)" + schema + R"(,{"type":"integer"}]})";
  const auto parsed = infra::parse_json_limited(schema);
  // The parse result is dereferenced below, so the test must stop here if the parser refuses the
  // nesting.
  ASSERT_TRUE(parsed.has_value());
  // One issue comes out, for the outermost anyOf. What failed inside the branches is not listed,
  // otherwise 240 levels would fill the list.
  EXPECT_EQ(describe(validate(*parsed, Json("x"))), "/ does not match any allowed schema branch; ");

  // A value as deep as the parser allows, under a schema as deep.
  std::string deep_schema = R"({"type":"string"})";
  std::string deep_value = "1";
  std::string expected_path;
  // The three strings have to grow in step. A round adds two levels to the schema, the object and
  // its properties, but one to the value and one segment to the path. After 250 rounds the value 1
  // sits 250 members deep and the expected path is "/k" 250 times, 500 characters long.
  for (int level = 0; level < 250; ++level) {
    deep_schema = R"({"properties":{"k":)" + deep_schema + "}}";
    deep_value = R"({"k":)" + deep_value + "}";
    expected_path += "/k";
  }
  EXPECT_EQ(describe(validate(j(deep_schema), j(deep_value))), expected_path + " expected string, got integer; ");
}

TEST(SchemaTypeMatch, ThreeValuedAnswers) {
  using enum SchemaTypeAnswer;
  // Undeclared means that the schema leaves the type open; Excluded means that it rules the type
  // out. An empty type list names nothing and excludes, while "type":5 counts as absent. Type
  // names ignore case but are not trimmed. Shape keywords speak for their own type: items declares
  // array and leaves object open, and an explicit type overrides them. One open branch keeps anyOf
  // open: for boolean, [{"type":"string"},{}] gives Excluded and Undeclared, so Undeclared. In
  // allOf one exclusion decides, and an open branch does not weaken a declaration.
  const std::vector<std::tuple<const char*, const char*, SchemaTypeAnswer>> cases{
      {R"({"type":"string"})", "string", Declared},
      {R"({"type":"string"})", "integer", Excluded},
      {R"({"type":"STRING"})", "string", Declared},
      {R"({"type":" string"})", "string", Excluded},
      {R"({"type":["string","null"]})", "null", Declared},
      {R"({"type":["string","null"]})", "number", Excluded},
      {R"({"type":[]})", "string", Excluded},
      {R"({"type":[1,true]})", "string", Excluded},
      {R"({"type":5})", "string", Undeclared},
      {"{}", "string", Undeclared},
      {R"({"items":{}})", "array", Declared},
      {R"({"uniqueItems":false})", "array", Declared},
      {R"({"items":{}})", "object", Undeclared},
      {R"({"additionalProperties":false})", "object", Declared},
      {R"({"type":"string","items":{}})", "array", Excluded},
      {R"("array")", "array", Undeclared},
      {"true", "object", Undeclared},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "integer", Declared},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "boolean", Excluded},
      {R"({"anyOf":[{"type":"string"},{}]})", "boolean", Undeclared},
      {R"({"anyOf":[]})", "string", Excluded},
      {R"({"oneOf":[{"type":"null"},{"properties":{}}]})", "object", Declared},
      {R"({"oneOf":[{"type":"null"}]})", "object", Excluded},
      {R"({"allOf":[{"type":"integer"},{"minimum":1}]})", "integer", Declared},
      {R"({"allOf":[{},{"type":"string"}]})", "integer", Excluded},
      {R"({"allOf":[{"type":"integer"},{"type":"string"}]})", "integer", Excluded},
      {R"({"allOf":[]})", "string", Undeclared},
      {R"({"allOf":[{}]})", "string", Undeclared},
      // Every answer that exists is combined; an exclusion wins.
      {R"({"type":"string","anyOf":[{"type":"integer"}]})", "string", Excluded},
      {R"({"anyOf":[{"type":"string"}],"allOf":[{}]})", "string", Declared},
      {R"({"type":["object","null"],"allOf":[{"type":"object"}]})", "null", Excluded},
      {R"({"anyOf":"string","allOf":{"type":"string"}})", "string", Undeclared},
      {R"({"anyOf":[{"anyOf":[{"type":"boolean"}]}]})", "boolean", Declared},
  };
  for (const auto& [schema, type_name, answer] : cases)
    EXPECT_EQ(schema_type_match(j(schema), type_name), answer) << schema << " for " << type_name;
}

TEST(SchemaTypeMatch, ShapesAndExpectations) {
  // Expected answers for one schema: the first pair looks at shape keywords alone, the second also
  // at type and at the branches.
  struct Shape {
    const char* schema;
    bool declares_array, declares_object, expects_array, expects_object;
  };
  // {"type":"array"} expects an array but does not declare the shape, since it has no array
  // keyword. The presence of the key is enough, so prefixItems with null and unevaluatedItems with
  // false both count. The word has to be a key of the schema object: "items" as a description or
  // as an element of a list does not count.
  const std::vector<Shape> cases{
      {"{}", false, false, false, false},
      {R"({"prefixItems":null})", true, false, true, false},
      {R"({"unevaluatedItems":false})", true, false, true, false},
      {R"({"dependentSchemas":{}})", false, true, false, true},
      {R"({"unevaluatedProperties":false,"contains":{}})", true, true, true, true},
      {R"({"type":"array"})", false, false, true, false},
      {R"({"type":["object"]})", false, false, false, true},
      {R"({"anyOf":[{"type":"object"},{"type":"null"}]})", false, false, false, true},
      {R"({"description":"items"})", false, false, false, false},
      {R"(["items"])", false, false, false, false},
  };
  for (const auto& c : cases) {
    const Json schema = j(c.schema);
    EXPECT_EQ(schema_declares_array_shape(schema), c.declares_array) << c.schema;
    EXPECT_EQ(schema_declares_object_shape(schema), c.declares_object) << c.schema;
    EXPECT_EQ(schema_expects_array(schema), c.expects_array) << c.schema;
    EXPECT_EQ(schema_expects_object(schema), c.expects_object) << c.schema;
  }
}

TEST(SchemaTypeMatch, RequiredNamesTrimmedAndDeduplicated) {
  const std::vector<std::pair<const char*, std::set<std::string>>> cases{
      {R"({"required":["a"," b ","","  ",5,null,"a","\u3000c\u00a0","b"]})", {"a", "b", "c"}},
      {R"({"required":"a"})", {}},
      {R"({"required":{"a":true}})", {}},
      {"{}", {}},
      {R"(["required"])", {}},
  };
  for (const auto& [schema, names] : cases) EXPECT_EQ(schema_required_fields(j(schema)), names) << schema;
}

}  // namespace
}  // namespace ostrel::mcp
