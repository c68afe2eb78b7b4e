// Stored records read from text one key at a time: text order, positions,
// repeated keys, the short array form and nested records read in place.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

using namespace ostrel::infra;

namespace {

enum class Shade { light, dark };

}  // namespace

template <>
struct ostrel::infra::EnumSpelling<Shade> {
  static constexpr std::string_view type_name = "Shade";
  static constexpr std::array<std::string_view, 2> names{"light", "dark"};
};

namespace {

struct Target {
  std::string ref;
  std::optional<std::uint64_t> limit;

  static constexpr RecordForm form = stored_record_form("Target");
  static void describe(auto& f, auto& r) {
    f.required("ref", r.ref);
    f.optional("limit", r.limit);
  }
};

struct Entry {
  std::string id;
  std::uint32_t step = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Shade shade = Shade::light;
  Target target;

  static constexpr RecordForm form = stored_record_form("Entry");
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("step", r.step);
    f.optional("note", r.note);
    f.defaulted("tags", r.tags);
    f.defaulted("shade", r.shade);
    f.required("target", r.target);
  }
};

std::string error_of(std::string_view text) {
  auto read = read_json_text<Entry>(text);
  return read ? std::string() : read.error();
}

TEST(RecordStream, ErrorsComeInTextOrderWithTheirPosition) {
  struct Case {
    const char* text;
    const char* error;  // "" when the record reads
  };
  const Case cases[] = {
      {R"({"id":"a","step":1,"target":{"ref":"r"}})", ""},
      // missing fields are settled when the object closes, in declaration order
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"step":1})", "missing field `id` at line 1 column 10"},
      {R"({"ID":"a","step":1,"target":{"ref":"r"}})", "missing field `id` at line 1 column 40"},
      // a declared key given twice fails at its second occurrence, even with the same value
      {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","id":5})", "duplicate field `id` at line 1 column 14"},
      // the first fault in the text wins
      {R"({"step":-1,"step":1})", "invalid value: -1, expected an unsigned integer in range at line 1 column 10"},
      {R"({"step":"x"})", R"(invalid type: string "x", expected an integer at line 1 column 11)"},
      {R"({"id":"a","step":1.5})", "invalid type: floating point `1.5`, expected an integer at line 1 column 20"},
      {R"({"id":"a","step":4294967296})",
       "invalid value: 4294967296, expected an unsigned integer in range at line 1 column 27"},
      // null: none for an optional field, a wrong type for a defaulted one
      {R"({"id":"a","step":0,"note":null,"target":{"ref":"r","limit":null}})", ""},
      {R"({"id":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"id":"a","shade":"Dark"})", "unknown variant `Dark`, expected `light` or `dark` at line 1 column 24"},
      {R"({"id":"a","step":0,"shade":{"dark":null},"target":{"ref":"r"}})", ""},
      // nested records are read in place and report their own position
      {R"({"id":"a","step":1,"target":{}})", "missing field `ref` at line 1 column 30"},
      {R"({"id":"a","step":1,"target":{"ref":"r","ref":"s"}})", "duplicate field `ref` at line 1 column 44"},
      {R"({"id":"a","step":1,"target":"r"})", R"(invalid type: string "r", expected struct Target at line 1 column 31)"},
      // unknown keys are skipped whatever they hold, and may repeat, but must be JSON
      {R"({"x":{"a":[1,{"b":null}]},"x":2,"id":"a","step":1,"target":{"ref":"r","more":[]}})", ""},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      // the array form may stop before fields that are not required
      {R"(["a",1,null,[],"dark",["r"]])", ""},
      {R"(["a",1])", "invalid length 5, expected struct Entry with 6 elements at line 1 column 7"},
      {"[]", "invalid length 0, expected struct Entry with 6 elements at line 1 column 2"},
      {R"(["a",1,null,[],"dark",["r"],0])", "invalid length 7, expected fewer elements in array at line 1 column 30"},
      // one value, then only white space
      {"{\"id\":\"a\",\"step\":1,\"target\":{\"ref\":\"r\"}}\n \t\r\n", ""},
      {R"({"id":"a","step":1,"target":{"ref":"r"}} {})", "trailing characters at line 1 column 42"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("a")", R"(invalid type: string "a", expected struct Entry at line 1 column 3)"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a\q"})", "invalid escape at line 1 column 10"},
      {"{\n  \"id\": \"a\",\n  \"step\": true\n}", "invalid type: boolean `true`, expected an integer at line 3 column 14"},
      // text fields: what is not a string, and faults inside a string, where they are met
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"a","note":[]})", "invalid type: sequence, expected a string at line 1 column 19"},
      {"{\"id\":\"a\\nb\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"{\"id\":\"a\xff\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"id\":\"a\xc3\xa9\\u00e9\",\n\"step\":1,\"target\":{\"ref\":\"r\"},\"note\":null}", ""},
      {"{\"id\":\"a\",\n \"step\":1,\"target\":{\"ref\":\"r\x80\"}}", "invalid unicode code point at line 2 column 30"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(RecordStream, ReadValuesLandInTheirFields) {
  auto read = read_json_text<Entry>(
      R"({"target":{"limit":0,"ref":"r\u00e9\ud83d\ude00"},"shade":"dark","tags":["x"],"step":4294967295,"id":"a"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "a");
  EXPECT_EQ(read->step, 4294967295u);
  EXPECT_FALSE(read->note);
  EXPECT_EQ(read->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(read->shade, Shade::dark);
  EXPECT_EQ(read->target.ref, "r\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(read->target.limit, 0u);
  // What the writer gives reads back the same, keys in declared order.
  const std::string text = json_dump(write_json(*read));
  EXPECT_EQ(text,
            R"({"id":"a","step":4294967295,"tags":["x"],"shade":"dark","target":{"ref":"ré😀","limit":0}})");
  auto back = read_json_text<Entry>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json_dump(write_json(*back)), text);
}

TEST(RecordStream, ListsReadWholeOrNotAtAll) {
  auto empty = read_json_text<std::vector<Entry>>(" [ ] ");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  auto two = read_json_text<std::vector<Entry>>(
      R"([{"id":"a","step":1,"target":{"ref":"r"}},["b",2,null,[],"light",["s",3]]])");
  ASSERT_TRUE(two) << two.error();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].id, "b");
  EXPECT_EQ((*two)[1].target.limit, 3u);

  EXPECT_EQ(read_json_text<std::vector<Entry>>(R"({"id":"a"})").error(),
            "invalid type: map, expected a sequence at line 1 column 10");
  EXPECT_EQ(read_json_text<std::vector<Entry>>(R"([{"id":"a","step":1,"target":{"ref":"r"}},{"id":"b"}])").error(),
            "missing field `step` at line 1 column 52");
}

// The same records read from a parsed value: no positions and no repeated
// keys, and among bad values the first in key byte order fails.
TEST(RecordStream, ParsedValuesFollowTheSameRules) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"target":{"ref":"r"},"step":1,"id":"a"})", ""},
      {R"({"step":"x","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"tags":[1],"shade":"none"})", "unknown variant `none`, expected `light` or `dark`"},
      {R"({"target":{},"step":"x"})", "invalid type: string \"x\", expected an integer"},
      // a nested record's missing field is a bad value of the outer record
      {R"({"target":{}})", "missing field `ref`"},
      {R"({"target":{"ref":"r"}})", "missing field `id`"},
      {R"(["a",1])", "invalid length 5, expected struct Entry with 6 elements"},
      {R"(["a",1,null,[],"dark",["r",2]])", ""},
      {R"(["a",1,null,[],"dark",["r",2,3]])", "invalid length 3, expected fewer elements in array"},
      {R"(["a",1,null,[],"dark",["r"],0])", "invalid length 7, expected fewer elements in array"},
      {R"(["a",-1])", "invalid value: -1, expected an unsigned integer in range"},
  };
  for (const auto& c : cases) {
    auto read = read_json<Entry>(OrderedJson::parse(c.json));
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.json;
  }
}

TEST(RecordStream, DeepNestingIsRefused) {
  const std::string deep = R"({"x":)" + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_TRUE(error_of(deep).starts_with(json_too_deep_error())) << error_of(deep);
}

}  // namespace
