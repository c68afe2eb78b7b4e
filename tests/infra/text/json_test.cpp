#include "infra/text/json.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "infra/text/json5.hpp"
#include "infra/text/utf8.hpp"

using namespace ostrel::infra;

namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"a":{"a":...{"a":1}...}}
std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(JsonParse, RefusesNestingPastTheLimitWithAClearError) {
  const std::string too_deep = "JSON nested deeper than 512 levels";
  struct Case {
    std::string name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"arrays at the limit", nested_arrays(max_json_depth), true},
      {"objects at the limit", nested_objects(max_json_depth), true},
      {"arrays one past", nested_arrays(max_json_depth + 1), false},
      {"objects one past", nested_objects(max_json_depth + 1), false},
      // Unclosed and about 200 KB: refused as soon as the limit is passed.
      {"a hostile frame", R"({"id":)" + std::string(100'000, '['), false},
      {"a closed hostile frame", R"({"id":)" + nested_arrays(100'000) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sorted = parse_json_limited(c.text);
    auto ordered = parse_ordered_json_limited(c.text);
    auto with_callback = parse_ordered_json_limited(c.text, [](int, OrderedJson::parse_event_t, OrderedJson&) { return true; });
    EXPECT_EQ(sorted.has_value(), c.parses);
    EXPECT_EQ(ordered.has_value(), c.parses);
    EXPECT_EQ(with_callback.has_value(), c.parses);
    EXPECT_EQ(json_parse(c.text).has_value(), c.parses);
    EXPECT_EQ(ordered_json_parse(c.text).has_value(), c.parses);
    if (c.parses) {
      EXPECT_EQ(json_depth(*ordered), max_json_depth);
      EXPECT_EQ(json_dump(*ordered), c.text);  // a value at the limit copies and dumps
    } else {
      EXPECT_EQ(sorted.error(), too_deep);
      EXPECT_EQ(ordered.error(), too_deep);
      EXPECT_EQ(with_callback.error(), too_deep);
    }
  }
}

TEST(JsonParse, KeepsTheParserMessageAndStrictness) {
  auto bad = parse_ordered_json_limited(R"({"a":1,})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().find("[json.exception"), std::string::npos) << bad.error();
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
  EXPECT_FALSE(json_parse("{} trailing"));
  EXPECT_FALSE(json_parse(""));
  EXPECT_EQ(json_dump(*parse_ordered_json_limited(R"({"b":[1,2.5,"x",null,true],"a":{}})")),
            R"({"b":[1,2.5,"x",null,true],"a":{}})");
  EXPECT_EQ(json_dump(*parse_json_limited(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
}

// The heap a parsed value holds, as the allocator counts it.
std::size_t heap_of_parsed(std::string_view text) {
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::size_t before = in_use();
  auto value = json_parse(text);
  const std::size_t after = in_use();
  EXPECT_TRUE(value) << text.substr(0, 80);
  return after - before;
}

std::string repeated(std::string_view item, std::size_t count, std::string_view open = "[", std::string_view close = "]") {
  std::string text(open);
  for (std::size_t i = 0; i < count; ++i) text.append(i ? "," : "").append(item);
  return text.append(close);
}

TEST(JsonParseWithin, TheBoundFollowsWhatTheValueTakes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer brings its own allocator";
#endif
  // Every shape a script prints: the estimate is near what glibc's allocator
  // holds, so a bound on it bounds the memory and lets a value that fits pass.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"small numbers", repeated("7", 200'000)},
      {"empty objects", repeated("{}", 100'000)},
      {"empty arrays", repeated("[]", 100'000)},
      {"rows", repeated(R"({"id": 12, "name": "row12", "v": [12, true, null]})", 20'000)},
      {"long keys", repeated(R"({"a rather longer key than most": 1.5})", 20'000)},
      {"long strings", repeated("\"" + std::string(200, 'x') + "\"", 5'000)},
      {"one long string", "\"" + std::string(4 << 20, 'y') + "\""},
      {"members", [] {
         std::string members = "{";
         for (int i = 0; i < 50'000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": 1";
         return members + "}";
       }()},
  };
  for (const auto& [name, text] : shapes) {
    SCOPED_TRACE(name);
    const std::size_t held = heap_of_parsed(text);
    ASSERT_GT(held, 0u);
    EXPECT_TRUE(json_parse_within(text, held * 2).value) << "held " << held;
    const BoundedJsonParse refused = json_parse_within(text, held * 7 / 10);
    EXPECT_FALSE(refused.value);
    EXPECT_TRUE(refused.too_large);
    // A value already built is measured as its parse counted it.
    const BoundedJsonParse counted = json_parse_within(text, SIZE_MAX);
    EXPECT_EQ(json_tree_bytes(*counted.value), counted.tree_bytes);
  }
}

// The readers of outside text, strict JSON and JSON5, on one table: the
// depth limit, the bound on what the value takes and the size of the text.
// Each stops at the first bound the text passes and says which; a text that
// is no JSON passes none.
TEST(BoundedJsonReaders, StopAtTheFirstBoundATextPassesAndSayWhich) {
  enum class Stop { none, depth, tree, no_json };
  struct Case {
    std::string name;
    std::string text;
    std::size_t bound;
    Stop stop;
  };
  const std::string small = "[1, 2, 3]";
  const std::size_t small_takes = json_tree_bytes(Json::parse(small));
  const std::string unclosed_objects = [] {
    std::string text;
    for (int i = 0; i < 50'000; ++i) text += R"({"a":)";
    return text;
  }();
  const std::vector<Case> cases = {
      // Outside text nests less deep than the core's own records, which may keep it inside levels of their own.
      {"arrays at the limit", nested_arrays(max_outside_json_depth), SIZE_MAX, Stop::none},
      {"objects at the limit", nested_objects(max_outside_json_depth), SIZE_MAX, Stop::none},
      {"arrays one past", nested_arrays(max_outside_json_depth + 1), SIZE_MAX, Stop::depth},
      {"objects one past", nested_objects(max_outside_json_depth + 1), SIZE_MAX, Stop::depth},
      {"arrays 200,000 deep", nested_arrays(200'000), max_output_json_tree_bytes, Stop::depth},
      {"objects 20,000 deep", nested_objects(20'000), max_output_json_tree_bytes, Stop::depth},
      {"objects 50,000 deep, never closed", unclosed_objects, max_output_json_tree_bytes, Stop::depth},
      // 72 bytes an array: a bound of 1,000 is passed before the depth limit.
      {"arrays 200,000 deep within 1,000 bytes", nested_arrays(200'000), 1000, Stop::tree},
      {"a value that takes its bound exactly", small, small_takes, Stop::none},
      {"a byte less", small, small_takes - 1, Stop::tree},
      {"100,000 numbers within 1 MiB", repeated("1", 100'000), 1u << 20, Stop::tree},
      // 8 MiB of text, short enough to hold, too many values to parse.
      {"4 million numbers within the default bound", repeated("0", 4u << 20), max_output_json_tree_bytes, Stop::tree},
      {"a string of 4 MiB within the default bound", "\"" + std::string(4u << 20, 'y') + "\"",
       max_output_json_tree_bytes, Stop::none},
      {"trailing text", R"({"a": 1} trailing)", 4096, Stop::no_json},
      {"unclosed", "[1, 2", 4096, Stop::no_json},
      {"empty", "", 4096, Stop::no_json},
  };
  for (const Case& c : cases) {
    for (const auto& [reader, read] :
         {std::pair{"strict", &json_parse_within}, std::pair{"JSON5", &json5_parse_within}}) {
      SCOPED_TRACE(std::string(reader) + ": " + c.name);
      const BoundedJsonParse parsed = read(c.text, c.bound);
      EXPECT_EQ(parsed.value.has_value(), c.stop == Stop::none);
      EXPECT_EQ(parsed.too_deep, c.stop == Stop::depth);
      EXPECT_EQ(parsed.too_large, c.stop == Stop::tree);
      if (c.stop == Stop::depth) {
        EXPECT_EQ(parsed.error, "JSON nested deeper than 448 levels");
      }
      if (c.stop == Stop::tree) {
        EXPECT_EQ(parsed.error, "JSON too large to hold");
      }
      if (parsed.value) {
        EXPECT_EQ(parsed.tree_bytes, json_tree_bytes(*parsed.value));
        EXPECT_LE(parsed.tree_bytes, c.bound);
      }
    }
  }
  EXPECT_EQ(json_bound_passed_reason(true, max_output_json_tree_bytes), "it is nested deeper than 448 levels");
  EXPECT_EQ(json_bound_passed_reason(false, max_output_json_tree_bytes),
            "its value would take more than the 16 MiB the core holds of one");
}

TEST(JsonDepth, CountsNestedContainersWithoutRecursing) {
  EXPECT_EQ(json_depth(OrderedJson(3)), 0);
  EXPECT_EQ(json_depth(OrderedJson::array()), 1);
  EXPECT_EQ(json_depth(*ordered_json_parse(R"({"a":[1,{"b":[]}],"c":{}})")), 4);
  // Built in memory rather than parsed; counting stops just past the limit.
  OrderedJson deep = OrderedJson::array();
  for (int i = 0; i < 20'000; ++i) {
    OrderedJson outer = OrderedJson::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_EQ(json_depth(deep), max_json_depth + 1);
}

// The compact dump is written by our own writer: its bytes are nlohmann's,
// for every kind of value and every escape, valid or not.
TEST(JsonDump, CompactBytesMatchNlohmannsDump) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<std::string> texts = {
      "", "plain", controls, "quote \" back\\slash / \x7f del", "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 mixed",
      std::string("nul \0 inside", 13), "\xff lead", "tail \xc3", "tail \xe4\xb8", "lone \x80 continuation",
      "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "past \xf4\x90\x80\x80", "\xe4\x41 cut then ascii",
      "\xf0\x9f\x98 cut \xf0\x9f\x98\x80 whole"};
  Json object = Json::object();
  Json array = Json::array();
  for (const std::string& text : texts) {
    object[text] = text;
    array.push_back(text);
  }
  const std::vector<Json> values = {
      Json(),
      Json(true),
      Json(false),
      Json(0),
      Json(std::numeric_limits<std::int64_t>::min()),
      Json(std::numeric_limits<std::uint64_t>::max()),
      Json(2.5),
      Json(-0.0),
      Json(1e300),
      Json(0.1),
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json(std::numeric_limits<double>::infinity()),
      Json::binary({1, 2, 255}, 7),
      Json::binary({}),
      Json::array(),
      Json::object(),
      Json{{"b", {1, 2, {{"c", nullptr}, {"d", Json::array()}}}}, {"a", Json::object()}},
      object,
      array,
  };
  for (const Json& value : values) {
    EXPECT_EQ(json_dump(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    const OrderedJson ordered = value;
    EXPECT_EQ(json_dump(ordered), ordered.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  }
  OrderedJson insertion_order = OrderedJson::object();
  insertion_order["z"] = 1;
  insertion_order["a"] = "\x01";
  EXPECT_EQ(json_dump(insertion_order), R"({"z":1,"a":"\u0001"})");
}

// The character count of a compact dump, counted while writing, and its
// ASCII characters match the dump's own text.
TEST(JsonCompactChars, MatchesTheDumpedText) {
  const std::vector<Json> values = {
      Json(),
      Json(12),
      Json(-3),
      Json(2.5),
      Json(0.1),
      Json("plain"),
      Json("quote \" back\\slash \n tab\t \x01 control"),
      Json("é ü 中文 😀"),
      Json(std::string("bad \xff\xfe utf-8")),
      Json("a long ascii run, then \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 inside eight-byte words \x1f"),
      Json("cut at the end of a long text \xf0\x9f\x98"),
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json::binary({1, 2, 255}, 7),
      Json{{"b", {1, 2, {{"c", nullptr}}}}, {"a", "x"}},
      Json::array(),
      Json::object(),
  };
  for (const Json& value : values) {
    EXPECT_EQ(json_compact_chars(value), utf8_char_count(json_dump(value))) << json_dump(value);
    EXPECT_EQ(json_compact_chars(OrderedJson(value)), utf8_char_count(json_dump(OrderedJson(value))));
    const std::string text = json_dump(value);
    const auto ascii = static_cast<std::uint64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(json_compact_measure(value).ascii, ascii) << text;
    EXPECT_EQ(json_compact_measure(value).chars, utf8_char_count(text)) << text;
    EXPECT_EQ(json_compact_measure(value).bytes, text.size()) << text;
  }
}

// Brackets, commas, colons, quotes and escapes inside strings are text; an
// escaped quote or backslash does not end a string. Down to the indented
// depth the text is the library's own indented dump.
TEST(JsonIndentedText, MatchesTheLibrarysIndentedDumpOfTheSameValue) {
  const std::vector<OrderedJson> values = {
      OrderedJson::array(),
      OrderedJson::object(),
      OrderedJson("a \"quoted\" string"),
      OrderedJson::parse(R"([1,-2.5,true,null,"x",1e300,0.1])"),
      OrderedJson::parse(R"({"a":{},"b":[],"c":[{}],"d":{"e":[1,[2,[]]]}})"),
      OrderedJson::parse(R"({"k:{[,]}":"v\"},[\\\n","\u00e9t\u00e9":"\u2603 {\"a\":1}","\\":"\\\\"})"),
      OrderedJson::parse(R"([{"id":"a","usage":{"tokens":{"input":3}}},{"id":"b","t":"\u0001\t"}])"),
      OrderedJson::parse(nested_objects(static_cast<int>(max_indented_json_depth))),
      OrderedJson(std::string("bad \xFF byte")),
  };
  for (const auto& value : values) {
    for (int indent : {0, 2, 4}) {
      const std::string library = value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
      EXPECT_EQ(json_dump(value, indent), library) << library;
      EXPECT_EQ(indented_json_text(json_dump(value), indent), library) << library;
    }
  }
}

// Past the indented depth a value is written compact on its line, so the text
// of a deep value stays a small multiple of the compact one: each line's
// indentation ends at that depth, where the library's grows with the depth.
TEST(JsonIndentedText, WritesWhatLiesPastTheIndentedDepthCompact) {
  for (const std::string& compact : {nested_arrays(max_json_depth), nested_objects(max_json_depth)}) {
    SCOPED_TRACE(compact.substr(0, 10));
    const OrderedJson value = OrderedJson::parse(compact);
    const std::string indented = json_dump(value, 2);
    EXPECT_EQ(OrderedJson::parse(indented), value);
    EXPECT_LT(indented.size(), compact.size() + 2 * max_indented_json_depth * (2 * max_indented_json_depth + 4));
    EXPECT_GT(value.dump(2).size(), 100 * indented.size()) << "the library's grows with the square of the depth";
    // What lies past the indented depth is the compact text as it is; the lines before it are the library's.
    const std::size_t opener = compact[1] == '"' ? 5 : 1;
    const std::size_t start = max_indented_json_depth * opener;
    const std::size_t rest = indented.find(compact.substr(start, compact.size() - start - max_indented_json_depth));
    ASSERT_NE(rest, std::string::npos) << indented.substr(0, 4000);
    EXPECT_EQ(indented.substr(0, rest), value.dump(2).substr(0, rest));
    EXPECT_EQ(indented.find(std::string(2 * max_indented_json_depth + 1, ' ')), std::string::npos)
        << "no line is indented past the indented depth";
  }
}

}  // namespace
