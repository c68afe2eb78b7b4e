// Lenient normalisation of MCP argument values toward a schema, and the
// property lookup by normalised name.
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"
#include "support/json_literal.hpp"

#include <gtest/gtest.h>

namespace ostrel::mcp {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Unlike the strict coercion, nothing here fails: text that does not convert stays as it was, and
// the rest is still handled, so ["1","x"] for integers gives [1,"x"]. If string is among the
// declared types, the text is kept, as with "true" for string or boolean. `properties` alone is
// enough to treat a value as an object, and `items` to treat it as an array. Scalar text is
// converted only inside a container: a top-level "5" for an integer stays "5", while {"n":"5"}
// gives {"n":5}.
TEST(SchemaNormalization, TextBecomesTheDeclaredValueOrStays) {
  // value, schema, expected (compact JSON text, so 1 and 1.0 differ)
  const std::vector<std::tuple<const char*, const char*, const char*>> cases{
      {R"({"count":"5","enabled":"TRUE"})",
       R"({"properties":{"count":{"type":"integer"},"enabled":{"type":"boolean"}}})", R"({"count":5,"enabled":true})"},
      {R"({"n":"5.5"})", R"({"properties":{"n":{"type":"integer"}}})", R"({"n":"5.5"})"},
      {R"({"n":" 5.5 "})", R"({"properties":{"n":{"type":"number"}}})", R"({"n":5.5})"},
      {R"({"n":"+12"})", R"({"properties":{"n":{"type":["integer","number"]}}})", R"({"n":12})"},
      {R"({"n":"nan"})", R"({"properties":{"n":{"type":"number"}}})", R"({"n":"nan"})"},
      {R"({"n":"1e999"})", R"({"properties":{"n":{"type":"number"}}})", R"({"n":"1e999"})"},
      {R"({"n":"9223372036854775808"})", R"({"properties":{"n":{"type":"integer"}}})", R"({"n":"9223372036854775808"})"},
      {R"({"s":" 42 "})", R"({"properties":{"s":{"type":"string"}}})", R"({"s":" 42 "})"},
      {R"({"s":"true"})", R"({"properties":{"s":{"type":["string","boolean"]}}})", R"({"s":"true"})"},
      {R"({"s":7})", R"({"properties":{"s":{"type":"string"}}})", R"({"s":7})"},
      {R"({"b":"  "})", R"({"properties":{"b":{"type":"boolean"}}})", R"({"b":"  "})"},
      {R"({"b":"yes"})", R"({"properties":{"b":{"type":"boolean"}}})", R"({"b":"yes"})"},
      // Container text is parsed and normalised in turn; the other kind stays text.
      {R"({"o":" {\"k\":\"1\"} "})", R"({"properties":{"o":{"type":"object","properties":{"k":{"type":"integer"}}}}})",
       R"({"o":{"k":1}})"},
      {R"({"o":"[1]"})", R"({"properties":{"o":{"type":"object"}}})", R"({"o":"[1]"})"},
      {R"({"o":"{bad"})", R"({"properties":{"o":{"type":"object"}}})", R"({"o":"{bad"})"},
      {R"({"a":"[\"1\",\"2.5\"]"})", R"({"properties":{"a":{"type":"array","items":{"type":"number"}}}})",
       R"({"a":[1.0,2.5]})"},
      {R"({"a":["1","2.5"]})", R"({"properties":{"a":{"type":"array","items":{"type":"number"}}}})",
       R"({"a":[1.0,2.5]})"},
      {R"({"a":["1","x"]})", R"({"properties":{"a":{"type":"array","items":{"type":"integer"}}}})",
       R"({"a":[1,"x"]})"},
      {R"({"a":["1"]})", R"({"properties":{"a":{"type":"array"}}})", R"({"a":["1"]})"},
      {R"({"a":["1"]})", R"({"properties":{"a":{"items":{"type":"integer"}}}})", R"({"a":[1]})"},
      {R"({"a":["1"]})", R"({"properties":{"a":{"type":"integer"}}})", R"({"a":["1"]})"},
      {R"({"a":"[[\"1\"]]"})", R"({"properties":{"a":{"items":{"items":{"type":"integer"}}}}})", R"({"a":[[1]]})"},
      // Members no property names take additionalProperties when it is a schema.
      {R"({"x":"false","y":"1"})", R"({"properties":{"y":{"type":"integer"}},"additionalProperties":{"type":"boolean"}})",
       R"({"x":false,"y":1})"},
      {R"({"x":"false"})", R"({"type":"object","additionalProperties":true})", R"({"x":"false"})"},
      {R"({"x":"false"})", R"({"type":"object"})", R"({"x":"false"})"},
      // allOf branches apply in order, depth first; anyOf and oneOf are not searched.
      {R"({"v":"7"})", R"({"allOf":[{"properties":{"v":{"type":"string"}}},{"allOf":[{"properties":{"v":{"type":"integer"}}}]}]})",
       R"({"v":7})"},
      {R"({"v":"7"})", R"({"allOf":[{"properties":{"v":{"type":"integer"}}},{"properties":{"v":{"type":"string"}}}]})",
       R"({"v":7})"},
      {R"({"v":"{\"w\":\"1\"}"})",
       R"({"allOf":[{"properties":{"v":{"type":"object"}}},{"properties":{"v":{"properties":{"w":{"type":"integer"}}}}}]})",
       R"({"v":{"w":1}})"},
      {R"({"v":"1"})", R"({"allOf":[{"additionalProperties":{"type":"integer"}}],"additionalProperties":{"type":"boolean"}})",
       R"({"v":1})"},
      {R"({"v":"true"})", R"({"type":"object","allOf":[{"additionalProperties":{"type":"boolean"}}]})", R"({"v":true})"},
      {R"({"v":"7"})", R"({"type":"object","anyOf":[{"properties":{"v":{"type":"integer"}}}]})", R"({"v":"7"})"},
      {R"({"v":"7"})", R"({"type":"object","oneOf":[{"properties":{"v":{"type":"integer"}}}]})", R"({"v":"7"})"},
      // Property names match exactly here.
      {R"({"Count":"5"})", R"({"properties":{"count":{"type":"integer"}}})", R"({"Count":"5"})"},
      // At the top: an object for a schema that expects none, and plain values.
      {R"({"n":"5"})", R"({"type":"string"})", R"({"n":"5"})"},
      {R"("5")", R"({"type":"integer"})", "5"},
      {R"("{\"n\":\"5\"}")", R"({"properties":{"n":{"type":"integer"}}})", R"({"n":5})"},
      {"3", R"({"type":"string"})", "3"},
      {"2.0", R"({"type":"integer"})", "2.0"},
      {"null", R"({"type":"integer"})", "null"},
      {R"("5")", "true", R"("5")"},
  };
  // Each `allOf` branch works on what the one before it left. For "7", a string branch changes
  // nothing and a later integer branch gives 7; in the reverse order 7 is already a number and the
  // string branch leaves it. In the same way one branch can parse text into an object and the next
  // convert a member of it.
  for (const auto& [value, schema, expected] : cases) {
    // Held in a variable so that the check after the call can show that normalising returned a new
    // value and left the input alone.
    const Json input = j(value);
    EXPECT_EQ(infra::json_dump(normalize_mcp_value_for_schema(input, j(schema))), expected) << value << " for " << schema;
    EXPECT_EQ(input, j(value));
  }
}

// Each "-" or "_" becomes one space, so "image__url" keeps two. Trimming comes before that
// replacement, which is why "_a_" ends up with spaces at both ends, and it also removes the wide
// space U+3000. Lowering touches ASCII letters only: the Ü stays a capital. Words joined by case
// are not split, so "searchStrategy" does not match "search strategy".
TEST(SchemaNormalization, FragmentsNormalised) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"Search_Strategy", "search strategy"},
      {"search-strategy", "search strategy"},
      {"  Image-URL\u3000", "image url"},
      {"image__url", "image  url"},
      {"_a_", " a "},
      {"Ünïcode_X", "Ünïcode x"},
      {"searchStrategy", "searchstrategy"},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalize_schema_fragment(text), normalized) << text;
}

