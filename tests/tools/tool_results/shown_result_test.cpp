/*
 * Checks how a tool result is cut to a bounded size for display, measured in bytes of compact
 * JSON. A result within the bound comes back unchanged. A larger one keeps its shape: long texts
 * are cut, arrays keep their leading rows, and an object gains a result_cut member with the full
 * size and the ref of the stored result.
 */
#include "tools/tool_results/shown_result.hpp"

#include <gtest/gtest.h>

#include <string>

#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

std::size_t compact_bytes(const Json& value) { return infra::json_compact_measure(value).bytes; }

// The page's form read as the result's own.
Json shown(const Json& result, std::string_view artifact_ref) { return Json(shown_tool_result(result, artifact_ref)); }

TEST(ShownResult, AResultWithinTheBoundIsShownAsItIs) {
  // The text is twice the limit for a single text and still stays whole, because that limit
  // applies only once the entire result is too large.
  const Json small{{"content", std::string(shown_text_max_bytes * 2, 'x')}, {"lines", 1}};
  EXPECT_EQ(shown(small, "tr_1"), small);
  // The two quotes around a JSON string count as well, so this value measures exactly the bound.
  const Json at_bound(std::string(shown_result_max_bytes - 2, 'y'));
  EXPECT_EQ(shown(at_bound, "tr_1"), at_bound);
}

TEST(ShownResult, ALargerOneKeepsItsShapeWithinTheBoundAndNamesTheStoredResult) {
  // A large text between small members, many rows, a text cut inside a character.
  std::string text(3 * shown_text_max_bytes, 'a');
  // Places a two-byte character across the limit, with its first byte as the last one allowed. The
  // cut must step back before it, leaving one letter fewer than the limit.
  text.replace(shown_text_max_bytes - 1, 2, "\xc3\xa9");
  Json rows = Json::array();
  for (int i = 0; i < 100'000; ++i) rows.push_back({{"id", i}, {"title", "row " + std::to_string(i)}});
  const Json result{{"a_path", "/x/big.log"}, {"content", text}, {"rows", rows}, {"size", 123}};
  const std::size_t bytes = compact_bytes(result);

  const Json view = shown(result, "tr_r1_1_c1");
  // The bound is not exact: the last text and the result_cut member may go past it.
  EXPECT_LE(compact_bytes(view), shown_result_max_bytes + shown_text_max_bytes + 256);
  EXPECT_EQ(view["a_path"], "/x/big.log");
  EXPECT_EQ(view["content"], std::string(shown_text_max_bytes - 1, 'a') + "...") << "cut before the character";
  ASSERT_TRUE(view["rows"].is_array());
  EXPECT_GT(view["rows"].size(), 1000u);
  EXPECT_LT(view["rows"].size(), rows.size());
  EXPECT_EQ(view["rows"][7], rows[7]);
  EXPECT_EQ(view["result_cut"], (Json{{"result_bytes", bytes}, {"artifact_ref", "tr_r1_1_c1"}}));
  EXPECT_FALSE(view.contains("size")) << "members past the bound are left out";

  const Json long_text = shown(Json(std::string(shown_result_max_bytes * 4, 'z')), "tr_1");
  EXPECT_EQ(long_text, Json(std::string(shown_text_max_bytes, 'z') + "..."));
  const Json many = shown(rows, "tr_1");
  EXPECT_LE(compact_bytes(many), shown_result_max_bytes + 256);
  EXPECT_EQ(many[0], rows[0]);
}

}  // namespace
}  // namespace ostrel::tools
