// The Anthropic streamed step end to end against the loopback model service.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/llm_double.hpp"
#include "../streamed_step_fixture.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::anthropic_event;
using test::LlmRoute;

// Builds one frame that opens a content block. The scripts in this test suite send no matching
// stop frame, so the results they expect must come about from the start and the deltas alone.
std::string block_start(int index, Json block) {
  return anthropic_event("content_block_start", {{"index", index}, {"content_block", std::move(block)}});
}
std::string block_delta(int index, Json delta) {
  return anthropic_event("content_block_delta", {{"index", index}, {"delta", std::move(delta)}});
}
// Many scripts send this with no block_start before it, so a text delta for an index not yet
// opened has to open its own text block.
std::string text_delta(int index, std::string_view text) {
  return block_delta(index, {{"type", "text_delta"}, {"text", text}});
}
// The fragment travels as a JSON string value and is escaped again inside the frame. It need not
// parse by itself; the step joins the fragments of one index before it reads them.
std::string input_delta(int index, std::string_view partial_json) {
  return block_delta(index, {{"type", "input_json_delta"}, {"partial_json", partial_json}});
}
// The start frame carries an empty input object, so the arguments of such a call come from the
// input deltas. The fallback test builds its own start block where it needs another input.
std::string tool_start(int index, std::string_view id, std::string_view name) {
  return block_start(index, {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", Json::object()}});
}

class AnthropicStep : public test_support::StreamedStepTest {
 protected:
  // The base address ends in two slashes on purpose: the request path checked further down is
  // still "/v1/messages".
  AnthropicStep() : StreamedStepTest(LlmProvider::Anthropic, "claude-test", "/v1//") {}

  // Runs one step against the response enqueued before it. Draft streaming is off unless asked
  // for, which decides when text reaches the events.
  std::expected<StreamResult, std::string> run(bool draft = false) {
    return run_step(stream_chat_anthropic_compat, draft);
  }
  void enqueue(test::ScriptedResponse response) { double_.enqueue(LlmRoute::anthropic_messages, response); }
  // Holds the bodies of every request the test has sent so far, not just the latest, so the second
  // run of a test is found at index 1 and the size counts attempts over all runs.
  std::vector<Json> bodies() const { return bodies_to(LlmRoute::anthropic_messages); }
};

TEST_F(AnthropicStep, FoldsTextThinkingToolCallsAndUsageWhereverTheBytesAreCut) {
  // Multi-byte characters in text and tool input, so most cuts fall inside one.
  const std::string body = test::joined({
      anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}}),
      block_start(0, {{"type", "thinking"}, {"thinking", ""}}),
      block_delta(0, {{"type", "thinking_delta"}, {"thinking", "pondering \xE2\x9C\x93"}}),
      block_start(1, {{"type", "text"}, {"text", ""}}),
      text_delta(1, "H\xC3\xA9l"),
      text_delta(1, "lo \xF0\x9F\x98\x80"),
      tool_start(2, "toolu_a", "files"),
      input_delta(2, R"({"action":"write","pa)"),
      input_delta(2, R"(th":"a.txt","content":"\u00e9t\u00e9 )"),
      input_delta(2, "caf\xC3\xA9\"}"),
      tool_start(3, "toolu_b", "web_search"),
      input_delta(3, R"({"query":"x"})"),
      anthropic_event("message_delta", {{"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 80}}}}),
      anthropic_event("message_stop"),
  });
  // A cut of 1 delivers every byte by itself, 3 and 7 split characters, field names and line ends
  // at shifting places, and the full size delivers the whole stream in one piece. The result must
  // be the same each time.
  for (std::size_t cut : std::vector<std::size_t>{1, 3, 7, 64, body.size()}) {
    SCOPED_TRACE(cut);
    // The draft text and the tool cards are compared per round, so the events of the round before
    // have to go first.
    clear_events();
    enqueue(test::sse_response(test::cut_every(body, cut)));
    auto result = run(false);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "H\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(result->thinking, "pondering \xE2\x9C\x93");
    // Thinking is kept as text for display; nothing is stored to send back to the model.
    EXPECT_FALSE(result->reasoning_replay);
    ASSERT_EQ(result->tool_calls.size(), 2u);
    EXPECT_EQ(result->tool_calls[0],
              (ToolUseRequest{"toolu_a", "files",
                              Json{{"action", "write"}, {"path", "a.txt"}, {"content", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"}}}));
    EXPECT_EQ(result->tool_calls[1], (ToolUseRequest{"toolu_b", "web_search", Json{{"query", "x"}}}));
    // Four blocks came over the wire, but the thinking block takes no place here, so positions
    // shift by one: wire index 3 is content[2].
    ASSERT_EQ(result->content.size(), 3u) << "thinking reaches the result only as its text";
    EXPECT_EQ(result->content[0], ContentBlock(TextBlock{"H\xC3\xA9llo \xF0\x9F\x98\x80"}));
    EXPECT_EQ(result->content[2], ContentBlock(ToolUseBlock{"toolu_b", "web_search", Json{{"query", "x"}}}));
    EXPECT_EQ(result->finish_reason, "tool_use");
    // The later output count replaces the earlier one: 80, not 1 + 80. The closing frame names no
    // input tokens, and the 12 from the opening frame must survive it.
    EXPECT_EQ(result->usage, (ProviderUsage{.input_tokens = 12, .output_tokens = 80, .usage_observed = true}));
    EXPECT_EQ(result->attempt, 1u);
    EXPECT_FALSE(result->empty_response_diagnostic);

    // Without draft streaming the text so far is shown once, when the first tool call starts.
    EXPECT_EQ(draft_text(), result->text);
    // One call may show up in several events, so a set is used to compare which calls got a card
    // rather than how many events they caused.
    std::set<std::string> cards;
    for (const auto& p : events())
      if (p.contains("toolCallId")) cards.insert(p["toolCallId"].get<std::string>());
    EXPECT_EQ(cards, (std::set<std::string>{"toolu_a", "toolu_b"}));
  }
}

// One history covers the wire form in a single request: a structured tool result, a thinking block
// to be left out, and a volatile progress payload sharing a message with the tool result.
TEST_F(AnthropicStep, SendsOneCacheMarkedRequestAndRecordsIt) {
  tools = {{"files", "reads and writes", Json{{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}}},
           {"web_search", "searches", Json{{"type", "object"}}}};
  messages = {{"user", {TextBlock{"q"}}},
              {"assistant", {ThinkingBlock{"hidden"}, ToolUseBlock{"c", "files", Json{{"path", "a"}}}}},
              {"user", {ToolResultBlock{"c", Json{{"a", 1}}, false}, ContextPayloadBlock{"progress_v1", "p"}}}};
  // The stream holds a single text delta, with no opening or closing message frame, and still
  // makes a successful step.
  enqueue(test::sse_response({text_delta(0, "ok")}));
  auto result = run(true);
  ASSERT_TRUE(result) << result.error();
  // With draft streaming on, the text is shown although no tool call follows it to trigger the
  // display.
  EXPECT_EQ(draft_text(), "ok");

  auto requests = double_.requests_to(LlmRoute::anthropic_messages);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "k");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2025-01-01");
  Json sent = Json::parse(requests[0].body);
  EXPECT_EQ(sent["model"], "claude-test");
  EXPECT_EQ(sent["stream"], true);
  EXPECT_EQ(sent["max_tokens"], service.max_tokens);
  EXPECT_EQ(sent["tool_choice"], (Json{{"type", "auto"}}));
  EXPECT_EQ(sent["system"][0]["text"], "sys");
  ASSERT_EQ(sent["tools"].size(), 2u);
  // A cache mark covers the prompt up to and including the marked block, so a single mark on the
  // last tool covers the whole tool list.
  EXPECT_FALSE(sent["tools"][0].contains("cache_control"));
  EXPECT_EQ(sent["tools"][1]["cache_control"], (Json{{"type", "ephemeral"}}));
  EXPECT_EQ(sent["tools"][0]["input_schema"], tools[0].input_schema) << "tools are sent as defined";
  // Once the thinking is left out, the tool call is the only block of the message, and so the last
  // one, which is where the mark belongs.
  const Json& assistant = sent["messages"][1];
  ASSERT_EQ(assistant["content"].size(), 1u) << "thinking is not sent";
  EXPECT_EQ(assistant["content"][0]["cache_control"], (Json{{"type", "ephemeral"}}))
      << "the progress message is passed over for the cache mark";
  const Json& last = sent["messages"][2]["content"];
  // Structured result content goes out as a string holding its compact JSON. Comparing whole
  // blocks also proves that neither block of this message carries a cache mark.
  EXPECT_EQ(last[0], (Json{{"type", "tool_result"}, {"tool_use_id", "c"}, {"content", R"({"a":1})"}, {"is_error", false}}));
  EXPECT_EQ(last[1], (Json{{"type", "text"}, {"text", "p"}}));

  auto usage_lines = infra::read_file_to_string(logged.home.path() / "session" / std::string(session_usage_events_file));
  ASSERT_TRUE(usage_lines);
  EXPECT_NE(usage_lines->find(R"("type":"payload_sent")"), std::string::npos);
  // One step with one attempt reports its context usage once.
  EXPECT_EQ(context_usage_events, 1);
}

TEST_F(AnthropicStep, SendsTheMessagesAsFittedBesideTheToolSchemas) {
  // At four characters to a token the tool description is about 2000 tokens and the tool result
  // about 2250. Each fits in 3000 by itself, both together do not, so the messages have to shrink
  // beside the schemas.
  service.input_token_budget = 3000;
  tools = {{"big", std::string(8000, 'd'), Json{{"type", "object"}}}};
  messages = {{"user", {TextBlock{"q"}}},
              {"assistant", {ToolUseBlock{"c", "big", Json::object()}}},
              {"user", {ToolResultBlock{"c", std::string(9000, 'r'), false}}},
              {"assistant", {TextBlock{"a"}}},
              {"user", {TextBlock{"next"}}}};
  // The expected body is computed with the same two calls, in the same order, as the request is
  // meant to go through: first the fit of the messages, then the second fit that takes the tool
  // schemas into account.
  PreparedBudgetMessages expected = prepare_messages_for_budget("sys", messages, service.input_token_budget, false,
                                                                service.context_autocompact_pct);
  // Taken before the next call, which changes expected.messages in place; afterwards the first fit
  // could no longer be compared.
  const Json before_schemas = build_anthropic_chat_body("m", 1, "sys", expected.messages, tools)["messages"];
  // The schemas are measured in the form they have on the wire, so a body with no messages is
  // built just to obtain its tools array.
  populate_total_prompt_metrics(expected, build_anthropic_chat_body("m", 1, "sys", {}, tools)["tools"], "sys");
  const Json fitted = build_anthropic_chat_body("m", 1, "sys", expected.messages, tools)["messages"];
  // Without this check the test could pass with schemas too small to matter, and would then prove
  // nothing about the second fit.
  ASSERT_NE(fitted, before_schemas) << "the schemas must leave less room for the messages";
  enqueue(test::sse_response({text_delta(0, "ok")}));
  ASSERT_TRUE(run());

  EXPECT_EQ(bodies().at(0)["messages"], fitted);

  // With the turn's kept forms the same goes out, and what comes back to them is unchanged.
  std::vector<KeptMessageForm> forms;
  keep_forms(forms);
  enqueue(test::sse_response({text_delta(0, "ok")}));
  ASSERT_TRUE(run());
  // The same messages and budget as in the first run, so the same fitted body is expected at the
  // next index.
  EXPECT_EQ(bodies().at(1)["messages"], fitted);
  expect_handed_back_unchanged(forms);
}

TEST_F(AnthropicStep, DebugDumpsHoldTheBodyAndEveryRawPiece) {
  logged.home.set_env("OSTREL_DUMP_RAW_SSE", "1");
  dump_folder = logged.home.path() / "session" / "payload_dumps";
  // The third piece breaks off inside its JSON and has no line end. Coming after the [DONE] marker
  // it does not fail the step, but it must still appear in the dump.
  enqueue(test::sse_response({text_delta(0, "a"), "data: [DONE]\n\n", "data: {\"open\""}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();

  std::vector<Json> index;
  std::ifstream index_file(*dump_folder / "index.jsonl");
  // The index holds one JSON object per line, in the order the dumps were made: the request body
  // first, then the raw stream.
  for (std::string line; std::getline(index_file, line);) index.push_back(Json::parse(line));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0]["endpoint_group"], "anthropic_messages");
  EXPECT_EQ(index[1]["endpoint_group"], "anthropic_messages_raw_sse");

  std::vector<std::string> kinds;
  // Directory order is unspecified, so files are picked by extension and name prefix. The index
  // itself ends in .jsonl and matches neither branch.
  for (const auto& entry : std::filesystem::directory_iterator(*dump_folder)) {
    if (entry.path().extension() == ".json") {
      EXPECT_EQ(Json::parse(std::ifstream(entry.path()))["model"], "claude-test");
    } else if (entry.path().filename().string().starts_with("anthropic_sse-r1")) {
      std::ifstream raw(entry.path());
      // Each received piece gives a "chunk" record and each event read from it a "frame" record.
      // The order within this one file is what the comparison below relies on.
      for (std::string line; std::getline(raw, line);) kinds.push_back(Json::parse(line)["kind"]);
    }
  }
  // The unterminated rest is recorded as it came, then read as the last line.
  EXPECT_EQ(kinds, (std::vector<std::string>{"chunk", "frame", "chunk", "frame", "chunk", "trailing_buffer", "frame"}));
}

TEST(AnthropicChatBody, MarksTheNewestMessageThatIsNotVolatileContextBeforeTheStepsContext) {
  struct Case {
    const char* name;
    std::vector<AnthropicMessage> messages;
    std::optional<std::size_t> marked;  // message index whose last block carries the mark
  };
  const AnthropicMessage question{"user", {TextBlock{"q"}}};
  // Two blocks, so that a mark set on the first block instead of the last would be noticed.
  const AnthropicMessage answer{"assistant", {TextBlock{"a"}, TextBlock{"b"}}};
  // The search goes from the end and passes over volatile context. A newest message with no block
  // to mark, empty or all thinking, gets no mark, and the search does not fall back to an older
  // one. In "context before the newest words" the context stands at 2 and 3 and the new words at
  // 4, yet the mark goes to 1, because what follows the context will not be a stable prefix in the
  // next step.
  std::vector<Case> cases = {
      {"plain", {question, answer}, 1},
      {"transcript passed over", {question, answer, {"user", {ContextPayloadBlock{"transcript_v1", "t"}}}}, 1},
      {"registry is not volatile", {question, {"user", {ContextPayloadBlock{"registry_v1", "r"}}}}, 1},
      {"only volatile", {{"user", {ContextPayloadBlock{"working_set_v1", "w"}}}}, std::nullopt},
      {"newest without blocks", {question, {"assistant", {}}}, std::nullopt},
      {"only thinking", {question, {"assistant", {ThinkingBlock{"x"}}}}, std::nullopt},
      {"no messages", {}, std::nullopt},
      // The step's context stands before the exchange the model answers: the
      // mark goes before it, on what the next step sends again.
      {"context before the newest words",
       {question, answer, {"user", {ContextPayloadBlock{"transcript_v1", "t"}}},
        {"user", {ContextPayloadBlock{"progress_v1", "p"}}}, {"user", {TextBlock{"next"}}}},
       1},
      {"context before the tool exchange",
       {question, {"user", {ContextPayloadBlock{"progress_v1", "p"}}}, {"assistant", {ToolUseBlock{"c", "files", {}}}},
        {"user", {ToolResultBlock{"c", "r", std::nullopt}}}},
       0},
      {"a stable context message before the words",
       {{"user", {ContextPayloadBlock{"registry_v1", "r"}}}, {"user", {ContextPayloadBlock{"transcript_v1", "t"}}},
        question},
       0},
  };
  for (const Case& c : cases) {
    Json body = build_anthropic_chat_body("m", 10, "", c.messages, {});
    int marks = 0;
    // Each mark found must sit at the expected message, on its last block. For a case that expects
    // none, an index never equals nullopt, so any mark fails here, and the count below catches an
    // absent or second one.
    for (std::size_t i = 0; i < body["messages"].size(); ++i)
      for (const Json& block : body["messages"][i]["content"])
        if (block.contains("cache_control")) {
          ++marks;
          EXPECT_EQ(std::optional<std::size_t>(i), c.marked) << c.name;
          EXPECT_EQ(block, body["messages"][i]["content"].back()) << c.name;
        }
    EXPECT_EQ(marks, c.marked ? 1 : 0) << c.name;
    EXPECT_EQ(body["messages"].size(), c.messages.size()) << c.name << ": no message is dropped";
    // An empty tool list is sent as an empty array, and the marking must cope with there being no
    // last tool.
    EXPECT_EQ(body["tools"], Json::array());
  }
  // All trailing slashes are trimmed, however many there are, before the path is added.
  EXPECT_EQ(anthropic_messages_url("http://h/v1///"), "http://h/v1/messages");
}

// An empty answer counts as a successful step that carries a diagnostic, so callers have to look
// at the diagnostic and not just at whether the result is an error.
TEST_F(AnthropicStep, AnswersWithoutTextOrToolCallsCarryTheirDiagnostic) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string reason;
  };
  // The two reasons separate a stream that delivered some payload from one that did not. Thinking
  // and whitespace are payload without a usable answer; a comment line is no payload at all, just
  // like an empty stream.
  std::vector<Case> cases = {
      {"thinking only",
       {block_delta(0, {{"type", "thinking_delta"}, {"thinking", "hmm"}}),
        anthropic_event("message_delta", {{"delta", {{"stop_reason", "end_turn"}}}})},
       "anthropic_stream_empty_result"},
      {"blank text", {text_delta(0, "  \n")}, "anthropic_stream_empty_result"},
      {"nothing at all", {}, "anthropic_stream_empty_without_payload"},
      {"comments only", {": ping\n\n"}, "anthropic_stream_empty_without_payload"},
  };
  for (const Case& c : cases) {
    enqueue(test::sse_response(c.pieces));
    auto result = run();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    ASSERT_TRUE(result->empty_response_diagnostic) << c.name;
    EXPECT_EQ(result->empty_response_diagnostic->status, c.reason) << c.name;
    EXPECT_EQ(result->empty_response_diagnostic->endpoint_group, "anthropic_messages");
    EXPECT_EQ(result->empty_response_diagnostic->attempt, 1u);
  }
  EXPECT_EQ(bodies().size(), cases.size()) << "an empty answer is not replayed";
  EXPECT_NE(logged.log().find("api.empty_response"), std::string::npos);
}

// Streamed input that is no JSON object is never taken for the call's
// arguments: the call is marked malformed (the tool phase refuses it).
TEST_F(AnthropicStep, ToolInputFallsBackToTheStartInputOnlyWhenNoneStreamed) {
  struct Case {
    std::optional<Json> start_input;  // none: the block start has no "input"
    std::vector<std::string> pieces;
    std::optional<Json> input;  // none: a malformed-call record
    std::vector<const char*> logged_lines;
  };
  const char* unparsable = "[stream] Failed to parse tool input JSON (incomplete/malformed)";
  const char* not_object = "[stream] Parsed tool input JSON but empty/invalid";
  const char* forwarded = "[llm] provider=anthropic forwarding malformed tool call id=t name='files' "
                          "reason=invalid_or_truncated_tool_arguments";
  // Broken or non-object input makes a malformed call even where the start block had a usable
  // input. An empty object that was streamed counts as nothing streamed, so the start input "b" is
  // used. A complete streamed object wins over the start input: "c" replaces "b" and nothing is
  // logged.
  std::vector<Case> cases = {
      {Json::object(), {R"({"path":"a")"}, std::nullopt, {unparsable, forwarded}},
      {Json{{"path", "b"}}, {R"({"path":)"}, std::nullopt, {unparsable, forwarded}},
      {Json::object(), {"[1,2]"}, std::nullopt, {not_object, forwarded}},
      {std::nullopt, {}, Json::object(), {"[stream] No input_value available, using empty object"}},
      {Json::object(), {}, Json::object(), {"[stream] input_value is empty/invalid, using empty object"}},
      {Json{{"path", "b"}}, {"{}"}, Json{{"path", "b"}}, {not_object, "[stream] Using input_value from initial block instead"}},
      {Json{{"path", "b"}}, {R"({"path":"c"})"}, Json{{"path", "c"}}, {}},
  };
  for (const Case& c : cases) {
    Json block{{"type", "tool_use"}, {"id", "t"}, {"name", "files"}};
    if (c.start_input) block["input"] = *c.start_input;
    std::vector<std::string> frames = {block_start(0, block)};
    // Collects the fragments as sent, since a malformed call must carry exactly this text as its
    // preview.
    std::string raw;
    for (const std::string& piece : c.pieces) {
      frames.push_back(input_delta(0, piece));
      raw += piece;
    }
    // The message ends as a server ends it: a stream cut short cuts its last call too.
    frames.push_back(anthropic_event("message_delta", {{"delta", {{"stop_reason", "tool_use"}}}}));
    frames.push_back(anthropic_event("message_stop"));
    enqueue(test::sse_response(frames));
    // Every case reads the log from its own start. Lines left by an earlier case would satisfy the
    // searches below and break the last case, which expects no such line.
    infra::reset_log_state_for_tests();
    std::filesystem::remove(logged.home.user_data_root() / "app.log");
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->tool_calls.size(), 1u);
    const Json& input = result->tool_calls[0].input;
    if (c.input) {
      EXPECT_EQ(input, *c.input) << raw;
    } else {
      // The default is false, so an input that lacks the marker fails here instead of throwing.
      EXPECT_EQ(input.value("__malformed_tool_call", false), true) << input.dump();
      EXPECT_EQ(input.value("__reason", ""), "invalid_or_truncated_tool_arguments");
      EXPECT_EQ(input.value("raw_arguments_preview", ""), raw);
      EXPECT_EQ(input.value("__provider", ""), "anthropic");
    }
    const std::string log = logged.log();
    for (const char* line : c.logged_lines) EXPECT_NE(log.find(line), std::string::npos) << line;
    // No listed lines means the input was taken without any complaint from the stream reader, so
    // its log prefix must not occur at all.
    if (c.logged_lines.empty()) {
      EXPECT_EQ(log.find("[stream] "), std::string::npos) << log;
    }
  }
}

TEST_F(AnthropicStep, RefusedRequestsAndFailingFramesFailTheStepWithTheirText) {
  struct Case {
    test::ScriptedResponse response;
    std::string error;
  };
  // A plain body is quoted as it is, a JSON body gives its error text, and an HTML page gives its
  // title with entities decoded, so "&amp;" reads "&". An error frame fails the step even after
  // text has arrived. The index in the last case is the largest unsigned 64-bit value; it is
  // written out by hand because the helpers take an int.
  std::vector<Case> cases = {
      {test::error_response(400, "bad"), "Anthropic API error 400 Bad Request: bad"},
      {test::error_response(429, R"({"error":"slow down"})"), R"(Anthropic API error 429 Too Many Requests: slow down)"},
      {test::error_response(502, "<!doctype html><title>Gateway &amp; proxy down</title><p>Try later</p>", "text/html"),
       "Anthropic API error 502 Bad Gateway: Gateway & proxy down"},
      {test::sse_response({text_delta(0, "partial"), anthropic_event("error", {{"error", {{"message", "Overloaded"}}}})}),
       "Overloaded"},
      {test::sse_response({anthropic_event("error")}), "Unknown error"},
      {test::sse_response({text_delta(5000, "far")}), "Anthropic stream block index 5000 is out of range"},
      {test::sse_response({"event: content_block_delta\ndata: {\"index\":18446744073709551615,\"delta\":{}}\n\n"}),
       "Anthropic stream block index 18446744073709551615 is out of range"},
  };
  for (const Case& c : cases) {
    enqueue(c.response);
    auto result = run();
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(bodies().size(), cases.size()) << "no status or frame leads to a second attempt";

  // The data ends after one brace, so the parser's own message comes back. Its wording is not
  // pinned down, only that there is one.
  enqueue(test::sse_response({"event: content_block_start\ndata: {\n\n"}));
  auto not_json = run();
  ASSERT_FALSE(not_json);
  EXPECT_FALSE(not_json.error().empty());
  // The byte C3 announces a two-byte character, but a quote follows it, so the data can never
  // become valid UTF-8.
  enqueue(test::sse_response({"data: \"\xC3\"\n\n"}));
  auto not_utf8 = run();
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().starts_with("Stream contains invalid UTF-8 data")) << not_utf8.error();
}

TEST_F(AnthropicStep, AFinalFrameWithoutItsBlankLineOrLineEndIsStillRead) {
  // An event normally ends with a blank line. The first round leaves out that blank line, the
  // second leaves out the line end as well, and in both the "b" must still be added to the text.
  for (std::string_view end : {"\n", ""}) {
    enqueue(test::sse_response({text_delta(0, "a"), "event: content_block_delta\ndata: "
                                                    R"({"index":0,"delta":{"type":"text_delta","text":"b"}})" +
                                                        std::string(end)}));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "ab") << "ending with '" << end << "'";
  }
}

TEST_F(AnthropicStep, StallsAndBrokenStreamsFailWithoutReplayAndAreLogged) {
  test::ScriptedResponse silent = test::sse_response({text_delta(0, "late")});
  // Stalling after zero pieces means no payload ever arrives, which falls under the first-payload
  // limit and its longer error text.
  silent.stall_after_pieces = 0;
  enqueue(silent);
  auto before = run();
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().starts_with("Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The "
                                         "model service sent no response within 90 seconds"))
      << before.error();
  EXPECT_NE(logged.log().find(R"("status":"first_payload_timeout")"), std::string::npos) << logged.log();
  EXPECT_NE(logged.log().find("no_first_stream_payload"), std::string::npos);

  test::ScriptedResponse stalls_later = test::sse_response({text_delta(0, "early"), text_delta(0, "late")});
  // Here one piece arrives before the stall, so the limit between chunks applies, with a different
  // length, message and logged status.
  stalls_later.stall_after_pieces = 1;
  enqueue(stalls_later);
  auto after = run();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "Stream timeout - no data received for 1200 seconds");
  EXPECT_NE(logged.log().find(R"("status":"chunk_timeout_or_stream_error")"), std::string::npos);

  test::ScriptedResponse reset = test::sse_response({text_delta(0, "cut")});
  reset.reset_after_pieces = true;
  enqueue(reset);
  auto broken = run();
  ASSERT_FALSE(broken);
  // Only the beginning is compared, as the text after it comes from the transport and may vary.
  EXPECT_TRUE(broken.error().starts_with("Stream error: error decoding response body")) << broken.error();

  EXPECT_EQ(bodies().size(), 3u) << "no replay";
  // Two of the scripted responses are still stalled at this point and are let go before the test
  // ends.
  double_.release_stalls();
}

