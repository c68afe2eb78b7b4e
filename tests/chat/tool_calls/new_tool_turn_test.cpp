// Adding a tool is a folder and one registration line: a tool the program
// does not have, registered from its fixture folder, is offered to the model
// as its JSON says and runs when the model calls it in a chat turn.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/tool_calls/word_count_tool/word_count_tool.hpp"
#include "chat/turn/turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class NewToolTurn : public test_support::TurnTest {};

TEST_F(NewToolTurn, AToolFromItsOwnFolderIsOfferedAndRunsWithOneRegistrationLine) {
  test_support::register_word_count_tool(*tool_handlers);

  answer("", {{"c1", "word_count", Json{{"text", "one two  three"}}}});
  answer("Three words.");
  auto result = run(request_saying("how many words?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json offered = Json::parse(requests[0].body)["tools"];
  const Json fixture = Json::parse(test_support::word_count_definition_text());
  bool found = false;
  for (const auto& tool : offered) {
    if (tool["function"]["name"] != "word_count") continue;
    found = true;
    EXPECT_EQ(tool["function"]["description"], fixture["description"]);
    EXPECT_EQ(tool["function"]["parameters"], fixture["input_schema"]);
  }
  EXPECT_TRUE(found) << offered.dump();
  // The model reads the call's receipt; the value it names is the handler's.
  EXPECT_NE(requests[1].body.find(R"(\"tool_name\":\"word_count\")"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[1].body.find(R"(\"status\":\"ok\")"), std::string::npos) << requests[1].body;
  int stored = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "tr_r1_1_c1" &&
        entry.path().extension() == ".json" && infra::json_parse(test::read_text(entry.path())) == Json{{"words", 3}})
      ++stored;
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(done_events().at(0)["content"], "Three words.");
}

}  // namespace
}  // namespace ostrel::chat
