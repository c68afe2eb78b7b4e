// A chat turn in which a tool downloads a chart into the session: the model's
// next step reads the call as a protocol receipt, and the interface's
// progress item offers the chart as an image attachment.
#include <fstream>

#include <gtest/gtest.h>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using ToolAnswer = std::expected<Json, std::string>;

// Adds a working "chart" tool to the turn fixture. The definition in `offered` and the handler set
// in the constructor must use the same name, as one is what the model may call and the other is
// what runs.
class ToolContextPayloadTurn : public test_support::TurnTest {
 protected:
  // Finds the tool message for one call in a model request. The body is parsed once for the
  // request and the message content a second time, because the content is itself JSON held in a
  // string.
  static Json tool_message(const std::string& body, std::string_view call_id) {
    const Json request = Json::parse(body);
    for (const Json& message : request["messages"])
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return Json::parse(message["content"].get<std::string>());
    // A function that returns a value cannot use the ASSERT macros, so the failure is recorded and
    // an empty object returned.
    ADD_FAILURE() << "no tool message for " << call_id;
    return Json::object();
  }

  ToolRegistration offered{{{"chart", "draw a chart", Json{{"type", "object"}}}}};
  std::string chart_path;
  ToolContextPayloadTurn() {
    tool_handlers->insert_or_assign("chart", [this](const ToolCallContext& context) -> ToolAnswer {
      const auto folder = context.session.session_dir / "downloads";
      std::filesystem::create_directories(folder);
      const auto path = folder / "chart.png";
      // The temporary stream closes at the end of this statement, so the file is complete before
      // its path is resolved. Binary mode keeps the line endings in the PNG signature from being
      // translated.
      std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n";
      // `canonical` needs an existing file, so it must follow the write. The path is kept for the
      // test to compare once the turn has ended.
      chart_path = std::filesystem::canonical(path).string();
      return Json{{"status", "ok"}, {"output_paths", Json::array({chart_path})}, {"rows_plotted", 12}};
    });
  }
};

TEST_F(ToolContextPayloadTurn, TheModelReadsAReceiptAndTheProgressOffersTheChart) {
  // The two scripted answers make two model requests: the first asks for the tool, and the second
  // request, checked below, carries its result.
  answer("", {{"c1", "chart", {{"series", "sales"}}}});
  answer("Here is the chart.");
  auto result = run(request_saying("plot sales"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json receipt = tool_message(requests[1].body, "c1");
  EXPECT_EQ(receipt["mode"], "tool_result_v2");
  EXPECT_EQ(receipt["payload_tier"], "protocol_receipt");
  EXPECT_EQ(receipt["artifact_ref"], tools::artifact_ref_for("r1", 1, "c1"));
  EXPECT_EQ(receipt["result_category"], "workspace_artifact");
  EXPECT_EQ(receipt["status"], "ok");
  EXPECT_EQ(receipt["display_ref"], "@session/downloads/chart.png");
  // The receipt never carries the result itself, only how to read it back.
  EXPECT_FALSE(receipt.contains("raw_payload"));
  EXPECT_FALSE(receipt.contains("artifacts"));

  // The loop keeps the last tool progress event that is no longer running, since the running one
  // comes before there is a result to attach.
  std::optional<infra::OrderedJson> done_tool;
  for (const auto& event : events())
    if (event.name == app::chat_progress_event && event.payload["progress"].value("type", "") == "tool" &&
        event.payload["progress"].value("status", "") != "running")
      done_tool = event.payload["progress"];
  ASSERT_TRUE(done_tool);
  ASSERT_TRUE(done_tool->contains("artifacts")) << done_tool->dump();
  const auto& artifacts = (*done_tool)["artifacts"];
  ASSERT_EQ(artifacts.size(), 1u) << artifacts.dump();
  EXPECT_EQ(artifacts[0]["kind"], "image");
  EXPECT_EQ(artifacts[0]["pathOrUrl"], chart_path);
  // The attachment and the receipt name the same artifact, so interface and model can refer to one
  // stored result.
  EXPECT_EQ(artifacts[0]["artifactRef"], tools::artifact_ref_for("r1", 1, "c1"));
}

}  // namespace
}  // namespace ostrel::chat
