// Reading a stored result's citation-units file: a whole list or nothing,
// each unit by the stored-record rules, its read target read in place.
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "tools/tool_results/citation_units.hpp"

namespace ostrel::tools {
namespace {

// A unit with its twelve required fields; `extra` goes before the closing brace.
std::string unit_text(std::string_view id, std::string_view extra = "",
                      std::string_view read_target = R"({"artifact_ref":"tr_a","source":"wire_result"})") {
  return std::string(R"({"artifact_ref":"tr_a","unit_id":")") + std::string(id) +
         R"(","unit_kind":"search_record","source_type":"patent","source_id":"s1","source_title":"T",)"
         R"("canonical_url_or_path":"https://x.test/p","locator":"p1","claim_preview":"c","confidence":0.1,)"
         R"("citation_ready":true,"read_target":)" +
         std::string(read_target) + std::string(extra) + "}";
}

// An empty string stands for a successful read, so comparing with "" asserts that the text is
// accepted.
std::string units_error(std::string_view text) {
  auto read = read_citation_units(text);
  return read ? std::string() : read.error();
}

// Columns count from 1 and, in the cases here, point at the last character read, so a column
// equals the number of characters up to and including it.
std::string units_error_at_column(std::size_t column) { return " at line 1 column " + std::to_string(column); }

TEST(CitationUnits, ListsReadWholeOrNotAtAll) {
  // Whitespace around the list is accepted, and an empty list is a success, not an error.
  auto empty = read_citation_units(" [] \n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  const std::string single = unit_text("u1");
  // A lone unit is refused even though it is complete. The column is the length of the text, so
  // the error is placed at the object's closing brace, not its opening one.
  EXPECT_EQ(units_error(single), "invalid type: map, expected a sequence" + units_error_at_column(single.size()));

  // the second of three units lacks `locator`: no partial list
  std::string second = unit_text("u2");
  // The 15 characters are the key, its value and the trailing comma; leaving the comma would make
  // the text invalid JSON and give a different error.
  second.replace(second.find(R"("locator":"p1",)"), 15, "");
  const std::string three = "[" + unit_text("u1") + "," + second + "," + unit_text("u3") + "]";
  // A missing field is known only when the object ends, so the column is that of the second unit's
  // closing brace: one for `[`, the first unit, one for the comma, then the second unit.
  EXPECT_EQ(units_error(three), "missing field `locator`" + units_error_at_column(1 + unit_text("u1").size() + 1 + second.size()));
}

TEST(CitationUnits, UnitValuesAndPresence) {
  // null reads as none for an optional field; unknown keys are skipped
  auto read = read_citation_units("[" + unit_text("u1", R"(,"patent_id":null,"evidence_kind":"claim","more":{"x":[1]})") + "]");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE((*read)[0].patent_id);
  EXPECT_EQ((*read)[0].evidence_kind, "claim");

  std::string text = "[" + unit_text("u1", R"(,"patent_id":7)") + "]";
  // The text ends in `7}]`, so the offending 7 is two characters before the last.
  EXPECT_EQ(units_error(text), "invalid type: integer `7`, expected a string" + units_error_at_column(text.size() - 2));
  text = "[" + unit_text("u1", R"(,"confidence":1)") + "]";
  // `rfind` gives the zero-based start of the second key, and the quoted key is 12 characters
  // long, so the sum is the column of its closing quote. The repeat is reported at the key, before
  // its value is read.
  EXPECT_EQ(units_error(text), "duplicate field `confidence`" + units_error_at_column(text.rfind("\"confidence\"") + 12));

  struct Swap {
    const char* from;
    const char* to;
    const char* error;  // "" when the unit reads; else the message before the position
  };
  // A whole number is accepted for `confidence`, while a quoted number is not. Null is refused as
  // well, because this field is required; only optional fields take it as none.
  const Swap swaps[] = {
      {R"("confidence":0.1)", R"("confidence":1)", ""},
      {R"("confidence":0.1)", R"("confidence":"0.5")", R"(invalid type: string "0.5", expected a number)"},
      {R"("confidence":0.1)", R"("confidence":null)", "invalid type: null, expected a number"},
      {R"("unit_kind":"search_record")", R"("unit_kind":"blog")",
       "unknown variant `blog`, expected one of `search_record`, `fetch_record`, `fetch_excerpt`, `files_snippet`, "
       "`web_result`"},
  };
  for (const auto& swap : swaps) {
    std::string unit = unit_text("u1");
    const auto at = unit.find(swap.from);
    unit.replace(at, std::string_view(swap.from).size(), swap.to);
    const std::string text = "[" + unit + "]";
    // One for `[`, `at` characters of the unit before the swap, then the replacement itself: the
    // column is the last character of the bad value.
    const std::string expected = *swap.error ? swap.error + units_error_at_column(1 + at + std::string_view(swap.to).size()) : "";
    EXPECT_EQ(units_error(text), expected) << text;
    if (!*swap.error) {
      EXPECT_EQ((*read_citation_units(text))[0].confidence, 1.0f);
    }
  }
}

TEST(CitationUnits, ReadTargetIsReadInPlace) {
  const std::string no_source = "[" + unit_text("u1", "", R"({"artifact_ref":"tr_a","limit":1})") + "]";
  // The text ends in `}}]`, so this column is the read target's own closing brace, counted within
  // the whole list and not from the start of the nested object.
  EXPECT_EQ(units_error(no_source), "missing field `source`" + units_error_at_column(no_source.size() - 2));

  auto read = read_citation_units(
      "[" + unit_text("u1", "", R"({"artifact_ref":"tr_b","source":"primary_payload","json_pointer":"/rows/0",)"
                               R"("char_limit":0,"hint":"skipped"})") +
      "]");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  const ArtifactCitationUnit& unit = (*read)[0];
  // The target names `tr_b` while the unit around it names `tr_a`, so a mix-up of the two equally
  // named fields would show.
  EXPECT_EQ(unit.read_target.artifact_ref, "tr_b");
  EXPECT_EQ(unit.read_target.source, ToolResultRawSource::primary_payload);
  EXPECT_EQ(unit.read_target.json_pointer, "/rows/0");
  EXPECT_FALSE(unit.read_target.array_limit);
  // A stored zero is kept as a set value, distinct from the absent `array_limit`, which stays
  // unset.
  EXPECT_EQ(unit.read_target.char_limit, 0u);
  EXPECT_EQ(unit.confidence, 0.1f);
  for (const auto* text : {&unit.patent_id, &unit.patent_number, &unit.canonical_url, &unit.evidence_kind,
                           &unit.artifact_source, &unit.artifact_locator}) {
    EXPECT_FALSE(*text);
  }
}

TEST(CitationUnits, WrittenUnitsReadBackInOrderAndPositionsCountLines) {
  // The first unit sets some optional fields and leaves others; the second leaves many required
  // ones at their defaults, which must still be written out or reading back would report them
  // missing. Designated initialisers have to follow declaration order, hence `read_target` before
  // `patent_id`.
  const std::vector<ArtifactCitationUnit> units = {
      {.artifact_ref = "tr_a",
       .unit_id = "u1",
       .unit_kind = CitationUnitKind::fetch_excerpt,
       .source_type = "web",
       .source_id = "s1",
       .source_title = "Title",
       .canonical_url_or_path = "https://x.test/a",
       .locator = "#p3",
       .claim_preview = "claim",
       .confidence = 1,
       .citation_ready = false,
       .read_target = {.artifact_ref = "tr_a", .source = ToolResultRawSource::wire_result, .array_limit = 5},
       .patent_id = "US1",
       .artifact_locator = "rows/0"},
      {.artifact_ref = "tr_a", .unit_id = "u2", .unit_kind = CitationUnitKind::web_result,
       .read_target = {.artifact_ref = "tr_a"}},
  };
  // An indent of 2 spreads the units over many lines, so the reader is also tried on text that is
  // not compact.
  const std::string text = infra::json_dump(infra::write_json(units), 2);
  auto back = read_citation_units(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, units);

  // Columns restart on each line: four spaces, 12 characters of key, a colon and a space make 18,
  // and `"x"` ends at 21. The wrong type is reported at once, ahead of the fields this unit lacks.
  EXPECT_EQ(units_error("[\n  {\n    \"confidence\": \"x\"\n  }\n]"),
            R"(invalid type: string "x", expected a number at line 3 column 21)");
  // a unit may be the array of its field values; the optional ones may be left off
  auto positional = read_citation_units(
      R"([["tr_a","u1","files_snippet","file","s","t","/a.txt","L3","c",0.5,true,["tr_a","wire_result"]]])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ((*positional)[0].unit_kind, CitationUnitKind::files_snippet);
  EXPECT_EQ((*positional)[0].read_target.artifact_ref, "tr_a");
}

}  // namespace
}  // namespace ostrel::tools
