/*
 * Checks the zod schemas generated from record descriptions by comparing the generated module with
 * expected TypeScript. Record types go into ZodSchemas through `add`, and `text` takes the path
 * from which the record types are imported and returns the module or an error. Records become
 * `...Schema` constants that other schemas refer to by name, while enumerations are written out
 * inline at each use. The tests cover the field kinds, a record that holds itself and two records
 * under one name.
 */
#include "infra/records/record_zod.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

using namespace ostrel::infra;

namespace {

enum class Season { spring, late_autumn };

}  // namespace

// Specialized outside the anonymous namespace, as the language requires an enclosing namespace of
// the primary template. The names appear in this order in `z.enum(['spring', 'late_autumn'])`.
template <>
struct ostrel::infra::EnumSpelling<Season> {
  static constexpr std::string_view type_name = "Season";
  static constexpr std::array<std::string_view, 2> names{"spring", "late_autumn"};
};

namespace {

struct CheckedPart {
  std::string id;

  static constexpr RecordForm form{.name = "CheckedPart"};
  static void describe(auto& f, auto& r) { f.required("id", r.id); }
};

// Checks a number that may be written as null.
struct MaybeNumberCodec {
  // Used verbatim as the schema of the field. `score` is a required plain double, so its
  // permission to be null comes from this text alone.
  static constexpr std::string_view zod = "z.nullable(z.number())";
  std::optional<Fault> read(const OrderedJson& json, double& out) const { return read_value(json, out); }
  OrderedJson write(double value) const { return value; }
};

struct CheckedEverything {
  std::string text;
  bool flag = false;
  std::uint64_t count = 0;
  std::int32_t offset = 0;
  double ratio = 0;
  std::optional<std::string> maybe;
  std::vector<std::string> tags;
  std::map<std::string, std::uint32_t> sizes;
  Season season = Season::spring;
  CheckedPart part;
  std::optional<std::string> note;
  std::vector<CheckedPart> parts;
  bool seen = false;
  std::optional<Season> next;
  std::uint32_t level = 0;
  OrderedJson payload;
  double score = 0;

  static constexpr RecordForm form{.name = "CheckedEverything"};
  static void describe(auto& f, auto& r) {
    f.required("text", r.text);
    f.required("flag", r.flag);
    // The C++ number type picks the check: an unsigned integer gives `count`, a signed one
    // `integer`, a double `z.number()`. In `'count': count` the key is this field's name and the
    // value is the shared check, which `sizes` and `level` use as well.
    f.required("count", r.count);
    f.required("offset", r.offset);
    f.required("ratio", r.ratio);
    f.required("maybe", r.maybe);
    f.defaulted("tags", r.tags);
    f.defaulted("sizes", r.sizes);
    f.required("season", r.season);
    f.required("part", r.part);
    // The three optional fields differ by type: `note` and the list `parts` are wrapped in
    // `leftOut`, while the plain bool `seen` gets `orDefault` with false, since it has no absent
    // state.
    f.optional("note", r.note);
    f.optional("parts", r.parts);
    f.optional("seen", r.seen);
    // An empty std::optional is null here, hence `nullWhenLeftOut`. `level` below is nullable too,
    // but a plain number is never null, so its check is just `count`.
    f.nullable("next", r.next);
    f.nullable("level", r.level);
    f.required("payload", r.payload);
    f.required("score", r.score, MaybeNumberCodec{});
  }
};

TEST(RecordZod, EachFieldKindIsCheckedAsTheWriterWritesIt) {
  ZodSchemas schemas;
  schemas.add<CheckedEverything>();
  // Already reached through the field `part`, so this must not add a second schema.
  schemas.add<CheckedPart>();
  auto text = schemas.text("./records");
  ASSERT_TRUE(text.has_value()) << text.error();
  // The named records' types are imported; the nested record is declared first, once.
  EXPECT_TRUE(text->starts_with("import * as z from 'zod/mini';\n"
                                "import type { CheckedPart, CheckedEverything } from './records';\n"))
      << *text;
  // Only the head and the tail of the module are compared; whatever stands between the imports and
  // these schemas is left unchecked. The fields follow the order of `describe`.
  const std::string_view declarations =
      "export const CheckedPartSchema: z.ZodMiniType<CheckedPart> = z.lazy(() => z.object({\n"
      "  'id': z.string(),\n"
      "}));\n"
      "\n"
      "export const CheckedEverythingSchema: z.ZodMiniType<CheckedEverything> = z.lazy(() => z.object({\n"
      "  'text': z.string(),\n"
      "  'flag': z.boolean(),\n"
      "  'count': count,\n"
      "  'offset': integer,\n"
      "  'ratio': z.number(),\n"
      "  'maybe': z.nullable(z.string()),\n"
      "  'tags': z._default(z.array(z.string()), []),\n"
      "  'sizes': z._default(z.record(z.string(), count), {}),\n"
      "  'season': z.enum(['spring', 'late_autumn']),\n"
      "  'part': CheckedPartSchema,\n"
      "  'note': leftOut(z.string()),\n"
      "  'parts': leftOut(z.array(CheckedPartSchema)),\n"
      "  'seen': orDefault(z.boolean(), false),\n"
      "  'next': nullWhenLeftOut(z.enum(['spring', 'late_autumn'])),\n"
      "  'level': count,\n"
      "  'payload': z.unknown(),\n"
      "  'score': z.nullable(z.number()),\n"
      "}));\n";
  EXPECT_TRUE(text->ends_with(declarations)) << *text;
}

// A tree's node holds its children: the field naming the node's own schema is
// a getter, so the schema is declared before it is read.
struct TreeNode {
  std::string name;
  std::vector<TreeNode> children;
  std::optional<CheckedPart> part;

