#include "infra/records/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace ostrel::infra;

namespace {

enum class Color { red, dark_blue };

}  // namespace

template <>
struct ostrel::infra::EnumSpelling<Color> {
  static constexpr std::string_view type_name = "Color";
  static constexpr std::array<std::string_view, 2> names{"red", "dark_blue"};
};

namespace {

struct Part {
  std::string id;
  std::optional<std::uint32_t> size;

  static constexpr RecordForm form{.name = "Part", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.optional("size", r.size);
  }
};

// One field of each presence rule, with the serde wording and the positional form.
struct Sample {
  std::string name;
  std::optional<std::string> note;   // none is left out
  std::optional<std::string> owner;  // none is written as null
  std::vector<std::string> tags;
  Color color = Color::red;
  std::optional<Part> part;
  bool flag = true;                  // optional on a plain value: null keeps the default
  std::vector<Part> parts;           // optional on a list: an empty list is left out

  static constexpr RecordForm form{.name = "Sample", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.optional("note", r.note);
    f.nullable("owner", r.owner);
    f.defaulted("tags", r.tags);
    f.defaulted("color", r.color);
    f.optional("part", r.part);
    f.optional("flag", r.flag);
    f.optional("parts", r.parts);
  }
};

// A stored record: keys named in its errors, declared keys refused twice in
// text, an older key, and an object kept whole.
struct StoredInner {
  std::uint32_t count = 0;
  OrderedJson all = OrderedJson::object();

  static constexpr RecordForm form{
      .wording = field_wording, .not_a_record = "invalid type: expected an inner record", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.whole_object(r.all);
    f.defaulted("count", r.count);
  }
};

struct Stored {
  std::string id;
  std::vector<std::uint64_t> numbers;
  std::vector<StoredInner> inners;
  std::map<std::string, StoredInner> inners_by_name;
  std::optional<Color> color;
  OrderedJson free;  // passed through; its keys are not the record's

  static constexpr RecordForm form{
      .wording = field_wording, .not_a_record = "expected a JSON object", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.defaulted({"numbers", "old_numbers"}, r.numbers);
    f.defaulted("inners", r.inners);
    f.defaulted("inners_by_name", r.inners_by_name);
    f.nullable("color", r.color);
    f.defaulted("free", r.free);
  }
};

struct Loose {  // refuses nothing
  std::string id;

  static constexpr RecordForm form{.name = "Loose"};
  static void describe(auto& f, auto& r) { f.required("id", r.id); }
};

// One record with its optional parts held in line or boxed, read whole or
// one key at a time from text.
template <template <class> class Optional, bool streamed>
struct WithParts {
  std::string id;
  Optional<Part> part;   // none is left out
  Optional<Part> spare;  // none is written as null
  Optional<std::vector<Part>> more;

  static constexpr RecordForm form{
      .name = "WithParts", .positional = true, .refuses_duplicates = true, .streams_text = streamed};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.optional("part", r.part);
    f.nullable("spare", r.spare);
    f.required("more", r.more);
  }
};

template <class T>
std::string error_of(std::string_view text) {
  auto read = read_json<T>(OrderedJson::parse(text));
  return read ? std::string() : read.error();
}

