// The exact read plan a result value's shape suggests: markdown of a fetched
// page, then a saved file, then search rows; the pointer finders on their own;
// and the plan's written forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_context/exact_read_plan.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Plan = ToolResultPreferredReadRequest;
using Pointer = std::optional<std::string>;

// The source only labels where the pointer applies; the tests expect the same pointer and limits
// for both.
constexpr auto wire = ToolResultRawSource::wire_result;
constexpr auto primary = ToolResultRawSource::primary_payload;

// The fixed "tr_a" must match the ref the tests pass in, since whole plans are compared. An empty
// limit means the plan sets none.
Plan plan(ToolResultRawSource source, std::string pointer, std::optional<std::uint64_t> array_limit,
          std::optional<std::uint64_t> char_limit) {
  return Plan{.artifact_ref = "tr_a",
              .source = source,
              .json_pointer = std::move(pointer),
              .array_limit = array_limit,
              .char_limit = char_limit};
}

using ::ostrel::test::j;

struct PlanCase {
  const char* name;
  Json value;
  Pointer pointer;  // none: no plan
  std::optional<std::uint64_t> array_limit;
  std::optional<std::uint64_t> char_limit;
};

PlanCase no_plan(const char* name, Json value) { return {name, std::move(value), std::nullopt, {}, {}}; }
// Markdown is one long text, so its plan caps characters at 16000 and sets no array limit.
PlanCase markdown(const char* name, Json value, std::string pointer) {
  return {name, std::move(value), std::move(pointer), {}, 16000};
}
// The pointer leads to the short path text and not to the file's contents, so neither limit is
// set.
PlanCase saved(const char* name, Json value, std::string pointer) {
  return {name, std::move(value), std::move(pointer), {}, {}};
}
// The pointer names the array itself and not a row in it, so the cap is 10 entries.
PlanCase rows(const char* name, Json value, std::string pointer) {
  return {name, std::move(value), std::move(pointer), 10, {}};
}