// The reader is shared by the three wire formats: a keep-alive of comment lines
// alone lets the follow-up time-out run out, ping events do not.
TEST_F(AnthropicStep, CommentLinesDoNotExtendTheChunkTimeOut) {
  logged.home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "60");  // 120 ms at this scale
  struct Case {
    std::string keep_alive;
    bool times_out;
  };
  for (const Case& c : {Case{": ping\n\n", true}, Case{":\r\n", true},
                        Case{anthropic_event("ping"), false}}) {
    // Real text comes first, so the wait that follows is measured by the follow-up limit and not
    // by the one for the first payload.
    std::vector<std::string> pieces = {text_delta(0, "early")};
    for (int i = 0; i < 25; ++i) pieces.push_back(c.keep_alive);  // 25 x 20 ms, well past 120 ms
    pieces.push_back(text_delta(0, " late"));
    test::ScriptedResponse response = test::sse_response(pieces);
    // Each gap is 20 ms, well within the limit. The ping case therefore succeeds although the
    // whole stream takes longer than 120 ms, because each ping event starts the wait anew.
    response.delay = std::chrono::milliseconds(20);
    enqueue(response);
    auto result = run();
    if (c.times_out) {
      ASSERT_FALSE(result) << c.keep_alive;
      // The message names the configured seconds, not the shorter time the test really waited.
      EXPECT_EQ(result.error(), "Stream timeout - no data received for 60 seconds");
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->text, "early late");
    }
  }
}

