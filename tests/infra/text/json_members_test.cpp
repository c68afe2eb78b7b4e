// The lenient member readers: a missing key, a parent that is not an object
// and a member of the wrong type all read as absent.
#include "infra/text/json_members.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::infra {
namespace {

// Pins down how single values and object members are read as numbers, text or bools. Counts come
// in two strictnesses: parse_u64_like and count_member also take digit strings, while
// whole_number_member takes numbers alone. Absence shows as a null pointer, an empty optional or
// an empty string, depending on the reader. The tests share no state, as each builds its own
// values.
TEST(ParseU64Like, AcceptsOnlyNonNegativeIntegersAndDigitStrings) {
  struct Case {
    Json value;
    std::optional<std::uint64_t> expected;
  };
  // The stored type decides, not the value: 12.0 is whole yet refused. Strings may have outer
  // blanks, one plus sign and leading zeros, so "\t+007 " gives 7. 18446744073709551615 is the
  // largest 64-bit value, and one more must give nullopt rather than wrap to 0.
  const std::vector<Case> cases = {
      {0, 0u},
      {42, 42u},
      {std::uint64_t{18446744073709551615ull}, 18446744073709551615ull},
      {" 42 ", 42u},
      {"+7", 7u},
      {"\t+007 ", 7u},
      {"18446744073709551615", 18446744073709551615ull},
      {-3, std::nullopt},
      {12.0, std::nullopt},
      {1e3, std::nullopt},
      {"4.2", std::nullopt},
      {"-3", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 000", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u64_like(c.value), c.expected) << c.value.dump();
}

TEST(WholeNumberMember, OnlyNonNegativeIntegerNumbersCount) {
  Json object = Json::parse(R"({"ok": 200, "zero": 0, "negative": -1, "float": 200.0, "text": "200", "null": null,
                                "flag": true, "list": [1]})");
  // The parser stores non-negative integers as unsigned, so a positive signed one has to be
  // assigned by hand.
  object["signed"] = std::int64_t{7};
  EXPECT_EQ(whole_number_member(object, "ok"), 200u);
  EXPECT_EQ(whole_number_member(object, "zero"), 0u);
  EXPECT_EQ(whole_number_member(object, "signed"), 7u);
  for (const char* key : {"negative", "float", "text", "null", "flag", "list", "missing"}) {
    EXPECT_EQ(whole_number_member(object, key), std::nullopt) << key;
  }
  EXPECT_EQ(whole_number(nullptr), std::nullopt);
}

TEST(JsonMembers, MissingKeysWrongParentsAndWrongTypesReadAsAbsent) {
  const Json object = {{"text", "  a b  "},
                       {"blank", " \t"},
                       {"number", 7},
                       {"digits", " +12"},
                       {"flag", false},
                       {"null", nullptr},
                       {"nested", {{"inner", {{"leaf", "x"}}}}}};
  // The same keys sit one level down here, so a reader that looked inside array elements would be
  // caught.
  const Json not_an_object = Json::array({object});

  // Comparing addresses shows that the result points into the object itself and is no copy, so it
  // lives no longer than the object.
  EXPECT_EQ(json_member(object, "number"), &object["number"]);
  EXPECT_EQ(json_member(object, "missing"), nullptr);
  EXPECT_EQ(json_member(not_an_object, "number"), nullptr);
  EXPECT_EQ(json_member(nullptr, "number"), nullptr);
  EXPECT_TRUE(has_key(object, "null")) << "a null member is still a member";
  EXPECT_FALSE(has_key(not_an_object, "null"));

  EXPECT_EQ(json_at_path(object, {"nested", "inner", "leaf"}), &object["nested"]["inner"]["leaf"]);
  EXPECT_EQ(json_at_path(object, {"nested", "missing", "leaf"}), nullptr);
  EXPECT_EQ(json_at_path(object, {"text", "leaf"}), nullptr) << "a string has no members";

  ASSERT_NE(text_member(object, "text"), nullptr);
  EXPECT_EQ(*text_member(object, "text"), "  a b  ");
  EXPECT_EQ(text_member(object, "number"), nullptr);
  EXPECT_EQ(text_member_or_empty(object, "text"), "  a b  ");
  // An empty result does not tell a wrong type from a member that really holds "".
  EXPECT_EQ(text_member_or_empty(object, "number"), "");
  EXPECT_EQ(trimmed_text_member(object, "text"), "a b");
  EXPECT_EQ(trimmed_text_member(not_an_object, "text"), "");

  EXPECT_EQ(nonempty_text_member(object, "text"), "a b");
  EXPECT_EQ(nonempty_text_member(object, "blank"), std::nullopt);
  EXPECT_EQ(nonempty_text_member(object, "number"), std::nullopt);
  EXPECT_EQ(nonempty_text_member(not_an_object, "text"), std::nullopt);

  EXPECT_EQ(count_member(object, "number"), 7u);
  EXPECT_EQ(count_member(object, "digits"), 12u);
  EXPECT_EQ(count_member(object, "text"), std::nullopt);
  EXPECT_EQ(count_member(object, "missing"), std::nullopt);

  // An empty optional does not equal false, so this tells a stored false from an absent one.
  EXPECT_EQ(bool_member(object, "flag"), false);
  EXPECT_EQ(bool_member(object, "number"), std::nullopt) << "1 and 0 are not bools";
  EXPECT_EQ(bool_member(not_an_object, "flag"), std::nullopt);
}

TEST(JsonMembers, FirstNonBlankKeyAndNonEmptyTextsKeepTheirOrder) {
  const Json object = {{"label", 3}, {"title", "  Caption "}, {"name", "Name"}, {"blank", "  "}};
  // The order of the given keys decides: label is a number, blank trims to nothing, so title wins.
  // The object's own sorted order would reach name first.
  EXPECT_EQ(trim_nonempty_from_object_keys(object, {"label", "blank", "title", "name"}), "Caption");
  EXPECT_EQ(trim_nonempty_from_object_keys(object, {"missing", "blank"}), std::nullopt);
  EXPECT_EQ(trim_nonempty_from_object_keys(Json::object(), {"title"}), std::nullopt);

  const Json array = Json::array({" b ", 1, "", "a", nullptr, "  "});
  EXPECT_EQ(nonempty_texts(&array), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(nonempty_texts(&object).empty());
  EXPECT_TRUE(nonempty_texts(nullptr).empty());
}

}  // namespace
}  // namespace ostrel::infra