// Only the schema's keys are normalised, so the wanted name must already be in that form:
// "Filters" finds nothing although `filters` exists. A schema's own properties come before
// `allOf`, then `anyOf`, then `oneOf`, whatever their order in the text. Within one `properties`,
// the key that sorts first wins: "Search-Strategy" before "search_strategy", as capitals sort
// before small letters.
TEST(SchemaNormalization, PropertyFoundByNormalisedName) {
  // schema, wanted, expected key (empty: none)
  const std::vector<std::tuple<const char*, const char*, const char*>> cases{
      {R"({"properties":{"Search_Strategy":{"type":"string"}}})", "search strategy", "Search_Strategy"},
      {R"({"properties":{"search-strategy":{}}})", "search strategy", "search-strategy"},
      {R"({"properties":{"searchStrategy":{}}})", "search strategy", ""},
      {R"({"properties":{"search_strategy":{},"Search-Strategy":{}}})", "search strategy", "Search-Strategy"},
      {R"({"properties":{"search_strategy":{"type":"string"}},"allOf":[{"properties":{"SEARCH_STRATEGY":{}}}]})",
       "search strategy", "search_strategy"},
      {R"({"allOf":[{"properties":{"a":{}}},{"allOf":[{"properties":{"Keywords":{}}}]}],"anyOf":[{"properties":{"keywords":{}}}]})",
       "keywords", "Keywords"},
      {R"({"anyOf":[{"properties":{"x":{}}}],"oneOf":[{"properties":{"Filters":{}}}]})", "filters", "Filters"},
      {R"({"oneOf":[{"properties":{"filters":{}}}],"anyOf":[{"properties":{"FILTERS":{}}}]})", "filters", "FILTERS"},
      {R"({"properties":["filters"]})", "filters", ""},
      {R"({"properties":{"filters":{}}})", "Filters", ""},
      {R"("filters")", "filters", ""},
  };
  for (const auto& [schema, wanted, key] : cases) {
    // The key comes back as the schema spells it, not in normalised form, so a caller can use it
    // to address the real argument.
    const auto entry = schema_property_entry_by_normalized_name(j(schema), wanted);
    EXPECT_EQ(entry ? entry->first : "", key) << schema << " for " << wanted;
  }
  // The schema passed in is a temporary that is gone after this statement, so the entry must hold
  // its own copy of the key and the property schema to be read below.
  const auto entry = schema_property_entry_by_normalized_name(
      j(R"({"properties":{"Search_Strategy":{"type":"string"}}})"), "search strategy");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->second, j(R"({"type":"string"})"));
}

