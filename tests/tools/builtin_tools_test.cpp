// The built-in catalogue as the model receives it: each definition's JSON text
// against a golden file written by hand from the tool's description, so a
// changed character anywhere (a description, an enum order, a lost em dash, a
// key left out or added) shows up as a failing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text_files.hpp"
#include "tools/builtin_tools.hpp"
#include "tools/tool_definition_json.hpp"
#include "support/test_paths.hpp"

namespace ostrel::tools {
namespace {

const std::vector<std::string> kBuiltinOrder = {"web_fetch", "files",     "office", "skills", "mcp",
                                                "python",    "runtime",   "exec",   "ask",    "scheduler",
                                                "user",      "images",    "stat",   "report"};

std::filesystem::path golden_file(const std::string& name) {
  return test::source_dir() / "tests" / "tools" / "golden" / (name + ".json");
}

TEST(BuiltinTools, ListsTheFourteenToolsInTheirFixedOrderAndEveryCallAlike) {
  auto tools = get_builtin_tools();
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  EXPECT_EQ(names, kBuiltinOrder);
  EXPECT_EQ(get_builtin_tools(), tools);
}

class BuiltinToolGolden : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BuiltinToolGolden, DefinitionTextEqualsTheGoldenFileByteForByte) {
  const auto tools = get_builtin_tools();
  ASSERT_EQ(tools.size(), kBuiltinOrder.size());
  const auto& tool = tools[GetParam()];
  const std::string golden = test::read_text(golden_file(tool.name));
  // The golden files are indented for review: the same text the model gets,
  // written with a two-space layout.
  EXPECT_EQ(tool_definition_json_text(tool, 2) + "\n", golden) << tool.name;
}

INSTANTIATE_TEST_SUITE_P(EachBuiltinTool, BuiltinToolGolden, ::testing::Range<std::size_t>(0, 14),
                         [](const auto& info) { return kBuiltinOrder[info.param]; });

}  // namespace
}  // namespace ostrel::tools