TEST(Records, ReadingRulesAndTheirTexts) {
  struct Case {
    const char* json;
    const char* error;  // "" when the record reads
  };
  const Case cases[] = {
      // presence: required, optional and defaulted; null is absent only where optional
      {R"({"name":"n"})", ""},
      {R"({"name":"n","note":null,"owner":null,"part":null,"flag":null,"parts":null})", ""},
      {"{}", "missing field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"n","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"n","color":null})", "invalid type: null, expected enum Color"},
      // unknown keys are skipped, whatever they hold
      {R"({"name":"n","other":{"deep":[1,2]},"Name":5})", ""},
      // value types
      {R"({"name":7})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"n","tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"n","part":{"id":"p","size":4294967296}})",
       "invalid value: 4294967296, expected an unsigned integer in range"},
      {R"({"name":"n","part":{"id":"p","size":-1}})", "invalid value: -1, expected an unsigned integer in range"},
      {R"({"name":"n","part":{"id":"p","size":1.0}})", "invalid type: floating point `1.0`, expected an integer"},
      {R"({"name":"n","flag":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      // enumerations: exact spelling, or {"spelling": null}
      {R"({"name":"n","color":{"dark_blue":null}})", ""},
      {R"({"name":"n","color":"Red"})", "unknown variant `Red`, expected `red` or `dark_blue`"},
      {R"({"name":"n","color":{"red":1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"name":"n","color":{}})", "invalid length 0, expected map with a single key"},
      // nested records report their own error; the shape of a record
      {R"({"name":"n","part":{"size":1}})", "missing field `id`"},
      {R"({"name":"n","part":"p"})", R"(invalid type: string "p", expected struct Part)"},
      {R"("n")", R"(invalid type: string "n", expected struct Sample)"},
      // a bad value is reported before a missing field
      {R"({"tags":5})", "invalid type: integer `5`, expected a sequence"},
      // positional form: exactly one value per declared field
      {R"(["n",null,null,[],"red",["p",null],true,[]])", ""},
      {R"(["n",null,null,[],"red",["p"],true,[]])", "invalid length 1, expected struct Part with 2 elements"},
      {R"(["n"])", "invalid length 1, expected struct Sample with 8 elements"},
      {R"(["n",null,null,[],"red",null,true,[],0])", "invalid length 9, expected struct Sample with 8 elements"},
      {"[]", "invalid length 0, expected struct Sample with 8 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Sample>(c.json), c.error) << c.json;
}

TEST(Records, ReadValuesLandInTheirFields) {
  auto read = read_json<Sample>(OrderedJson::parse(
      R"({"flag":null,"name":"n","note":"a","tags":["x"],"color":"dark_blue","part":["p",3],"owner":null})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, "n");
  EXPECT_EQ(read->note, "a");
  EXPECT_FALSE(read->owner);
  EXPECT_EQ(read->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(read->color, Color::dark_blue);
  ASSERT_TRUE(read->part);
  EXPECT_EQ(read->part->size, 3u);
  EXPECT_TRUE(read->flag);
}

TEST(Records, WriterKeepsDeclaredOrderAndEachFieldsRuleForAbsentValues) {
  struct Case {
    Sample sample;
    const char* json;
  };
  const Case cases[] = {
      {{.name = "n"}, R"({"name":"n","owner":null,"tags":[],"color":"red","flag":true})"},
      {{.name = "n",
        .note = "a",
        .owner = "o",
        .tags = {"t"},
        .color = Color::dark_blue,
        .part = Part{"p", std::nullopt},
        .flag = false,
        .parts = {Part{"q", 2}}},
       R"({"name":"n","note":"a","owner":"o","tags":["t"],"color":"dark_blue","part":{"id":"p"},"flag":false,)"
       R"("parts":[{"id":"q","size":2}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_dump(write_json(c.sample)), c.json);
    auto back = read_json<Sample>(write_json(c.sample));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(json_dump(write_json(*back)), c.json);
  }
}

TEST(Records, FieldWordingAndDuplicateKeysFromText) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"id":"a","numbers":[1],"inners":[{"count":1,"x":true}],"color":null,"free":{"k":1,"k":2}})", ""},
      // declared keys of the record and of its nested records may not repeat; other keys may
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":"a","inners":[{"count":1,"count":2}]})", "duplicate field `count`"},
      {R"({"id":"a","zz":1,"zz":2,"inners":[{"x":1,"x":2}]})", ""},
      // a map's values are records of their own; the map's keys are not declared keys
      {R"({"id":"a","inners_by_name":{"p":{"count":1},"q":{"count":2,"count":3}}})", "duplicate field `count`"},
      {R"({"id":"a","inners_by_name":{"p":{"count":1},"p":{"count":2}}})", ""},
      {R"({"id":"a","inners_by_name":{"p":{"x":{"count":1,"count":2}}}})", ""},
      // an older key: read when alone, a duplicate beside the current one
      {R"({"id":"a","old_numbers":[2]})", ""},
      {R"({"id":"a","numbers":[1],"old_numbers":[2]})", "duplicate field `numbers`"},
      // type errors name the field; lists name what their elements should be
      {R"({"id":1})", "invalid type for field `id`: expected a string"},
      {R"({"id":"a","numbers":"1"})", "invalid type for field `numbers`: expected a list of unsigned integers"},
      {R"({"id":"a","numbers":[1,-2]})", "invalid type for field `numbers`: expected a list of unsigned integers"},
      {R"({"id":"a","inners":{}})", "invalid type for field `inners`: expected a list"},
      {R"({"id":"a","inners":[1]})", "invalid type: expected an inner record"},
      {R"({"id":"a","inners":[{"count":4294967296}]})",
       "invalid type for field `count`: expected an unsigned 32-bit integer"},
      {R"({"id":"a","inners":[{"count":-1}]})", "invalid type for field `count`: expected an unsigned 64-bit integer"},
      {R"({"id":"a","color":"blue"})", "unknown variant `blue`, expected one of `red`, `dark_blue`"},
      {R"({"id":"a","color":{"red":1}})", "invalid type: expected a variant name"},
      // the first fault in declaration order ends the read
      {R"({"numbers":"x"})", "missing field `id`"},
      {"[]", "expected a JSON object"},
      // text that is not JSON: the parser's message
      {R"({"id":"a",})",
       "parse error at line 1, column 11: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
  };
  for (const auto& c : cases) {
    auto read = read_json_text<Stored>(c.text);
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.text;
  }
  // A record that does not refuse duplicates keeps the last value.
  auto loose = read_json_text<Loose>(R"({"id":"a","id":"b"})");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->id, "b");
  // Values hold one member per key: no duplicate can be met there.
  EXPECT_TRUE(read_json<Stored>(OrderedJson::parse(R"({"id":"a","id":"b"})")));
}