// Both collectors take the schema's own entry first and then the `allOf` branches, depth first.
// The number schema under `anyOf` is left out, since only `allOf` branches hold together.
TEST(SchemaNormalization, CandidateSchemasCollected) {
  const Json schema = j(R"({"properties":{"a":{"type":"string"}},"additionalProperties":{"type":"integer"},
                            "allOf":[{"properties":{"a":{"minLength":1}},"additionalProperties":false},
                                     {"allOf":[{"properties":{"a":{"maxLength":3}},"additionalProperties":{"type":"null"}}]}],
                            "anyOf":[{"properties":{"a":{"type":"number"}}}]})");
  std::vector<Json> found;
  // Collects three schemas for `a`, one from each level. None of the `additionalProperties`
  // schemas is among them; the other collector gathers those.
  collect_schema_property_schemas(schema, "a", found);
  EXPECT_EQ(found, (std::vector<Json>{j(R"({"type":"string"})"), j(R"({"minLength":1})"), j(R"({"maxLength":3})")}));
  // The collectors append, so the list is emptied before it is used again.
  found.clear();
  // Names match exactly here, unlike in the lookup by normalised name, so "A" does not find `a`.
  collect_schema_property_schemas(schema, "A", found);
  EXPECT_TRUE(found.empty());
  collect_additional_property_schemas(schema, found);
  // The `false` in the first `allOf` branch is no schema object and is skipped, which leaves the
  // top-level integer and the nested null, in that order.
  EXPECT_EQ(found, (std::vector<Json>{j(R"({"type":"integer"})"), j(R"({"type":"null"})")}));
}

}  // namespace
}  // namespace ostrel::mcp
