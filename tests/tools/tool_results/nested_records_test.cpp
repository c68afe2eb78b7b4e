// The two small records read from parsed values: the envelope's prompt view
// and the preferred read request (also read from text, with positions).
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/prompt_view.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

TEST(PromptView, PresenceRulesAndValues) {
  // These four keys are all an object needs: the other five fields may be absent, and the three
  // lists then read as empty while rows and summary stay unset.
  const Json required = Json::parse(R"({"schema_version":1,"kind":"web_search","basis":"rows","completeness":"full"})");
  auto read = read_prompt_view(required);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->omitted_fields.empty() && read->omitted_paths.empty() && read->usage_hints.empty());
  EXPECT_FALSE(read->rows);
  EXPECT_FALSE(read->summary);

  // Copies the required view before setting the one key, so no case sees the change made by
  // another. A key already present, such as schema_version, is replaced.
  auto with = [&](const char* key, const Json& value) {
    Json view = required;
    view[key] = value;
    return read_prompt_view(view);
  };
  // For rows and summary a null means the same as an absent key. The lists are stricter: a null
  // omitted_fields is an error in the table below.
  EXPECT_FALSE(with("rows", nullptr)->rows);
  EXPECT_FALSE(with("summary", nullptr)->summary);
  // A summary may be any kind of JSON value and comes back as given, so the text, the number and
  // the object must each compare equal to what went in.
  for (const Json& summary : {Json("two rows"), Json(2), Json{{"hits", 2}}}) {
    EXPECT_EQ(with("summary", summary)->summary, summary);
  }
  EXPECT_EQ(with("rows", Json::parse(R"([{"t":"a"},3])"))->rows, (std::vector<Json>{Json{{"t", "a"}}, Json(3)}));

  struct Case {
    const char* key;
    Json value;
    const char* error;
  };
  // A wrong kind is refused, not converted: the text "1" does not become the number 1, and one
  // number inside usage_hints fails the whole view.
  const Case cases[] = {
      {"rows", Json::object(), "invalid type: map, expected a sequence"},
      {"omitted_fields", nullptr, "invalid type: null, expected a sequence"},
      {"schema_version", "1", R"(invalid type: string "1", expected an integer)"},
      {"usage_hints", Json::array({"a", 1}), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto bad = with(c.key, c.value);
    // If a broken view reads after all, the left side becomes an empty string and the comparison
    // fails with the key's name, without calling error() on a successful result.
    EXPECT_EQ(bad ? std::string() : bad.error(), c.error) << c.key;
  }
  // Basis and completeness are missing here too, but only the first missing field is reported.
  EXPECT_EQ(read_prompt_view(Json{{"kind", "k"}}).error(), "missing field `schema_version`");
  EXPECT_EQ(read_prompt_view(Json("view")).error(), R"(invalid type: string "view", expected struct ToolResultPromptViewV1)");
  // An array is read by position. Four elements fill the required fields and the last five may be
  // left off, so three elements are too few and ten are one more than the nine fields.
  EXPECT_TRUE(read_prompt_view(Json::parse(R"([1,"k","b","c"])")));
  EXPECT_EQ(read_prompt_view(Json::parse(R"([1,"k","b"])")).error(),
            "invalid length 3, expected struct ToolResultPromptViewV1 with 9 elements");
  EXPECT_EQ(read_prompt_view(Json::parse(R"([1,"k","b","c",[],[],[],null,null,0])")).error(),
            "invalid length 10, expected fewer elements in array");
}

TEST(PreferredReadRequest, PresenceRulesAndValues) {
  // The unknown key note is ignored. Comparing with a request that sets only artifact_ref also
  // shows that wire_result is the default source and that the pointer and both limits stay unset.
  auto read = read_preferred_read_request(Json{{"artifact_ref", "tr_a"}, {"source", "wire_result"}, {"note", 1}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (ToolResultPreferredReadRequest{.artifact_ref = "tr_a"}));

  struct Case {
    const char* json;
    const char* error;  // "" when the request reads
  };
  // A negative limit is an integer out of range, while 2.5 is the wrong type, so their messages
  // differ. A limit of 0 and a null limit both read, and the array form needs at least two of its
  // five elements.
  const Case cases[] = {
      {R"({"artifact_ref":"a","source":"primary_payload","array_limit":0,"char_limit":null,"json_pointer":"/x"})", ""},
      {R"({"artifact_ref":"a","source":"raw"})", "unknown variant `raw`, expected `wire_result` or `primary_payload`"},
      {R"({"artifact_ref":"a"})", "missing field `source`"},
      {R"({"artifact_ref":"a","source":"wire_result","array_limit":-1})",
       "invalid value: -1, expected an unsigned integer in range"},
      {R"({"artifact_ref":"a","source":"wire_result","array_limit":2.5})",
       "invalid type: floating point `2.5`, expected an integer"},
      {R"(["a","wire_result"])", ""},
      {R"(["a","wire_result",null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {R"(["a"])", "invalid length 1, expected struct ToolResultPreferredReadRequest with 5 elements"},
      {"true", "invalid type: boolean `true`, expected struct ToolResultPreferredReadRequest"},
  };
  for (const auto& c : cases) {
    auto request = read_preferred_read_request(Json::parse(c.json));
    EXPECT_EQ(request ? std::string() : request.error(), c.error) << c.json;
  }
  // By position 0 is the fourth element, array_limit. A limit of zero must stay distinct from no
  // limit, which is what char_limit, the fifth and left off, shows.
  auto limited = read_preferred_read_request(Json::parse(R"(["a","primary_payload","/rows",0])"));
  ASSERT_TRUE(limited) << limited.error();
  EXPECT_EQ(limited->array_limit, 0u);
  EXPECT_FALSE(limited->char_limit);
}

TEST(PreferredReadRequest, FromTextErrorsCarryTheirPosition) {
  // The second key fills columns 21 to 34, so the error points at its closing quote, before its
  // value is read.
  EXPECT_EQ(read_preferred_read_request_text(R"({"artifact_ref":"a","artifact_ref":"a","source":"wire_result"})").error(),
            "duplicate field `artifact_ref` at line 1 column 34");
  // The -1 stands in columns 34 and 35 and the error names its last digit. It is raised while
  // reading, so the missing source is not what gets reported.
  EXPECT_EQ(read_preferred_read_request_text(R"({"artifact_ref":"a","char_limit":-1})").error(),
            "invalid value: -1, expected an unsigned integer in range at line 1 column 35");
  // A source may also be written as an object with the variant as its single key and null as its
  // value. Key order does not matter either: source comes first here.
  auto read = read_preferred_read_request_text(R"({"source":{"primary_payload":null},"artifact_ref":"a"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->source, ToolResultRawSource::primary_payload);
}

}  // namespace
}  // namespace ostrel::tools
