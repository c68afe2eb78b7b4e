// Calls the built-in tools refuse, through a chat turn against the model
// double: arguments that did not parse, in each wire format, run no handler
// and come back with the retry hint; a key the model sent as null still
// counts for the tools' key checks although the turn strips null members.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <filesystem>
#include <string>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "runtime/session_access.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;

class ToolCallRefusalsTurn : public test_support::TurnTest {
 protected:
  ToolCallRefusalsTurn() {
    // The built-in tools, each handler counting its runs.
    const ToolHandlers builtins = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
    for (const auto& definition : builtins.definitions()) {
      const ToolHandler real = *builtins.find(definition.name);
      tool_handlers->add(definition, [this, real, name = definition.name](const ToolCallContext& context) {
        ++runs[name];
        return real(context);
      });
    }
  }

  // The content the model was sent back for `call_id`, as text, whatever the format.
  std::string result_sent(LlmProvider provider, const test::RecordedRequest& request, const std::string& call_id) {
    const Json body = Json::parse(request.body);
    switch (provider) {
      case LlmProvider::OpenAi:
        for (const Json& message : body["messages"])
          if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
            return message["content"].get<std::string>();
        break;
      case LlmProvider::Anthropic:
        for (const Json& message : body["messages"])
          if (message["content"].is_array())
            for (const Json& block : message["content"])
              if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == call_id)
                return block["content"].is_string() ? block["content"].get<std::string>() : block["content"].dump();
        break;
      case LlmProvider::Gemini:
        // Gemini calls carry no id of their own: the only function response of the request.
        for (const Json& content : body["contents"])
          for (const Json& part : content["parts"])
            if (part.contains("functionResponse")) return part["functionResponse"]["response"].dump();
        break;
    }
    ADD_FAILURE() << "no result for " << call_id << " in " << request.body.substr(0, 2000);
    return {};
  }

  std::map<std::string, int> runs;
};

TEST_F(ToolCallRefusalsTurn, ArgumentsThatDoNotParseAreRefusedBeforeAnyHandlerInEveryWireFormat) {
  struct Case {
    std::string tool;
    std::string broken;  // arguments cut off mid-object
    std::string hint;    // a piece of the hint the model must get
  };
  const std::vector<Case> cases = {
      {"user", R"({"mode": "set", "name": "Bo)", "Retry with valid JSON arguments for this tool call."},
      {"files", R"({"action": "write", "path": "notes/a.md", "content": "x)", "begin_write"},
      {"python", R"({"action": "run", "script_ref": )", "Retry with valid JSON arguments for this tool call."},
  };
  int turn = 0;
  for (LlmProvider provider : {LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini}) {
    use_provider(provider);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(llm::provider_text(provider)) + " " + c.tool);
      const std::string id = "call_" + std::to_string(++turn);
      // Gemini sends arguments as a JSON value: a text that holds no object is what does not parse there.
      answer("", {{.id = id, .name = c.tool, .input = Json(c.broken), .raw_arguments = c.broken}});
      answer("Noted.");
      app::ChatRequest request = request_saying("go on");
      request.session_id = "s" + std::to_string(turn);
      const std::size_t before = model_requests().size();
      auto outcome = run(request, "r" + std::to_string(turn));
      ASSERT_TRUE(outcome) << outcome.error();

      EXPECT_EQ(runs[c.tool], 0) << "the handler never ran";
      const auto requests = model_requests();
      ASSERT_EQ(requests.size(), before + 2);
      const std::string sent = result_sent(provider, requests.back(), provider == LlmProvider::Gemini ? "" : id);
      EXPECT_NE(sent.find("Tool call rejected - malformed arguments"), std::string::npos) << sent;
      EXPECT_NE(sent.find(c.hint), std::string::npos) << sent;
      EXPECT_EQ(sent.find("\"status\":\"ok\""), std::string::npos) << sent;
    }
  }
}

