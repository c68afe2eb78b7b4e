// A chat turn in which a tool result is stored on disk and the model's next
// call of `tool_result_read` reads an exact slice of it back.
#include <gtest/gtest.h>

#include "chat/seams/tool_catalogue.hpp"
#include "chat/tool_dispatch/tool_dispatcher.hpp"
#include "chat/tool_handlers/tool_result_read_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class ToolResultReadTurn : public test_support::TurnTest {
 protected:
  // The text of the tool message answering `call_id` in a chat-completions request.
  static std::string tool_message(const std::string& body, std::string_view call_id) {
    const Json request = Json::parse(body);
    for (const Json& message : request["messages"])
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return message["content"].get<std::string>();
    ADD_FAILURE() << "no tool message for " << call_id;
    return "{}";
  }

  ToolResultReadTurn() { register_tool_result_read_tool(); }
  ~ToolResultReadTurn() override { tool_handlers().unregister_tool("tool_result_read"); }

  // The tool folder that offers the read-back tool, and a search tool.
  ToolRegistration offered{{{"lookup", "test search", Json{{"type", "object"}}},
                            {"tool_result_read", "read a stored tool result back", Json{{"type", "object"}}}}};
  ScopedToolHandler lookup{"lookup", [](const ToolCallContext&) -> std::expected<Json, std::string> {
                             return Json{{"results", Json::array({Json{{"id", 1}, {"title", "Alpha"}},
                                                                  Json{{"id", 2}, {"title", "Beta \u4e2d"}}})}};
                           }};
};

TEST_F(ToolResultReadTurn, TheModelReadsAStoredResultBack) {
  const std::string stored = tools::artifact_ref_for("r1", 1, "c1");
  answer("", {{"c1", "lookup", {{"q", "b"}}}});
  answer("", {{"c2", "tool_result_read", {{"artifact_ref", stored}, {"json_pointer", "/results/1/title"}}}});
  answer("", {{"c3", "tool_result_read", {{"artifact_ref", stored}, {"source", "raw"}}}});
  answer("Beta it is");
  auto result = run(request_saying("find b"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  // A read-back reaches the model whole, inside its envelope.
  const Json envelope = Json::parse(tool_message(requests[2].body, "c2"));
  EXPECT_EQ(envelope["mode"], "tool_result_v2");
  EXPECT_FALSE(envelope.contains("payload_tier"));
  const Json& output = envelope["raw_payload"];
  EXPECT_EQ(output["artifact_ref"], stored);
  EXPECT_EQ(output["payload"], "Beta \u4e2d");
  EXPECT_EQ(output["source_quality"], "exact_structured");
  EXPECT_EQ(output["total_chars"], 8);
  EXPECT_EQ(output["exact_read_plan"],
            (Json{{"artifact_ref", stored}, {"source", "wire_result"}, {"json_pointer", "/results"}, {"array_limit", 10}}));

  const std::string refused = tool_message(requests[3].body, "c3");
  EXPECT_NE(refused.find("tool_result_read source must be 'wire_result' or 'primary_payload', got 'raw'"),
            std::string::npos)
      << refused;
}

}  // namespace
}  // namespace ostrel::chat
