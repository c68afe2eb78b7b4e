/*
 * Checks the TypeScript declarations generated from record descriptions, both against exact text
 * and against the JSON that the writer produces. A record lists its fields once in `describe`;
 * TypeScriptDeclarations takes record types through `add` and yields the declarations, or an
 * error, from `text`. The table `declared_lines` is shared by two tests: one looks for its lines
 * in the generated text, the other parses them back into keys and compares those with a written
 * default record. A new field in DeclaredEverything therefore needs a table line at the same
 * position. Smaller records cover the order of named types, recursion and clashing names.
 */
#include "infra/records/record_typescript.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

using namespace ostrel::infra;

namespace {

enum class Weather { sunny, light_rain };

}  // namespace

// The anonymous namespace is closed around this because a specialization has to be declared in a
// namespace that encloses its primary template. The names stand in enumerator order and come out
// in that order as `'sunny' | 'light_rain'`.
template <>
struct ostrel::infra::EnumSpelling<Weather> {
  static constexpr std::string_view type_name = "Weather";
  static constexpr std::array<std::string_view, 2> names{"sunny", "light_rain"};
};

namespace {

struct DeclaredPart {
  std::string id;

  static constexpr RecordForm form{.name = "DeclaredPart"};
  // Both parameter types are deduced, so one description serves different visitors, and a const
  // record as well as a mutable one.
  static void describe(auto& f, auto& r) { f.required("id", r.id); }
};

// Writes text as it is; its values look like upper-case text to the interface.
struct ShoutCodec {
  // This text lands in the declaration as it stands. The codec handles a plain string although the
  // field `shout` is a std::optional, so the `?` in `shout?: Uppercase<string>` comes from the
  // field kind and not from here.
  static constexpr std::string_view typescript = "Uppercase<string>";
  std::optional<Fault> read(const OrderedJson& json, std::string& out) const { return read_value(json, out); }
  OrderedJson write(const std::string& value) const { return value; }
};

// Keeps the value as read, after checking it is a DeclaredPart.
struct AsPartCodec {
  using record = DeclaredPart;
  std::optional<Fault> read(const OrderedJson& json, OrderedJson& out) const {
    out = json;
    return std::nullopt;
  }
  OrderedJson write(const OrderedJson& value) const { return value; }
};

// One field of each kind; `lines` below holds what each declares.
struct DeclaredEverything {
  std::string text;
  std::filesystem::path path;
  bool flag = false;
  std::uint64_t count = 0;
  double ratio = 0;
  std::optional<std::string> maybe;
  std::vector<std::string> tags;
  std::map<std::string, std::uint32_t> sizes;
  Weather weather = Weather::sunny;
  DeclaredPart part;
  std::optional<std::string> note;
  std::vector<DeclaredPart> parts;
  bool seen = false;
  std::optional<Weather> forecast;
  std::vector<std::string> labels;
  std::uint32_t level = 0;
  // Stays null in a default record; the agreement test exempts lines ending in `: JsonValue;` for
  // this field.
  OrderedJson payload;
  std::optional<Json> extra;
  std::vector<std::optional<std::string>> gaps;
  std::map<std::string, std::vector<Weather>> history;
  // This field, `items` and `coded` start as an empty object or array because a default
  // OrderedJson is null, and the agreement test rejects null for a key whose line allows none.
  OrderedJson args = OrderedJson::object();
  OrderedJson items = OrderedJson::array();
  std::optional<std::string> shout;
  OrderedJson coded = OrderedJson::object();
  std::uint32_t limit = 0;
  std::string content_type;
  std::string renamed;

