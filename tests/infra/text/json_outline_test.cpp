#include "infra/text/json_outline.hpp"

#include <gtest/gtest.h>

#include "infra/text/json.hpp"

namespace {

using namespace ostrel::infra;

constexpr std::string_view kOutlined[] = {"list", "map"};

TEST(JsonObjectOutline, EmptiesWhatIsNestedInOutlinedMembersAndKeepsTheRest) {
  auto outline = json_object_outline(
      R"( { "id" : "a\n", "list": [ {"deep": [1, {"x": 2}]}, [3], "s", 4.5e1, null ],
            "map": {"k\"1": [5], "k2": {"y": 1}, "k3": true}, "kept": {"n": [1, [2]]}, "list2": [[1]] } )",
      kOutlined);
  ASSERT_TRUE(outline);
  EXPECT_EQ(*outline,
            R"({"id":"a\n","list":[{},[],"s",4.5e1,null],"map":{"k\"1":[],"k2":{},"k3":true},)"
            R"("kept":{"n": [1, [2]]},"list2":[[1]]})");
  EXPECT_TRUE(parse_json_limited(*outline));

  // A scalar or empty container in an outlined member stays as it is.
  EXPECT_EQ(json_object_outline(R"({"list":7,"map":{}})", kOutlined), R"({"list":7,"map":{}})");
  EXPECT_EQ(json_object_outline("{}", kOutlined), "{}");
}

// Whatever the outline is made of, the full parser takes the whole text; a
// text it refuses, or one nested past the limit, gives no outline.
TEST(JsonObjectOutline, NoneUnlessTheWholeTextIsSurelyValid) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The object, the member's list and max_json_depth - 2 levels inside it.
  const std::string deepest = R"({"list":[)" + nested(max_json_depth - 2) + "]}";
  ASSERT_TRUE(parse_json_limited(deepest));
  EXPECT_EQ(json_object_outline(deepest, kOutlined), R"({"list":[[]]})");
  const std::string too_deep = R"({"list":[)" + nested(max_json_depth - 1) + "]}";
  ASSERT_FALSE(parse_json_limited(too_deep));
  EXPECT_FALSE(json_object_outline(too_deep, kOutlined));

  for (std::string_view text : {
           R"({"list":[{"a":1,}]})",        // broken inside an emptied message
           R"({"list":[{"a":"\ud800"}]})",  // a lone surrogate there
           R"({"list":[{"a":01}]})",
           R"({"list":[1,]})",
           R"({"map":{"k":[1],}})",
           R"({"map":{1:[1]}})",
           R"({"list":[]} trailing)",
           R"({"list":[]},)",
           R"({"list":[])",
           R"([{"list":[]}])",
           R"({"a":1,"a\u0062":2})",  // an escaped key: not sure
           R"({"list":[],"x":1,"list":[]})",  // a key given twice: the whole read words that
           "{\"list\":[\"\xff\"]}",
       }) {
    EXPECT_FALSE(json_object_outline(text, kOutlined)) << text;
  }
}

}  // namespace