  static constexpr RecordForm form{.name = "TreeNode"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    // Being required, the list gets no wrapper, so the getter returns plain
    // `z.array(TreeNodeSchema)`.
    f.required("children", r.children);
    f.optional("part", r.part);
  }
};

TEST(RecordZod, ARecordThatHoldsItselfNamesItsOwnSchemaThroughAGetter) {
  ZodSchemas schemas;
  schemas.add<TreeNode>();
  auto text = schemas.text("./records");
  ASSERT_TRUE(text.has_value()) << text.error();
  // Only `children` needs a getter. `part` names a schema that is declared above this one, so it
  // stays an ordinary property.
  EXPECT_TRUE(text->ends_with("export const CheckedPartSchema: z.ZodMiniType<CheckedPart> = z.lazy(() => z.object({\n"
                              "  'id': z.string(),\n"
                              "}));\n"
                              "\n"
                              "export const TreeNodeSchema: z.ZodMiniType<TreeNode> = z.lazy(() => z.object({\n"
                              "  'name': z.string(),\n"
                              "  get 'children'() {\n"
                              "    return z.array(TreeNodeSchema);\n"
                              "  },\n"
                              "  'part': leftOut(CheckedPartSchema),\n"
                              "}));\n"))
      << *text;
}

// This and the next struct are distinct types with distinct fields under one form name, which
// would give two constants called `SameNameSchema`.
struct SameNameFirst {
  std::string a;
  static constexpr RecordForm form{.name = "SameName"};
  static void describe(auto& f, auto& r) { f.required("a", r.a); }
};

struct SameNameSecond {
  std::string b;
  static constexpr RecordForm form{.name = "SameName"};
  static void describe(auto& f, auto& r) { f.required("b", r.b); }
};

TEST(RecordZod, TwoRecordsUnderOneNameAreRefused) {
  ZodSchemas schemas;
  schemas.add<SameNameFirst>();
  schemas.add<SameNameSecond>();
  auto text = schemas.text("./records");
  // Both calls to `add` go through; the clash surfaces only when the text is asked for.
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "two schemas are declared as `SameName`");
}

}  // namespace
