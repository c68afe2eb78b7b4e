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
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat {
namespace {

std::vector<llm::ToolDefinition> builtin_definitions() {
  return builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()).definitions();
}

const std::vector<std::string> kBuiltinOrder = {"web_fetch", "files", "office", "skills", "mcp", "python", "runtime", "exec", "ask", "scheduler", "user", "images", "stat", "report"};

TEST(BuiltinTools, TheFoldersRegisterTheBuiltToolsInTheirFixedOrderAndEveryAssemblyAlike) {
  auto registered = builtin_definitions();
  std::vector<std::string> names;
  for (const auto& tool : registered) names.push_back(tool.name);
  EXPECT_EQ(names, kBuiltinOrder);
  EXPECT_EQ(builtin_definitions(), registered);
}

class BuiltinToolGolden : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BuiltinToolGolden, DefinitionTextEqualsTheGoldenFileOfItsToolByteForByte) {
  // The golden files hold the texts a start with a Python 3.12 system gives.
  runtime::ScopedManagedPythonVersion managed("3.12");
  const auto registered = builtin_definitions();
  ASSERT_EQ(registered.size(), kBuiltinOrder.size());
  const auto& tool = registered[GetParam()];
  const auto golden = test_support::builtin_tool_golden_files(tool.name);
  ASSERT_EQ(golden.size(), 1u) << tool.name;
  // The golden files are indented for review: the same text the model gets,
  // written with a two-space layout.
  EXPECT_EQ(tools::tool_definition_json_text(tool, 2) + "\n", test::read_text(golden.front())) << tool.name;
}

// On a system whose managed Python is 3.11, the runtime and office definitions
// say so and nothing else changes.
TEST(BuiltinTools, TheDefinitionsNameTheManagedPythonVersionOfThisStart) {
  std::vector<std::string> texts_312, texts_311;
  {
    runtime::ScopedManagedPythonVersion managed("3.12");
    for (const auto& tool : builtin_definitions()) texts_312.push_back(tools::tool_definition_json_text(tool, 2));
  }
  {
    runtime::ScopedManagedPythonVersion managed("3.11");
    for (const auto& tool : builtin_definitions()) texts_311.push_back(tools::tool_definition_json_text(tool, 2));
  }
  ASSERT_EQ(texts_311.size(), texts_312.size());
  for (std::size_t i = 0; i < texts_311.size(); ++i) {
    std::string expected = texts_312[i];
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Default 3.12.", "Default 3.11."},
                                   {"managed Python 3.12 and", "managed Python 3.11 and"}})
      for (auto at = expected.find(from); at != std::string::npos; at = expected.find(from, at))
        expected.replace(at, from.size(), to);
    EXPECT_EQ(texts_311[i], expected) << kBuiltinOrder[i];
  }
  const auto runtime_at = std::ranges::find(kBuiltinOrder, "runtime") - kBuiltinOrder.begin();
  EXPECT_NE(texts_311[runtime_at].find("Optional managed Python version. Default 3.11."), std::string::npos);
  const auto office_at = std::ranges::find(kBuiltinOrder, "office") - kBuiltinOrder.begin();
  EXPECT_NE(texts_311[office_at].find("prepare managed Python 3.11 and packages"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachBuiltinTool, BuiltinToolGolden, ::testing::Range<std::size_t>(0, kBuiltinOrder.size()),
                         [](const auto& info) { return kBuiltinOrder[info.param]; });

}  // namespace
}  // namespace ostrel::chat
