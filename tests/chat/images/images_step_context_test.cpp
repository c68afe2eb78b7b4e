// What later steps read of an images result: the hint where its batch
// stands, which the images tool's registration gives the step's context.
#include <gtest/gtest.h>

#include "chat/images/images_tool.hpp"
#include "chat/step_messages/step_tool_context.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class ImageContinuationHints : public ::testing::Test {
 protected:
  // The hints come from what registration adds to the tools, which hints() then passes to the
  // collector.
  ImageContinuationHints() { register_images_tool(tools); }
  std::vector<std::string> hints(const std::vector<Json>& records) const {
    return collect_step_context_hints(records, &tools);
  }

  ToolHandlers tools;
};

TEST_F(ImageContinuationHints, DescribeImageBatchesOnly) {
  // Values are gathered from the record, its result_summary and its raw_payload, and zero and
  // false are still printed. The 30-character action is trimmed and shown as its first 24
  // characters and three dots. A has_more given as text counts when it is "true" with spaces
  // around it, but not as "True". A record with a query gives no hint, even with a remaining
  // count.
  const std::vector<std::pair<Json, std::vector<std::string>>> cases = {
      {{{"tool_name", "images"}}, {}},
      {{{"tool_name", "srv__Images"}, {"remaining", "3"}}, {"images remaining_count=3"}},
      {{{"tool_name", "images"},
        {"result_summary", {{"action", "  analyze_all_pictures_in_folder  "}, {"batch_index", 2}}},
        {"raw_payload", {{"images_analyzed", 5}, {"remaining_count", 0}}},
        {"has_more", false}},
       {"images action=analyze_all_pictures_in_... batch_index=2 processed_count=5 remaining_count=0 "
        "has_more=false"}},
      {{{"tool_name", "images"}, {"has_more", "True"}}, {}},
      {{{"tool_name", "images"}, {"has_more", " true "}}, {"images has_more=true"}},
      {{{"tool_name", "images"}, {"query", "cats"}, {"remaining", 1}}, {}},
      {{{"tool_name", "web_search"}, {"remaining", 1}}, {}},
      {{{"tool_name", "python"}, {"remaining", 1}}, {}},
  };
  for (const auto& [record, expected] : cases) {
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(hints({record}), expected);
  }
}

TEST_F(ImageContinuationHints, ListEachHintOnceAtItsLatestPlace) {
  const Json first = {{"tool_name", "images"}, {"remaining", 4}};
  const Json second = {{"tool_name", "images"}, {"remaining", 2}};
  // The records give 4, 2, 4. The repeated 4 keeps its later place, so the list ends with the
  // newest state.
  EXPECT_EQ(hints({first, second, first}),
            (std::vector<std::string>{"images remaining_count=2", "images remaining_count=4"}));
}

}  // namespace
}  // namespace ostrel::chat
