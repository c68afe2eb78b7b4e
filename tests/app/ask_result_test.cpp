/*
 * Checks how AskResult reads an answer from JSON and how it words a refusal. Payloads come as an
 * object with a `kind` key or as an array whose first element is that tag. The first test looks at
 * the variant held in the answer, the second compares exact error texts.
 */
#include "app/ask_result.hpp"

#include "payload_test_support.hpp"

using namespace ostrel::app;
using ostrel::app::test::parse;
using ostrel::app::test::read_error;

namespace {

TEST(AskResult, ReadsEachVariant) {
  // The value stands before the tag and an unknown key follows, so neither key order nor extra
  // keys may matter.
  auto selected = AskResult::from_payload(parse(R"({"value":"a","kind":"selected","extra":1})"));
  ASSERT_TRUE(selected);
  EXPECT_EQ(std::get<AskSelected>(selected->answer).value, "a");

  auto many = AskResult::from_payload(parse(R"({"kind":"selected_many","value":["a","b"]})"));
  ASSERT_TRUE(many);
  EXPECT_EQ(std::get<AskSelectedMany>(many->answer).value, (std::vector<std::string>{"a", "b"}));

  // In the array form the value follows the tag. An empty string is a real answer, not a missing
  // one.
  auto text = AskResult::from_payload(parse(R"(["free_text",""])"));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<AskFreeText>(text->answer).value, "");

  // The object form ignores a stray value here, while the array form refuses one, as the last
  // failure case shows.
  for (const char* cancelled : {R"({"kind":"cancelled","value":"ignored"})", R"(["cancelled"])"}) {
    auto read = AskResult::from_payload(parse(cancelled));
    ASSERT_TRUE(read) << cancelled;
    EXPECT_TRUE(std::holds_alternative<AskCancelled>(read->answer)) << cancelled;
  }
}

TEST(AskResult, ReadFailures) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Lengths count the elements after the tag: ["selected"] reports 0 and ["cancelled","x"] reports
  // 1, while [] has no tag at all and reports the missing `kind`.
  const Case cases[] = {
      {R"({"value":"a"})", "missing field `kind`"},
      {R"({"kind":null,"value":"a"})", "invalid type: null, expected variant identifier"},
      {R"({"kind":"skipped"})",
       "unknown variant `skipped`, expected one of `selected`, `selected_many`, `free_text`, `cancelled`"},
      {R"({"kind":"Selected","value":"a"})",
       "unknown variant `Selected`, expected one of `selected`, `selected_many`, `free_text`, `cancelled`"},
      {R"({"kind":"selected"})", "missing field `value`"},
      {R"({"kind":"selected","value":null})", "invalid type: null, expected a string"},
      {R"({"kind":"selected_many","value":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"kind":"selected_many","value":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"free_text","value":{"text":"a"}})", "invalid type: map, expected a string"},
      {R"("cancelled")", R"(invalid type: string "cancelled", expected internally tagged enum AskResult)"},
      {"[]", "missing field `kind`"},
      {R"(["selected"])", "invalid length 0, expected struct AskResult::Selected with 1 element"},
      {R"(["cancelled","x"])", "invalid length 1, expected struct AskResult::Cancelled with 0 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<AskResult>(c.json), c.error) << c.json;
}

}  // namespace