TEST_F(AnthropicStep, HeartbeatsDoNotExtendTheChunkTimeOut) {
  logged.home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "60");  // 120 ms at this scale
  // The arguments are left unfinished and the stream then falls silent, which keeps the call open
  // while the step sends its own heartbeat events. The limit must count from the last data
  // received, not from the last event sent.
  test::ScriptedResponse response = test::sse_response(
      {tool_start(0, "w", "files"), input_delta(0, R"({"action":"write","path":"a","content":"abc)")});
  response.stall_after_pieces = 2;
  enqueue(response);
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stream timeout - no data received for 60 seconds");
  int heartbeats = 0;
  for (const auto& p : events())
    if (p.contains("args") && p["args"].value("heartbeat", false)) ++heartbeats;
  // How many heartbeats fit into the wait depends on timing, so only the presence of one is
  // required.
  EXPECT_GE(heartbeats, 1);
  double_.release_stalls();
}

TEST_F(AnthropicStep, StoppingEndsTheStepWhereverItWaits) {
  // No response is enqueued for this first run, since a step that is already stopped must end
  // before it contacts the service.
  stop.request_stop();
  auto before_send = run();
  ASSERT_FALSE(before_send);
  EXPECT_EQ(before_send.error(), "E_REQUEST_CANCELLED");
  EXPECT_TRUE(bodies().empty()) << "nothing is sent once stopped";

  // A stop source cannot be taken back once stop was requested, so the second half needs a new
  // one, in place before the step starts.
  stop = std::stop_source();
  test::ScriptedResponse response = test::sse_response({text_delta(0, "partial")});
  response.stall_after_pieces = 1;
  enqueue(response);
  // Waits for the first event, which shows the step is reading the stream, and then stops it. The
  // wait is bounded at 500 x 5 ms, so even a step that shows nothing is stopped in the end and the
  // test cannot hang on it.
  std::jthread stopper([this] {
    for (int i = 0; i < 500 && events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  // Draft streaming is on so that the partial text becomes an event; the stopper thread waits for
  // exactly that.
  auto mid_stream = run(true);
  ASSERT_FALSE(mid_stream);
  EXPECT_EQ(mid_stream.error(), "E_REQUEST_CANCELLED");
  double_.release_stalls();
}

}  // namespace
}  // namespace ostrel::llm
