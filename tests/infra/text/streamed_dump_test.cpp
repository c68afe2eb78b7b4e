/*
 * Holds the piecewise JSON dump to the one-shot json_dump: the pieces handed to a callback are
 * joined and must equal the whole text, compact and indented. Both tests draw on one list of
 * values, and the second picks its value by position, so the order of that list matters. The
 * callback's return value steers the dump: true asks for more, false ends it.
 */
#include "infra/text/streamed_dump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/utf8.hpp"

using namespace ostrel::infra;

namespace {

// Values whose text crosses piece edges: a long text of two- and four-byte
// characters, text that is not UTF-8, escapes, numbers, nesting (past the
// depth an indented dump writes compact).
std::vector<Json> sample_values() {
  // The repeated unit is 16 bytes, so 12,500 rounds give exactly 200,000 bytes; escaping makes the
  // dump longer still.
  std::string wide;
  while (wide.size() < 200'000) wide += "\xc3\xa9\xf0\x9f\x98\x80 \"q\" \\ \n\t\x01";
  Json rows = Json::array();
  for (int i = 0; i < 5000; ++i) rows.push_back({{"id", i}, {"name", "row " + std::to_string(i)}, {"v", i * 0.5}});
  Json deep = Json::array({1, "x"});
  for (int level = 0; level < 100; ++level) deep = Json{{"a", deep}, {"b", Json::array({level, deep.size()})}};
  return {Json(wide),
          Json(std::string("bad \xff\xfe bytes")),
          Json(std::string(300'000, 'p')),
          deep,
          Json{{"rows", rows}, {"text", wide}, {"empty", Json::object()}, {"none", nullptr}, {"neg", -7}},
          Json::array(),
          Json(42)};
}

TEST(StreamedDump, ThePiecesMakeTheDumpEachOfWholeCharacters) {
  for (const Json& value : sample_values()) {
    for (int indent : {-1, 2}) {
      SCOPED_TRACE(indent);
      std::string joined;
      std::size_t pieces = 0;
      dump_json_in_pieces(value, indent, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), 65u << 10);
        EXPECT_TRUE(is_valid_utf8(piece));
        joined.append(piece);
        ++pieces;
        return true;
      });
      EXPECT_EQ(joined, json_dump(value, indent));
      if (joined.size() > (65u << 10)) EXPECT_GT(pieces, 1u);
    }
    // A text held outside a value gives the pieces of the value holding it.
    if (value.is_string()) {
      std::string joined;
      dump_json_string_in_pieces(value.get_ref<const std::string&>(), [&](std::string_view piece) {
        EXPECT_LE(piece.size(), 65u << 10);
        joined.append(piece);
        return true;
      });
      EXPECT_EQ(joined, json_dump(value));
    }
  }
}

TEST(StreamedDump, StopsWhenToldAndAPrefixIsOnlyWhatIsAskedFor) {
  const Json value = sample_values()[2];
  std::size_t pieces = 0;
  // The value is 300,000 letters, at least five pieces at 65 KiB, so a dump that ignored the false
  // returned by the second call would count past 2.
  dump_json_in_pieces(value, -1, [&](std::string_view) { return ++pieces < 2; });
  EXPECT_EQ(pieces, 2u);

  const std::string whole = json_dump(value);
  for (std::size_t chars : {0u, 1u, 100u, 70'000u, 1'000'000'000u}) {
    SCOPED_TRACE(chars);
    EXPECT_EQ(json_dump_prefix(value, chars), std::string(utf8_prefix(whole, chars)));
  }
  // The opening quote counts as a character, so 2 characters are the quote and one two-byte
  // letter, 3 bytes in all.
  EXPECT_EQ(json_dump_prefix(Json(std::string("\xc3\xa9\xc3\xa9")), 2), "\"\xc3\xa9");
}

}  // namespace