  static constexpr RecordForm form{.name = "DeclaredEverything"};
  static void describe(auto& f, auto& r) {
    f.required("text", r.text);
    f.required("path", r.path);
    f.required("flag", r.flag);
    f.required("count", r.count);
    f.required("ratio", r.ratio);
    // A required std::optional keeps its key and is written as null when empty, whereas the
    // optional `note` loses its key. Hence `maybe: string | null` but `note?: string`.
    f.required("maybe", r.maybe);
    f.defaulted("tags", r.tags);
    f.defaulted("sizes", r.sizes);
    f.required("weather", r.weather);
    f.required("part", r.part);
    f.optional("note", r.note);
    f.optional("parts", r.parts);
    // A plain bool has no absent state, so even as an optional field it is written each time and
    // declared without `?`. The same reasoning leaves `level` without `| null`.
    f.optional("seen", r.seen);
    f.nullable("forecast", r.forecast);
    f.nullable("labels", r.labels);
    f.nullable("level", r.level);
    f.required("payload", r.payload);
    f.optional("extra", r.extra);
    f.defaulted("gaps", r.gaps);
    f.defaulted("history", r.history);
    f.required("args", r.args, json_object);
    f.defaulted("items", r.items, json_array);
    f.optional("shout", r.shout, ShoutCodec{});
    f.required("coded", r.coded, AsPartCodec{});
    f.required("limit", r.limit, Worded{Fault::Kind::above_range, "a small number"});
    f.required("content-type", r.content_type);
    // Only the first key may appear in the declaration and in written output; an `oldName` in the
    // output would fail the last loop of the agreement test.
    f.required({"renamed", "oldName"}, r.renamed);
  }
};

// `kind` only labels failure messages. `line` is the complete declared line, with its two-space
// indent and semicolon but no newline; parse_line relies on that shape.
struct FieldCase {
  std::string_view kind;
  std::string_view line;
};

// The size has to match the number of entries: too small does not compile, and too large adds
// empty entries, on which parse_line throws because it takes a substring from position 2.
constexpr std::array<FieldCase, 27> declared_lines{{
    {"text", "  text: string;"},
    {"path as text", "  path: string;"},
    {"boolean", "  flag: boolean;"},
    {"integer", "  count: number;"},
    {"floating point", "  ratio: number;"},
    {"required std::optional, written as null", "  maybe: string | null;"},
    {"defaulted list", "  tags: string[];"},
    {"map of text keys", "  sizes: Record<string, number>;"},
    {"enumeration by name", "  weather: Weather;"},
    {"nested record by name", "  part: DeclaredPart;"},
    {"optional std::optional, left out", "  note?: string;"},
    {"optional list, left out when empty", "  parts?: DeclaredPart[];"},
    {"optional plain value, always written", "  seen: boolean;"},
    {"nullable std::optional", "  forecast: Weather | null;"},
    {"nullable list, null when empty", "  labels: string[] | null;"},
    {"nullable plain value, always written", "  level: number;"},
    {"passed-through JSON", "  payload: JsonValue;"},
    {"optional passed-through JSON", "  extra?: JsonValue;"},
    {"list of nullable values", "  gaps: (string | null)[];"},
    {"map of lists", "  history: Record<string, Weather[]>;"},
    {"JSON object codec", "  args: Record<string, JsonValue>;"},
    {"JSON array codec", "  items: JsonValue[];"},
    {"codec naming its type, value inside the std::optional", "  shout?: Uppercase<string>;"},
    {"codec reading through a record", "  coded: DeclaredPart;"},
    {"worded default codec", "  limit: number;"},
    {"key that is no identifier", "  'content-type': string;"},
    {"older key left out", "  renamed: string;"},
}};

std::string declarations_of_everything() {
  TypeScriptDeclarations types;
  types.add<DeclaredEverything>();
  auto text = types.text();
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
  // returning a string. After a failure the caller gets empty text, and its own searches fail too.
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(RecordTypeScript, EachFieldKindIsDeclaredAsTheWriterWritesIt) {
  const std::string text = declarations_of_everything();
  for (const auto& [kind, line] : declared_lines) {
    // The added newline pins the end of the line, so a longer declaration that merely starts the
    // same way does not match. Checking line by line first makes a failure name the field kind.
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << kind << ": " << line << "\nin\n" << text;
  }
  // Nothing but the lines of the table, in declaration order.
  std::string interface = "export interface DeclaredEverything {\n";
  for (const auto& field : declared_lines) interface += std::string(field.line) + "\n";
  interface += "}\n";
  // A search rather than a comparison of the whole text, since the declarations of the types this
  // interface names stand around it.
  EXPECT_NE(text.find(interface), std::string::npos) << text;
}

// The key of a declared line, whether it may be left out, whether it may be null.
struct DeclaredKey {
  std::string key;
  bool may_be_left_out = false;
  bool or_null = false;  // "T | null"
};

// Takes a table line apart. For `  note?: string;` the first colon is at 7, so the key is the 5
// characters from position 2, `note?`, which becomes `note` with may_be_left_out set.
// `'content-type'` loses its quotes after the `?` check, as a `?` would stand outside them. `gaps:
// (string | null)[]` does not count as or_null, because only its elements may be null.
DeclaredKey parse_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  std::string key(line.substr(2, colon - 2));
  DeclaredKey out;
  out.may_be_left_out = key.ends_with('?');
  if (out.may_be_left_out) key.pop_back();
  if (key.starts_with('\'')) key = key.substr(1, key.size() - 2);
  out.key = key;
  out.or_null = line.ends_with(" | null;");
  return out;
}

// The declarations and the writer agree: with every value absent, exactly the
// keys declared with `?` are left out, the keys declared `T | null` are null,
// and nothing else is written as null but passed-through JSON.
TEST(RecordTypeScript, DeclarationsAgreeWithTheWriter) {
  const OrderedJson written = write_json(DeclaredEverything{});
  for (const auto& field : declared_lines) {
    const DeclaredKey declared = parse_line(field.line);
    const auto value = written.find(declared.key);
    // Comparing the two booleans checks both directions: a key without `?` must be written, and a
    // key with `?` must be missing.
    EXPECT_EQ(value == written.end(), declared.may_be_left_out) << field.kind << ": `" << declared.key << "`";
    if (value == written.end()) continue;
    // Matches only a field that is itself a JsonValue. `Record<string, JsonValue>;` and
    // `JsonValue[];` end differently, so `args` and `items` must still be non-null.
    const bool json = std::string_view(field.line).ends_with(": JsonValue;");
    if (declared.or_null) {
      EXPECT_TRUE(value->is_null()) << field.kind << ": `" << declared.key << "` is " << value->dump();
    } else if (!json) {
      EXPECT_FALSE(value->is_null()) << field.kind << ": `" << declared.key << "` is null";
    }
  }
  // The loop above starts from the table and cannot notice an extra key, so this one starts from
  // the written object.
  for (const auto& [key, value] : written.items()) {
    bool declared = false;
    for (const auto& field : declared_lines) declared = declared || parse_line(field.line).key == key;
    EXPECT_TRUE(declared) << "written but not declared: " << key;
  }
}

// Holds itself; its declaration still ends.
struct DeclaredTree {
  std::string label;
  // std::vector may be a member while its element type is still incomplete, which is what lets the
  // record hold itself; std::optional could not do this.
  std::vector<DeclaredTree> children;

