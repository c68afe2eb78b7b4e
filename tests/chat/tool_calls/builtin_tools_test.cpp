// The built-in catalogue as the model receives it: the tools the folders
// register, in the catalogue's fixed order, and each definition's JSON text
// against the golden file its tool's test folder holds
// (tests/chat/<tool>/golden/<name>.json), written by hand from the tool's
// description, so a changed character anywhere (a description, an enum order,
// a lost em dash, a key left out or added) shows up as a failing file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/tool_calls/builtin_tool_golden.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

std::vector<llm::ToolDefinition> builtin_definitions() {
  return builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()).definitions();
}

const std::vector<std::string> kBuiltinOrder = {"files", "mcp", "runtime", "exec", "ask", "user", "stat", "report"};

TEST(BuiltinTools, TheFoldersRegisterTheBuiltToolsInTheirFixedOrderAndEveryAssemblyAlike) {
  auto registered = builtin_definitions();
  std::vector<std::string> names;
  for (const auto& tool : registered) names.push_back(tool.name);
  EXPECT_EQ(names, kBuiltinOrder);
  EXPECT_EQ(builtin_definitions(), registered);
}

class BuiltinToolGolden : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BuiltinToolGolden, DefinitionTextEqualsTheGoldenFileOfItsToolByteForByte) {
  const auto registered = builtin_definitions();
  ASSERT_EQ(registered.size(), kBuiltinOrder.size());
  const auto& tool = registered[GetParam()];
  const auto golden = test_support::builtin_tool_golden_files(tool.name);
  ASSERT_EQ(golden.size(), 1u) << tool.name;
  // The golden files are indented for review: the same text the model gets,
  // written with a two-space layout.
  EXPECT_EQ(tools::tool_definition_json_text(tool, 2) + "\n", test::read_text(golden.front())) << tool.name;
}

INSTANTIATE_TEST_SUITE_P(EachBuiltinTool, BuiltinToolGolden, ::testing::Range<std::size_t>(0, 8),
                         [](const auto& info) { return kBuiltinOrder[info.param]; });

}  // namespace
}  // namespace ostrel::chat