// A step the server stopped at its output limit was writing its last call
// when the limit fell: that call is refused, never run, even when its
// arguments could be closed (a files write cut after its content) or never
// began. The same cut write from a step that ended itself is closed and runs.
// Gemini sends each call whole, so it has no call cut in half.
TEST_F(ToolCallRefusalsTurn, TheCallAStepWasWritingWhenItsOutputLimitFellIsNeverRun) {
  const std::string cut_write =
      R"({"action": "write", "path_ref": "@session/notes/cut.md", "path": "notes/cut.md", "content": "half of it")";
  const auto openai = [&](std::string_view finish) {
    return std::vector<std::string>{test::openai_tool_call_frame(0, "call_w", "files", cut_write),
                                    test::openai_finish_frame(finish), test::sse_done()};
  };
  const auto anthropic_begun_call = std::vector<std::string>{
      test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 5}}}}}}),
      test::anthropic_event("content_block_start",
                            {{"index", 0},
                             {"content_block", {{"type", "tool_use"}, {"id", "call_w"}, {"name", "files"},
                                                {"input", Json::object()}}}}),
      test::anthropic_event("content_block_stop", {{"index", 0}}),
      test::anthropic_event("message_delta", {{"delta", {{"stop_reason", "max_tokens"}}}, {"usage", {{"output_tokens", 9}}}}),
      test::anthropic_event("message_stop")};
  struct Case {
    const char* name;
    LlmProvider provider;
    std::vector<std::string> frames;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"openai_write_cut_at_length", LlmProvider::OpenAi, openai("length"), false},
      {"anthropic_call_begun_at_max_tokens", LlmProvider::Anthropic, anthropic_begun_call, false},
      {"openai_write_cut_by_its_own_end", LlmProvider::OpenAi, openai("tool_calls"), true},
  };
  int turn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_provider(c.provider);
    runs.clear();
    llm_double.enqueue(test_support::stream_route(c.provider), test::sse_response(c.frames));
    answer("Noted.");
    app::ChatRequest request = request_saying("write the notes");
    const std::string session = "cut" + std::to_string(++turn);
    request.session_id = session;
    const auto outcome = run(request, "r-cut" + std::to_string(turn));
    ASSERT_TRUE(outcome) << outcome.error();

    const auto session_dir = runtime::get_session_state(*manager.sessions, session).value().session_dir;
    EXPECT_EQ(runs["files"], c.runs ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(session_dir / "notes" / "cut.md"), c.runs);
    const std::string sent = result_sent(c.provider, model_requests().back(), "call_w");
    EXPECT_EQ(sent.find("Tool call rejected - malformed arguments") != std::string::npos, !c.runs) << sent;
  }
}

TEST_F(ToolCallRefusalsTurn, AKeySentAsNullStillCountsForTheToolsKeyChecks) {
  struct Case {
    std::string tool;
    Json input;
    std::string refusal;  // a piece of the error the model must get
  };
  const std::vector<Case> cases = {
      {"web_fetch", {{"url", "http://127.0.0.1:9/page"}, {"save_to", nullptr}},
       "PATH_HANDLE_REQUIRED: web_fetch uses 'save_to_ref' with a session-scoped handle path; legacy 'save_to' is "
       "unsupported"},
      {"python", {{"action", "run"}, {"script", nullptr}, {"script_ref", "@session/a.py"}},
       "PATH_HANDLE_REQUIRED: python.run requires 'script_ref'/'cwd_ref'; legacy 'script'/'cwd' are unsupported"},
      {"mcp",
       {{"action", "install"}, {"name", "srv"}, {"transport", "stdio"}, {"launcher", "command"}, {"command", "node"},
        {"runtime_binding", nullptr}},
       "MCP_CHAT_MANAGED_PYTHON_UNSUPPORTED"},
      // A chunk of a transactional write, whose id must be a text: never a one-shot append.
      {"files", {{"action", "append"}, {"path_ref", "@session/notes.md"}, {"content", "x"}, {"write_id", nullptr}},
       "Invalid files transactional append arguments: invalid type: null, expected a string"},
  };
  int turn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string id = "call_" + std::to_string(++turn);
    answer("", {{.id = id, .name = c.tool, .input = c.input}});
    answer("Noted.");
    // A session per call: a later message of one session first asks the model about the task.
    app::ChatRequest request = request_saying("go on");
    request.session_id = c.tool;
    const auto outcome = run(request, "r" + std::to_string(turn));
    ASSERT_TRUE(outcome) << outcome.error();

    EXPECT_EQ(runs[c.tool], 1);
    const std::string sent = result_sent(LlmProvider::OpenAi, model_requests().back(), id);
    EXPECT_NE(sent.find(c.refusal), std::string::npos) << sent;
    EXPECT_EQ(sent.find("\"status\":\"ok\""), std::string::npos) << sent;
  }
  const auto session_dir = runtime::get_session_state(*manager.sessions, "files").value().session_dir;
  EXPECT_FALSE(std::filesystem::exists(session_dir / "notes.md")) << "nothing was appended";
}

}  // namespace
}  // namespace ostrel::chat