  static constexpr RecordForm form{.name = "DeclaredTree"};
  static void describe(auto& f, auto& r) {
    f.required("label", r.label);
    f.optional("children", r.children);
  }
};

struct DeclaredOuter {
  DeclaredTree tree;
  std::optional<DeclaredPart> part;
  Weather weather = Weather::sunny;
  OrderedJson rest = OrderedJson::object();

  static constexpr RecordForm form{.name = "DeclaredOuter"};
  static void describe(auto& f, auto& r) {
    // Becomes the index signature `[key: string]: JsonValue;` ahead of the named fields, and
    // brings the JsonValue alias into the text.
    f.whole_object(r.rest);
    f.required("tree", r.tree);
    f.optional("part", r.part);
    f.required("weather", r.weather);
  }
};

TEST(RecordTypeScript, NamedTypesAreDeclaredOnceAfterWhatTheyName) {
  TypeScriptDeclarations types;
  types.add<DeclaredOuter>();
  // DeclaredPart was already reached through the field `part`; adding it again must not declare it
  // twice.
  types.add<DeclaredPart>();
  auto text = types.text();
  ASSERT_TRUE(text.has_value()) << text.error();
  // Compared as a whole because the order matters here: the types the fields name come in field
  // order, tree, part, weather, and DeclaredOuter follows them. `children` refers to DeclaredTree
  // by name inside its own declaration.
  EXPECT_EQ(*text,
            "/** A JSON value the core passes through as it came. */\n"
            "export type JsonValue = unknown;\n"
            "\n"
            "export interface DeclaredTree {\n"
            "  label: string;\n"
            "  children?: DeclaredTree[];\n"
            "}\n"
            "\n"
            "export interface DeclaredPart {\n"
            "  id: string;\n"
            "}\n"
            "\n"
            "export type Weather = 'sunny' | 'light_rain';\n"
            "\n"
            "export interface DeclaredOuter {\n"
            "  [key: string]: JsonValue;\n"
            "  tree: DeclaredTree;\n"
            "  part?: DeclaredPart;\n"
            "  weather: Weather;\n"
            "}\n");
}

// Shares its form name with the next struct while the C++ types and the fields differ, so the
// clash is in the declared name alone.
struct NamedTwiceFirst {
  std::string a;
  static constexpr RecordForm form{.name = "NamedTwice"};
  static void describe(auto& f, auto& r) { f.required("a", r.a); }
};

struct NamedTwiceSecond {
  std::string b;
  static constexpr RecordForm form{.name = "NamedTwice"};
  static void describe(auto& f, auto& r) { f.required("b", r.b); }
};

TEST(RecordTypeScript, TwoTypesUnderOneNameAreRefused) {
  TypeScriptDeclarations types;
  types.add<NamedTwiceFirst>();
  types.add<NamedTwiceSecond>();
  auto text = types.text();
  // The clash is reported by `text`, not at the second `add`, so callers have to check the result
  // here.
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "two types are declared as `NamedTwice`");
}

}  // namespace
