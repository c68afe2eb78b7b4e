// How a chat turn reads what a stdio MCP server answers as text: a printed
// Python dictionary and a JSON5 object become structured payloads, plain
// lines are joined, and a text beside a resource link keeps both. The stored
// artifact (its primary payload and manifest) and the tool result the model
// receives next show each reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The parsed content of each tool message of a request, by tool call id.
std::map<std::string, Json> received_tool_results(const std::string& body) {
  // A repeated tool call id keeps only its last message. Content that is not JSON makes the parse
  // throw and fails the test, so this suits turns whose tool messages are all JSON text.
  std::map<std::string, Json> results;
  // Held in a named variable because the loop below iterates a reference into it; a temporary
  // parsed inside the range expression could be destroyed before the first pass.
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool")
      results[message["tool_call_id"].get<std::string>()] = Json::parse(message["content"].get<std::string>());
  return results;
}

class McpResultReadingTurn : public test_support::TurnTest {
 protected:
  McpResultReadingTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  // Returns the aliases by the server's own tool names, or an empty map when creation or
  // installation fails. The EXPECT checks do not leave the function, since ASSERT needs a void
  // return, so each result is tested again before it is dereferenced. node_program() is
  // dereferenced unchecked, so the caller runs OSTREL_REQUIRE_NODE first.
  std::map<std::string, std::string> install_shapes_double() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
    std::map<std::string, std::string> aliases;
    auto servers = mcp::McpServerManager::create();
    EXPECT_TRUE(servers) << servers.error();
    if (!servers) return aliases;
    auto installed = servers->install_server_with_app(
        {.name = "shapes",
         .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                           .command = test::node_program()->string(),
                                           .args = {test::mcp_double_script().string(), "payload-shapes"}}},
        {}, {});
    EXPECT_TRUE(installed) << installed.error();
    if (installed)
      for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
    return aliases;
  }

  // Valid only once the turn has created session "s1". The four calls come from one model answer,
  // so they share "r1" and 1 and differ by call id alone.
  fs::path artifact_folder(std::string_view call_id) {
    return runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "tool_results" /
           tools::artifact_ref_for("r1", 1, call_id);
  }
};

TEST_F(McpResultReadingTurn, TextPayloadsAreReadStoredAndPreviewedForTheModel) {
  OSTREL_REQUIRE_NODE();
  auto aliases = install_shapes_double();
  // Stops here after a failed install; otherwise aliases[...] below would insert an empty alias
  // for a missing name.
  ASSERT_EQ(aliases.size(), 4u);

  // All four calls go out in one answer, so the second model request carries all four results.
  answer("", {{"py", aliases["python_dict"], Json::object(), "{}"},
              {"j5", aliases["json5_object"], Json::object(), "{}"},
              {"lines", aliases["two_lines"], Json::object(), "{}"},
              {"link", aliases["text_and_link"], Json::object(), "{}"}});
  answer("Read them all.");
  auto result = run(request_saying("read the four shapes"));
  ASSERT_TRUE(result) << result.error();

  // One row per call: kind, payload, source_chars and parse_failure are compared with the stored
  // artifact, preview with what the model receives.
  struct Expected {
    std::string call;
    std::string kind;
    Json payload;
    std::uint64_t source_chars;
    std::optional<std::string> parse_failure;
    Json preview;
  };
  // JSON true and null stand where a printed Python dictionary has True and None.
  const Json py_payload = Json::parse(R"({"status": "ok", "total": 2, "results": [
      {"name": "aspirin", "approved": true}, {"name": "ibuprofen", "approved": null}]})");
  const Json j5_payload = Json::parse(R"({"tools": [{"name": "lookup", "description": "Finds compounds"}, "search"],
                                          "has_more": true, "next_offset": 16})");
  // The first line would parse as JSON by itself, yet beside a link it stays text.
  const std::string joined_link = "{\"rows\": 2}\n[resource link] report.csv <file:///data/report.csv> (text/csv)";
  // The character counts leave out the joining newline: "lines" is 10 + 11 = 21 and "link" is 11 +
  // 63 = 74. In the "j5" preview the bare string "search" stays in candidate_tools but adds no
  // entry to candidate_tool_names.
  const std::vector<Expected> expected = {
      {"py", "structured", py_payload, 121, std::nullopt,
       Json::parse(R"({"matched_total": 2, "results": [{"approved": true, "name": "aspirin"},
                       {"approved": null, "name": "ibuprofen"}], "status": "ok", "total": 2})")},
      {"j5", "structured", j5_payload, 117, std::nullopt,
       Json::parse(R"({"candidate_tool_names": ["lookup"], "has_more": true, "next_offset": 16,
                       "candidate_tools": [{"description": "Finds compounds", "name": "lookup"}, "search"]})")},
      {"lines", "text", Json("first line\nsecond line"), 21, "non_container_text", Json("first line\nsecond line")},
      {"link", "text", Json(joined_link), 74, "mixed_content", Json(joined_link)},
  };
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  auto received = received_tool_results(requests[1].body);
  for (const auto& e : expected) {
    const fs::path folder = artifact_folder(e.call);
    const Json manifest = Json::parse(test::read_text(folder / "manifest.json"));
    EXPECT_EQ(manifest["primary_payload_kind"], e.kind) << e.call;
    EXPECT_EQ(manifest["primary_payload_source_chars"], e.source_chars) << e.call;
    // The key is absent when the text was read as a structure, which must compare equal to
    // nullopt.
    EXPECT_EQ(manifest.contains("primary_payload_parse_failure") ? std::optional<std::string>(manifest["primary_payload_parse_failure"])
                                                                 : std::nullopt,
              e.parse_failure)
        << e.call;
    // A text payload is stored as a JSON string, so this parse works for both kinds.
    EXPECT_EQ(Json::parse(test::read_text(folder / "primary_payload.json")), e.payload) << e.call;
    // The model reads each result with its semantic preview.
    ASSERT_TRUE(received.contains(e.call)) << requests[1].body;
    EXPECT_EQ(received[e.call]["result_summary"]["semantic_preview"], e.preview) << received[e.call].dump();
  }
}

}  // namespace
}  // namespace ostrel::chat
