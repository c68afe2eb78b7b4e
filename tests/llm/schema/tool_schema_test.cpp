// Compacting tool schemas and flattening them into one object schema.
#include <gtest/gtest.h>

#include "llm/schema/tool_schema_compaction.hpp"
#include "llm/schema/tool_schema_normalization.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

Json parse(std::string_view text) { return Json::parse(text); }

// A top-level anyOf, oneOf or allOf is replaced by one object that holds the properties of all its
// members. What becomes required depends on the combinator: alternatives keep the intersection, so
// {a} and {a,b} give {a}, while allOf keeps the union, so {a} and {b} give {a,b}.
TEST(ToolSchemaNormalization, FlattensTopLevelCombinatorsIntoOneObject) {
  struct Case {
    std::string_view name;
    std::string_view schema;
    std::string_view expected;
  };
  // An object-like top level overrules its members on required: two members agree on "a", yet the
  // result is empty because the top level requires nothing. It also decides whether title
  // survives, and a type list containing "object" becomes plain "object". For property p, the
  // repeated string schema is dropped and the inner anyOf is opened, leaving string, integer and
  // null. Extra keys stay forbidden only if each member forbids them, unless the top level says
  // otherwise itself.
  const Case cases[] = {
      {"not an object", "true", R"({"properties":{},"required":[],"type":"object"})"},
      {"a string", R"("object")", R"({"properties":{},"required":[],"type":"object"})"},
      {"empty object", "{}", "{}"},
      {"no top-level combinator, nested anyOf untouched",
       R"({"type":"object","properties":{"a":{"anyOf":[{"type":"string"},{"type":"null"}]}}})",
       R"({"properties":{"a":{"anyOf":[{"type":"string"},{"type":"null"}]}},"type":"object"})"},
      {"alternatives: only what every member requires",
       R"({"anyOf":[{"properties":{"a":{"type":"string"}},"required":["a"]},
                    {"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a","b"]}]})",
       R"({"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a"],"type":"object"})"},
      {"alternatives with an object-like top level keep its own required fields",
       R"({"type":"object","anyOf":[{"properties":{"a":{}},"required":["a"]},{"properties":{"b":{}},"required":["a","b"]}]})",
       R"({"properties":{"a":{},"b":{}},"required":[],"type":"object"})"},
      {"conjunction: everything any member requires",
       R"({"allOf":[{"properties":{"a":{}},"required":["a"]},{"properties":{"b":{}},"required":["b"]}]})",
       R"({"properties":{"a":{},"b":{}},"required":["a","b"],"type":"object"})"},
      {"differing property schemas become anyOf, equal ones stay, anyOf members are unpacked",
       R"({"oneOf":[{"properties":{"p":{"type":"string"}}},{"properties":{"p":{"type":"integer"}}},
                    {"properties":{"p":{"type":"string"}}},
                    {"properties":{"p":{"anyOf":[{"type":"null"}],"description":"dropped"}}}]})",
       R"({"properties":{"p":{"anyOf":[{"type":"string"},{"type":"integer"},{"type":"null"}]}},"required":[],"type":"object"})"},
      {"every member forbids extra keys",
       R"({"anyOf":[{"properties":{"a":{}},"additionalProperties":false},{"required":[],"additionalProperties":false}]})",
       R"({"additionalProperties":false,"properties":{"a":{}},"required":[],"type":"object"})"},
      {"one member allows extra keys",
       R"({"anyOf":[{"properties":{"a":{}},"additionalProperties":false},{"properties":{"b":{}}}]})",
       R"({"properties":{"a":{},"b":{}},"required":[],"type":"object"})"},
      {"the top level's own additionalProperties wins",
       R"({"additionalProperties":true,"anyOf":[{"properties":{"a":{}},"additionalProperties":false}]})",
       R"({"additionalProperties":true,"properties":{"a":{}},"required":[],"type":"object"})"},
      {"nothing object-like", R"({"title":"t","oneOf":["a","b"]})",
       R"({"properties":{},"required":[],"type":"object"})"},
      {"object-like top level with nothing else object-like",
       R"({"title":"t","type":["object","null"],"required":["x"],"oneOf":["a"]})",
       R"({"properties":{},"required":["x"],"title":"t","type":"object"})"},
  };
  // Both sides are parsed, so key order and spacing in the expected text do not matter, but the
  // order inside required and anyOf does.
  for (const Case& c : cases)
    EXPECT_EQ(normalize_tool_schema_for_openai_compatible(parse(c.schema)), parse(c.expected)) << c.name;
}