// Markdown is tried over all rows first, then saved files, then search rows, so a later row's
// markdown beats an earlier row's file. The first two look through "results" and then "items". For
// saved files the row order comes before the key order, which within a row is session_file_path,
// file_path, saved_to.
TEST(ExactReadPlan, ShapesInTheirOrderForEitherSource) {
  // In the first case "results" offers only blank text and a number, and the first two items have
  // no usable markdown, so the zero-based index 2 gives "/items/2/markdown". An empty "rows" still
  // gets a plan when returned_count is present, even as 0, while an empty "results" without a
  // count gets none.
  const std::vector<PlanCase> cases = {
      markdown("markdown in the third items row",
               j(R"({"results":[{"markdown":" \n\t"},{"markdown":3}],"items":[{},{"markdown":""},{"markdown":"# x"}]})"),
               "/items/2/markdown"),
      markdown("markdown wins over an earlier saved file", j(R"({"results":[{"file_path":"/f"},{"markdown":"m"}]})"),
               "/results/1/markdown"),
      markdown("markdown wins over rows", j(R"({"results":[{"id":1,"markdown":"m"}],"total":1})"),
               "/results/0/markdown"),
      saved("an empty file_path does not stop the row", j(R"({"results":[{"file_path":"","saved_to":"/s"}]})"),
            "/results/0/saved_to"),
      saved("session_file_path first within a row",
            j(R"({"results":[{"saved_to":"/s","file_path":"/f","session_file_path":"/p"}]})"),
            "/results/0/session_file_path"),
      saved("an earlier row's saved_to before a later row's session_file_path",
            j(R"({"results":[{"session_file_path":" "},{"saved_to":"/s"},{"session_file_path":"/p"}]})"),
            "/results/1/saved_to"),
      saved("results as an object: only items", j(R"({"results":{"markdown":"m"},"items":[{"session_file_path":"p"}]})"),
            "/items/0/session_file_path"),
      saved("saved file wins over rows", j(R"({"results":[{"id":1,"file_path":"/f"}]})"), "/results/0/file_path"),
      rows("rows under data then docs", j(R"({"data":{"docs":[{"id":1}]}})"), "/data/docs"),
      rows("results before rows", j(R"({"results":[{"id":1}],"rows":[{"id":2}]})"), "/results"),
      rows("hits", j(R"({"hits":[{"id":1}]})"), "/hits"),
      rows("no rows but a count says the search ran", j(R"({"rows":[],"returned_count":0})"), "/rows"),
      no_plan("rows of strings", j(R"({"results":["a","b"]})")),
      no_plan("empty rows without a count", j(R"({"results":[]})")),
      no_plan("blank markdown and paths only", j(R"({"items":[{"markdown":"  ","file_path":"\n","saved_to":7}]})")),
      no_plan("nothing to plan", j(R"({"status":"ok"})")),
      no_plan("not an object", j(R"([{"markdown":"m"}])")),
      no_plan("null", Json()),
  };
  for (const auto& c : cases)
    for (auto source : {wire, primary}) {
      // Stays empty for the no_plan rows, whose limits are then never looked at.
      std::optional<Plan> expected;
      if (c.pointer) expected = plan(source, *c.pointer, c.array_limit, c.char_limit);
      EXPECT_EQ(exact_read_plan_for_value("tr_a", source, false, c.value), expected) << c.name;
      // With the third argument true, even a value that has a usable shape must yield no plan.
      EXPECT_EQ(exact_read_plan_for_value("tr_a", source, true, c.value), std::nullopt) << "suppressed: " << c.name;
    }
}

// The finders are independent of each other: the first value gives both a markdown and a saved
// file pointer, where the plan would take only the markdown. A "results" row without a match does
// not end the search, which goes on to "items". Rows that are not objects, or "items" given as
// text, are passed over without an error.
TEST(ExactReadPlan, PointerFindersOnTheirOwn) {
  struct Case {
    const char* name;
    Json value;
    Pointer markdown;
    Pointer saved;
  };
  const std::vector<Case> cases = {
      {"both shapes", j(R"({"results":[{"saved_to":"/s"}],"items":[{"markdown":"m"}]})"), "/items/0/markdown",
       "/results/0/saved_to"},
      {"items only when results has none", j(R"({"results":[{}],"items":[{"file_path":"/f"}]})"), std::nullopt,
       "/items/0/file_path"},
      {"rows that are not objects", j(R"({"results":["markdown",null,[1]]})"), std::nullopt, std::nullopt},
      {"items as a text", j(R"({"items":"markdown"})"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch_markdown_pointer(c.value), c.markdown) << c.name;
    EXPECT_EQ(fetch_saved_text_path_pointer(c.value), c.saved) << c.name;
  }
}

// The written text is compared, so the key order is fixed and a limit that is not set must be left
// out, not written as null. The markdown plan therefore shows only char_limit and the rows plan
// only array_limit.
TEST(ExactReadPlan, WrittenFormsKeepOrderAndOmissions) {
  const auto markdown_plan = *exact_read_plan_for_value("tr_a", primary, false, j(R"({"items":[{"markdown":"m"}]})"));
  const auto rows_plan = *exact_read_plan_for_value("tr_a", wire, false, j(R"({"docs":[{"id":1}]})"));
  EXPECT_EQ(infra::json_dump(infra::write_json(markdown_plan)),
            R"({"artifact_ref":"tr_a","source":"primary_payload","json_pointer":"/items/0/markdown","char_limit":16000})");
  EXPECT_EQ(infra::json_dump(infra::write_json(rows_plan), 2),
            "{\n  \"artifact_ref\": \"tr_a\",\n  \"source\": \"wire_result\",\n  \"json_pointer\": \"/docs\",\n"
            "  \"array_limit\": 10\n}");
  // The keys are the read tool's argument names, so the plan reads back as-is.
  EXPECT_EQ(read_preferred_read_request(Json(infra::write_json(rows_plan))), rows_plan);
}

}  // namespace
}  // namespace ostrel::tools