TEST(Records, WholeObjectIsKeptAndDeclaredFieldsAreWrittenOverIt) {
  auto read = read_json<StoredInner>(OrderedJson::parse(R"({"b":1,"count":2,"a":[true]})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->count, 2u);
  read->count = 7;
  EXPECT_EQ(json_dump(write_json(*read)), R"({"b":1,"count":7,"a":[true]})");
  EXPECT_EQ(json_dump(write_json(StoredInner{.count = 3, .all = OrderedJson::array()})), R"({"count":3})");
}

struct Said {
  std::string text;
  static constexpr RecordForm form{.name = "Reply::Said", .positional = true};
  static void describe(auto& f, auto& r) { f.required("text", r.text); }
};
struct Silent {
  static constexpr RecordForm form{.name = "Reply::Silent", .positional = true};
  static void describe(auto&, auto&) {}
};

TEST(Records, TaggedRecords) {
  static constexpr std::array<std::string_view, 2> tags{"said", "silent"};
  const TaggedForm form{.name = "Reply", .tag = "type", .tags = tags};
  using Reply = std::variant<Said, Silent>;
  auto said = read_tagged<Reply>(OrderedJson::parse(R"({"text":"hi","type":"said"})"), form);
  ASSERT_TRUE(said) << said.error();
  EXPECT_EQ(std::get<Said>(*said).text, "hi");
  auto positional = read_tagged<Reply>(OrderedJson::parse(R"(["said","yo"])"), form);
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(std::get<Said>(*positional).text, "yo");
  EXPECT_TRUE(std::holds_alternative<Silent>(*read_tagged<Reply>(OrderedJson::parse(R"(["silent"])"), form)));

  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"text":"hi"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"shout"})", "unknown variant `shout`, expected `said` or `silent`"},
      {R"("said")", R"(invalid type: string "said", expected internally tagged enum Reply)"},
      {R"({"type":"said"})", "missing field `text`"},
      {R"(["silent",1])", "invalid length 1, expected struct Reply::Silent with 0 elements"},
  };
  for (const auto& c : cases) {
    auto read = read_tagged<Reply>(OrderedJson::parse(c.json), form);
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.json;
  }
}

TEST(Records, ValuesThatAreNoRecords) {
  EXPECT_EQ(read_json<std::uint8_t>(OrderedJson(255)), 255u);
  EXPECT_EQ(read_json<std::int32_t>(OrderedJson::parse("-2147483649")).error(),
            "invalid value: -2147483649, expected an integer in range");
  EXPECT_EQ(read_json<std::uint64_t>(OrderedJson(-1)).error(), "invalid value: -1, expected an unsigned integer in range");
  EXPECT_EQ(read_json<Color>(OrderedJson("blue"), field_wording).error(),
            "unknown variant `blue`, expected one of `red`, `dark_blue`");
  EXPECT_EQ(read_json<std::vector<Color>>(OrderedJson::parse(R"(["red",2])")).error(),
            "invalid type: integer `2`, expected enum Color");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json_dump(write_json(std::vector<double>{0.5, nan})), "[0.5,null]");
}

// A boxed optional is read from text and written as a std::optional is,
// whole or streamed: the same record, the same error, the same text.
TEST(Records, ABoxedOptionalReadsAndWritesAsAnOptionalDoes) {
  const char* const texts[] = {
      R"({"id":"a","more":null})",
      R"({"id":"a","part":{"id":"p","size":3},"spare":["s",null],"more":[["m",1]]})",
      R"({"id":"a","part":null,"spare":null,"more":[]})",
      R"(["a",{"id":"p"},null,null])",
      R"({"id":"a","part":{"size":1},"more":null})",
      R"({"id":"a","part":{"id":"p"},"part":{"id":"q"},"more":null})",
      R"({"id":"a","spare":"s","more":null})",
      R"({"id":"a","part":{"id":"p","size":-1}})",
      R"({"id":"a"})",
  };
  auto outcome = []<class Record>(std::string_view text) {
    auto read = read_json_text<Record>(text);
    if (!read) return "error: " + read.error();
    const std::string written = json_dump(write_json(*read));
    // A copy holds parts of its own, and a copy assigned back equals the original.
    Record copy = *read;
    if (copy.part) copy.part->id += "-changed";
    if (copy.more) copy.more->clear();
    EXPECT_EQ(json_dump(write_json(*read)), written) << text;
    copy = *read;
    EXPECT_EQ(json_dump(write_json(copy)), written) << text;
    return written;
  };
  for (std::string_view text : texts) {
    const std::string in_line = outcome.operator()<WithParts<std::optional, false>>(text);
    EXPECT_EQ((outcome.operator()<WithParts<BoxedOptional, false>>(text)), in_line) << text;
    const std::string streamed = outcome.operator()<WithParts<std::optional, true>>(text);
    EXPECT_EQ((outcome.operator()<WithParts<BoxedOptional, true>>(text)), streamed) << text;
  }
  EXPECT_EQ(json_dump(write_json(WithParts<BoxedOptional, false>{.id = "a", .part = Part{"p", 2}})),
            R"({"id":"a","part":{"id":"p","size":2},"spare":null,"more":null})");
}

}  // namespace