TEST(ToolSchemaNormalization, NumbersOfDifferentKindsAreDifferentVariants) {
  // Plain Json equality takes 1 and 1.0 as equal, so the proof here is the anyOf with two members:
  // had the merge used that equality, a single schema would come back.
  EXPECT_EQ(merge_schema_variants(parse(R"({"const":1})"), parse(R"({"const":1.0})")),
            parse(R"({"anyOf":[{"const":1},{"const":1.0}]})"));
  // The parser stores 1 as unsigned and the literal is signed. That difference must not create a
  // second variant; only integer against floating point does.
  EXPECT_EQ(merge_schema_variants(parse(R"({"const":1})"), Json{{"const", 1}}), parse(R"({"const":1})"));
  EXPECT_FALSE(schema_values_equal(Json(-1), Json(-1.0)));
  EXPECT_TRUE(schema_values_equal(Json(3), Json(3u)));
  // The result is a set of names: the repeated "b" collapses and the number 1 is skipped without
  // an error.
  EXPECT_EQ(schema_required_fields_as_set(parse(R"({"required":["b",1,"a","b"]})")), (std::set<std::string>{"a", "b"}));
}

TEST(ToolSchemaCompaction, CutsDescriptionsByCharacters) {
  ToolSchemaCompactionPolicy limit{.max_description_chars = 10};
  // The limit applies to the text that is kept, and the dots come on top: 12 characters become 10
  // + 3 = 13. A text of exactly 10 is left alone.
  EXPECT_EQ(compact_tool_description("abcdefghijkl", limit), "abcdefghij...");
  EXPECT_EQ(compact_tool_description("abcdefghij", limit), "abcdefghij");
  // Each of these characters takes three bytes in UTF-8, so a cut at 10 bytes would split the
  // fourth one. Ten whole characters, 30 bytes, must remain.
  EXPECT_EQ(compact_tool_description("一二三四五六七八九十十一", limit), "一二三四五六七八九十...");
  EXPECT_EQ(compact_tool_description("abcdefghijkl", {}), "abcdefghijkl");
}

TEST(ToolSchemaCompaction, StripsNestedDescriptionsExceptListedPaths) {
  // Under properties, "description" is the name of a parameter and must survive; inside a schema
  // it is the text to strip. The first property has both, one within the other.
  const Json schema = parse(R"({
    "description": "root",
    "properties": {
      "description": {"type": "string", "description": "a property named description"},
      "query": {"type": "array", "description": "q", "items": {"description": "item"}},
      "filters": {"anyOf": [{"description": "first"}, {"description": "second"}]},
      "map": {"additionalProperties": {"description": "kept under additionalProperties"}}
    }
  })");
  EXPECT_EQ(compact_tool_input_schema(schema, "search", {}), schema) << "the neutral policy copies";

  // A kept path is the tool name, then property names and combinator members with their index from
  // zero, so anyOf[1] saves "second" and not "first". Neither "search." nor "search" saves the
  // root description.
  ToolSchemaCompactionPolicy strip{.kept_description_paths = {"search.filters.anyOf[1]", "search.", "search"},
                                   .strip_nested_descriptions = true};
  const Json stripped = compact_tool_input_schema(schema, "search", strip);
  EXPECT_EQ(stripped, parse(R"({
    "properties": {
      "description": {"type": "string"},
      "query": {"type": "array", "items": {}},
      "filters": {"anyOf": [{}, {"description": "second"}]},
      "map": {"additionalProperties": {"description": "kept under additionalProperties"}}
    }
  })"));
  EXPECT_EQ(schema["description"], "root") << "the caller's schema is unchanged";
}

}  // namespace
}  // namespace ostrel::llm
