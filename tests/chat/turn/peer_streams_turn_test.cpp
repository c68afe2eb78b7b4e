// Streams as real model services and local servers send them, byte for byte,
// served by the loopback double as the chat model and checked through a chat
// turn: the answer the user gets (or the error the turn ends with), the tool
// calls that ran, and what the next request carries back. One table per wire
// format.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "runtime/session_folders.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;
using test::ScriptedResponse;
using test_support::ScriptedCall;

// Plays scripted provider streams through whole chat turns and compares what the user, the tools
// and the next model request see. Each test fills a table of StreamCase rows for one provider, and
// run_cases plays them in order on one fixture. The fixture's records grow from row to row, so
// run_cases notes their sizes before a turn and looks only at what was added. A clock tool that
// counts its runs tells a call that was carried out from one that was rejected. The free functions
// build answers or hold checks that rows share.
struct StreamCase {
  // The rows use designated initialisers, so they must name the fields in the order declared here,
  // and a field left out takes its default.
  std::string name;
  std::vector<ScriptedResponse> answers;  // the turn's model answers, in order
  std::string outcome;                    // the done event's content, or the turn's error
  // Chooses what outcome is compared with: the turn's error when true, the done event's content
  // when false.
  bool fails = false;
  int clock_runs = 0;  // how often the tool without parameters ran
  // Checks the model requests of the case (the first is the turn's first step).
  std::function<void(const std::vector<Json>& bodies)> check_requests = nullptr;
  // Checks the events the case's turn sent, in order.
  std::function<void(const std::vector<test_support::RecordedEvent>& events)> check_events = nullptr;
  // The provider's token counts the session recorded (input, output).
  std::optional<std::pair<int, int>> recorded_tokens = std::nullopt;
};

// The same frames with every line end replaced: "\r" alone, or each frame's
// line ends taking CR LF, LF and CR in turn.
std::vector<std::string> with_line_ends(const std::vector<std::string>& frames, bool mixed) {
  // Only real line feed characters change. A line feed inside a JSON text is written as a
  // backslash and an n, so the payload stays the same. With mixed set, frame 0 ends its lines with
  // CR LF, frame 1 with LF, frame 2 with CR and frame 3 with CR LF again, so the blank line that
  // closes frame 2 becomes CR CR.
  std::vector<std::string> out;
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::string frame;
    for (char c : frames[i]) {
      if (c == '\n') frame += mixed ? ends[i % 3] : "\r";
      else frame += c;
    }
    out.push_back(std::move(frame));
  }
  return out;
}

ScriptedResponse stream_of(std::vector<std::string> frames) { return test::sse_response(std::move(frames)); }

// One fixture serves the whole table, so the model double, the recorded events and the run counter
// carry over from one row to the next.
class PeerStreamsTurn : public test_support::TurnTest {
 protected:
  // For each row it queues the answers, runs one turn in a session of its own and then checks the
  // outcome, the tool runs and whatever optional checks the row brings. Most checks are EXPECTs,
  // so a failing row does not hide the rows after it.
  void run_cases(LlmProvider provider, const std::vector<StreamCase>& cases) {
    use_provider(provider);
    int case_number = 0;
    for (const StreamCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Ids count from r1 in table order, and some expected errors contain them: the reference
      // r9-1 belongs to the ninth row. Adding, removing or moving a row above such a one means
      // changing its expected text.
      const std::string request_id = "r" + std::to_string(++case_number);
      // These four marks are taken before the turn starts; the differences from them are what this
      // row did.
      const std::size_t requests_before = model_requests().size();
      const std::size_t done_before = done_events().size();
      const std::size_t events_before = events().size();
      const int runs_before = clock_runs->load();
      // All answers are queued before the turn starts. A row whose model calls a tool needs two of
      // them, the call and the closing text, because the tool's result goes back in a second
      // request.
      for (const ScriptedResponse& answer : c.answers) llm_double.enqueue(test_support::stream_route(provider), answer);

      app::ChatRequest request = request_saying("what time is it?");
      // A fresh session for each row keeps an earlier row's messages out of this row's requests
      // and its token counts out of this row's summary.
      request.session_id = "peer-" + std::to_string(case_number);
      auto result = run(request, request_id);

      // Each case reports its own faults and the table goes on.
      const auto done = done_events();
      if (c.fails) {
        EXPECT_FALSE(result) << "answered: " << (done.size() > done_before ? done.back().dump() : "");
        // EXPECT_FALSE does not stop the row, and error() may only be read when the result holds
        // no value.
        if (!result) {
          EXPECT_EQ(result.error(), c.outcome);
        }
        EXPECT_EQ(done.size(), done_before) << "a failed turn sends no done event";
      } else {
        EXPECT_TRUE(result) << result.error();
        EXPECT_EQ(done.size(), done_before + 1);
        // Without this guard back() could give an earlier row's event, or read from an empty list.
        if (done.size() == done_before + 1) {
          EXPECT_EQ(done.back()["request_id"], request_id);
          EXPECT_EQ(done.back()["content"], c.outcome);
        }
      }
      // The counter is never reset, so the difference is compared. A row that leaves clock_runs at
      // 0 thereby also checks that the tool did not run.
      EXPECT_EQ(clock_runs->load() - runs_before, c.clock_runs);
      const auto requests = model_requests();
      std::vector<Json> bodies;
      // Starts at the first request made after the mark, so bodies[0] is this turn's first step
      // and bodies[1] the step after its tool calls.
      for (std::size_t i = requests_before; i < requests.size(); ++i) bodies.push_back(Json::parse(requests[i].body));
      if (c.check_requests) c.check_requests(bodies);
      if (c.check_events) {
        const auto sent = events();
        // Hands over only the events sent since the mark, so a card from an earlier row cannot
        // satisfy or break this row's check.
        c.check_events({sent.begin() + static_cast<std::ptrdiff_t>(events_before), sent.end()});
      }
      if (c.recorded_tokens) {
        auto folder = runtime::select_canonical_session_folder(*request.session_id);
        // The lookup can fail or find no folder, so both layers are tested before the double
        // dereference takes the path. Without a folder there is no summary to read, hence the
        // ASSERT.
        ASSERT_TRUE(folder && *folder);
        const Json summary = Json::parse(test::read_text(**folder / llm::session_usage_summary_file));
        EXPECT_EQ(summary["provider_tokens"]["input"], c.recorded_tokens->first) << summary.dump();
        EXPECT_EQ(summary["provider_tokens"]["output"], c.recorded_tokens->second) << summary.dump();
      }
    }
  }

  // A tool that takes no parameters, as many real ones do.
  std::shared_ptr<std::atomic<int>> clock_runs = std::make_shared<std::atomic<int>>(0);
  // The schema has an empty properties object and requires nothing, so a call with no arguments at
  // all is a valid one.
  ToolRegistration offered{{{"clock", "The time now", Json{{"type", "object"}, {"properties", Json::object()}}}}};
  PeerStreamsTurn() {
    // The handler holds its own share of the counter, so the count stays valid for as long as the
    // handler exists. insert_or_assign replaces a clock handler that is already there. The context
    // is ignored, since only the fact of the run matters.
    tool_handlers->insert_or_assign("clock", [runs = clock_runs](const ToolCallContext&) -> std::expected<Json, std::string> {
      ++*runs;
      return Json{{"time", "12:00"}};
    });
  }
};

// Calls of `clock` with arguments `{}` and with nothing at all, then an answer.
std::vector<ScriptedResponse> clock_calls_then(LlmProvider provider, const std::vector<std::string>& raw_arguments) {
  // Each entry of raw_arguments becomes one call in the same model step, with the ids call_1,
  // call_2 and so on. The raw text is passed beside an empty parsed object, which lets a row send
  // text that is not JSON. For "{}" and "" the first answer holds two calls and the second the
  // closing text.
  std::vector<ScriptedCall> calls;
  for (std::size_t i = 0; i < raw_arguments.size(); ++i)
    calls.push_back({"call_" + std::to_string(i + 1), "clock", Json::object(), raw_arguments[i]});
  return {stream_of(test_support::step_frames(provider, "", calls)),
          stream_of(test_support::step_frames(provider, "It is noon.", {}))};
}

// The first message of the role in a request's list ("messages" or Gemini's "contents").
Json first_message_of(const Json& list, std::string_view role) {
  // value() supplies an empty role for a message without one, so such a message is passed over.
  for (const Json& message : list)
    if (message.value("role", "") == role) return message;
  // ADD_FAILURE marks the test as failed without returning, which a function with a result needs;
  // the empty object is only there to be returned.
  ADD_FAILURE() << "no " << role << " message in " << list.dump();
  return Json::object();
}

// The next request hands the model the rejection of the malformed call, with its reason and hint.
void expect_malformed_call_rejected(const std::vector<Json>& bodies) {
  // Two requests mean that the model was asked, got the rejection and answered. The ASSERT also
  // protects bodies[1] below.
  ASSERT_EQ(bodies.size(), 2u);
  // Searches the whole body as text, so one check serves all three wire formats, wherever each of
  // them puts a tool result.
  const std::string next = bodies[1].dump();
  for (const char* words : {"Tool call rejected - malformed arguments", "invalid_or_truncated_tool_arguments",
                            "Retry with valid JSON arguments for this tool call."})
    EXPECT_NE(next.find(words), std::string::npos) << words << " in " << next;
}

// The card of a malformed call ends failed with the rejection; no card says the tool ran.
void expect_card_failed_with_rejection(const std::vector<test_support::RecordedEvent>& events) {
  std::vector<std::string> statuses;
  infra::OrderedJson last;
  for (const auto& event : events) {
    // Keeps only progress events about tools; other events of the turn say nothing about the card.
    if (event.name != app::chat_progress_event || !event.payload.contains("progress")) continue;
    const auto& progress = event.payload["progress"];
    if (progress.value("type", "") != "tool") continue;
    statuses.push_back(progress.value("status", ""));
    last = progress;
  }
  // back() needs at least one status, and a turn that showed no card at all must fail here too.
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "failed") << last.dump();
  EXPECT_EQ(last["result"].value("error", ""), "Tool call rejected - malformed arguments") << last.dump();
  // A right ending is not enough: a status other than these two earlier on, such as one for a
  // finished run, would tell the user that the tool had done its work.
  for (const std::string& status : statuses) EXPECT_TRUE(status == "executing" || status == "failed") << status;
}

std::string text_of_openai_tool_message(const Json& body, std::string_view id) {
  // Matches both the role and the call id, since the assistant message holds the same id among its
  // tool calls. With no match the empty text makes the caller's search for an ok status fail.
  for (const Json& message : body["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == id) return message["content"];
  return "";
}

TEST_F(PeerStreamsTurn, OpenAiCompatibleStreams) {
  // The plain frames are used in three ways below: under a wrong content type, with CR line ends
  // and with mixed ones. Each of these must give the same answer.
  const auto openai = LlmProvider::OpenAi;
  const auto plain = test_support::step_frames(openai, "Plain answer.", {});

  ScriptedResponse held_open = stream_of({test::openai_text_frame("Kept "), test::openai_text_frame("open."),
                                          test::openai_finish_frame("stop"), test::sse_done()});
  // The stream has four pieces, two texts, the finish and [DONE], so the stall begins once all of
  // them are sent. The turn can end only by acting on [DONE], as the connection never closes.
  held_open.stall_after_pieces = 4;  // the server never closes the connection

  ScriptedResponse rate_limited = test::error_response(
      429, R"({"error":{"message":"Rate limit reached for gpt-test on requests per min. Please try again in 20s.","type":"requests","code":"rate_limit_exceeded"}})");
  // The body names 20 seconds as well, but the "(Retry-After: 20)" at the end of the expected
  // error comes from this header.
  rate_limited.headers = {{"retry-after", "20"}};

  // Only the label changes; the body is still made of event frames, so the reader has to go by the
  // content.
  ScriptedResponse mislabelled = stream_of(plain);
  mislabelled.content_type = "application/json";

  ScriptedResponse only_done = stream_of({test::sse_done()});
  // The second answer for the row with nothing but [DONE]. After an empty stream the turn asks
  // once more without streaming, and this reply is empty too, which leads to the diagnostic.
  ScriptedResponse empty_replay = test::json_response(R"({"choices":[{"index":0,"message":{"content":""},"finish_reason":"stop"}]})");
  // Marks the answer as one for a request that does not stream; the streamed request before it
  // takes only_done.
  empty_replay.for_streamed_request = false;

  // Text deltas must be joined exactly, so the first row expects the blank line and the four
  // spaces to survive. A row with an error after some text expects the error alone and no done
  // event, even though "Hello" had already arrived. In the row with three choices the deltas of
  // index 0, "Alpha" and " one", make the answer, and those of 1 and 2 are dropped although they
  // arrive in between.
  const std::vector<StreamCase> cases = {
      {.name = "deltas of only spaces and line feeds are text",
       .answers = {stream_of({test::openai_text_frame("Para one."), test::openai_text_frame("\n\n"),
                              test::openai_text_frame("Para two:"), test::openai_text_frame("\n"),
                              test::openai_text_frame("    "), test::openai_text_frame("return 1"),
                              test::openai_finish_frame("stop"), test::sse_done()})},
       .outcome = "Para one.\n\nPara two:\n    return 1"},
      {.name = "{} and empty arguments are calls without arguments",
       .answers = clock_calls_then(openai, {"{}", ""}),
       .outcome = "It is noon.",
       .clock_runs = 2,
       .check_requests =
           [](const std::vector<Json>& bodies) {
             // The second request carries the results of both calls, so two calls in one step
             // still make only two requests.
             ASSERT_EQ(bodies.size(), 2u);
             for (const char* id : {"call_1", "call_2"}) {
               const std::string result = text_of_openai_tool_message(bodies[1], id);
               // The tool ran: its result went back (as a receipt), not a rejection.
               EXPECT_NE(result.find(R"("status":"ok")"), std::string::npos) << id << ": " << result;
               // An empty text would pass this check alone; the search for the ok status above
               // rules that out.
               EXPECT_EQ(result.find("rejected"), std::string::npos) << id << ": " << result;
             }
           }},
      {.name = "arguments that are not JSON are a malformed call, rejected and never run",
       .answers = clock_calls_then(openai, {R"({"zone": "UTC")"}),
       .outcome = "It is noon.",
       .check_requests = expect_malformed_call_rejected,
       .check_events = expect_card_failed_with_rejection},
      {.name = "[DONE] ends the stream while the server keeps the connection open",
       .answers = {held_open},
       .outcome = "Kept open."},
      {.name = "an error event before any text fails the step with the server's words",
       .answers = {stream_of({test::sse_data(R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})")})},
       .outcome = "OpenAI-compatible stream error: Rate limit reached for requests (rate_limit_exceeded)",
       .fails = true},
      {.name = "a vLLM error object after some text fails the step",
       .answers = {stream_of({test::openai_text_frame("Hello"),
                              test::sse_data(R"({"object":"error","message":"This model's maximum context length is 4096 tokens.","type":"BadRequestError","param":null,"code":400})")})},
       .outcome = "OpenAI-compatible stream error: This model's maximum context length is 4096 tokens. (BadRequestError, 400)",
       .fails = true},
      {.name = "a 200 with a JSON error body instead of an event stream",
       .answers = {test::json_response(R"({"error":{"message":"The model gpt-test does not exist","type":"invalid_request_error","code":"model_not_found"}})")},
       .outcome = "OpenAI-compatible stream error: The model gpt-test does not exist (invalid_request_error, model_not_found)",
       .fails = true},
      {.name = "an event stream labelled as JSON is still read as a stream",
       .answers = {mislabelled},
       .outcome = "Plain answer."},
      {.name = "a stream of nothing but [DONE] is an empty answer with its diagnostic",
       .answers = {only_done, empty_replay},
       .outcome = "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI service retried but still did not generate any content. "
                  "Please try again in a moment, or rephrase your question. (Error reference: r9-1)",
       .fails = true},
      {.name = "CR-only line ends", .answers = {stream_of(with_line_ends(plain, false))}, .outcome = "Plain answer."},
      {.name = "mixed line ends", .answers = {stream_of(with_line_ends(plain, true))}, .outcome = "Plain answer."},
      {.name = "only the choice with index 0 builds the answer",
       .answers = {stream_of({test::sse_data(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"Alpha"}}]})"),
                              test::sse_data(R"({"choices":[{"index":1,"delta":{"role":"assistant","content":"Beta"}}]})"),
                              test::sse_data(R"({"choices":[{"index":2,"delta":{"role":"assistant","content":"Gamma"}}]})"),
                              test::sse_data(R"({"choices":[{"index":0,"delta":{"content":" one"}}]})"),
                              test::sse_data(R"({"choices":[{"index":1,"delta":{"content":" two"}}]})"),
                              test::sse_data(R"({"choices":[{"index":2,"delta":{"content":" three"},"finish_reason":"stop"}]})"),
                              test::sse_data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
                              test::sse_done()})},
       .outcome = "Alpha one"},
      {.name = "a 429 shows the provider's words and its Retry-After",
       .answers = {rate_limited},
       .outcome = "OpenAI-compatible API error 429 Too Many Requests: Rate limit reached for gpt-test on requests per "
                  "min. Please try again in 20s. (rate_limit_exceeded) (Retry-After: 20)",
       .fails = true},
  };
  run_cases(openai, cases);
}

TEST_F(PeerStreamsTurn, AnthropicStreams) {
  const auto anthropic = LlmProvider::Anthropic;
  const auto plain = test_support::step_frames(anthropic, "Plain answer.", {});
  // The thinking block comes first, with its text and its signature in separate deltas that have
  // to be put together again. The tool call's only input piece is an empty text, which counts as a
  // call without arguments, so clock runs once.
  const std::vector<std::string> thinking_then_call = {
      test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 5}}}}}}),
      test::anthropic_event("content_block_start",
                            {{"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}),
      test::anthropic_event("content_block_delta",
                            {{"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", "The clock knows."}}}}),
      test::anthropic_event("content_block_delta",
                            {{"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", "EqQBCgIYAhIM"}}}}),
      test::anthropic_event("content_block_stop", {{"index", 0}}),
      test::anthropic_event("content_block_start",
                            {{"index", 1},
                             {"content_block",
                              {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "clock"}, {"input", Json::object()}}}}),
      test::anthropic_event("content_block_delta",
                            {{"index", 1}, {"delta", {{"type", "input_json_delta"}, {"partial_json", ""}}}}),
      test::anthropic_event("content_block_stop", {{"index", 1}}),
      test::anthropic_event("message_delta", {{"delta", {{"stop_reason", "tool_use"}}}}),
      test::anthropic_event("message_stop"),
  };
  // message_start reports 11 input and 1 output tokens, and message_delta later reports 6 output
  // tokens. That 6 replaces the 1 and is not added to it, so the session must record 11 and 6. The
  // 99s sit in an event type the reader does not know and must leave no trace in either count.
  const std::vector<std::string> counted_with_an_unknown_event = {
      test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 11}, {"output_tokens", 1}}}}}}),
      test::anthropic_event("content_block_start", {{"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}),
      test::anthropic_event("content_block_delta",
                            {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "Counted."}}}}),
      test::anthropic_event("content_block_stop", {{"index", 0}}),
      test::anthropic_event("message_metrics", {{"usage", {{"input_tokens", 99}, {"output_tokens", 99}}}}),
      test::anthropic_event("message_delta", {{"delta", {{"stop_reason", "end_turn"}}}, {"usage", {{"output_tokens", 6}}}}),
      test::anthropic_event("message_stop"),
  };
  // The stream has no content block at all; the only words for the user are in the explanation
  // within stop_details, which the expected error repeats.
  const std::vector<std::string> refused = {
      test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 9}}}, {"stop_reason", nullptr}}}}),
      test::anthropic_event(
          "message_delta",
          {{"delta",
            {{"stop_reason", "refusal"},
             {"stop_sequence", nullptr},
             {"stop_details",
              {{"type", "refusal"},
               {"category", "cyber"},
               {"explanation", "This request asks for code that attacks systems the user does not own."}}}}},
           {"usage", {{"output_tokens", 2}}}}),
      test::anthropic_event("message_stop"),
  };
  // 529 is not a registered HTTP status, which is why the expected error has "<unknown status
  // code>" where the 429 row has "Too Many Requests".
  ScriptedResponse overloaded =
      test::error_response(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
  overloaded.headers = {{"retry-after", "5"}};

  // The refusal has to stay the fourth row, because its expected error ends with the reference
  // r4-1. The rows with malformed input leave clock_runs at 0, so they fail if the tool runs in
  // spite of the rejection.
  const std::vector<StreamCase> cases = {
      {.name = "{} and empty inputs are calls without arguments",
       .answers = clock_calls_then(anthropic, {"{}", ""}),
       .outcome = "It is noon.",
       .clock_runs = 2},
      {.name = "input pieces that are not JSON are a malformed call, rejected and never run",
       .answers = clock_calls_then(anthropic, {R"({"zone": "UTC")"}),
       .outcome = "It is noon.",
       .check_requests = expect_malformed_call_rejected,
       .check_events = expect_card_failed_with_rejection},
      {.name = "usage counts only from the message events, an unknown event is skipped whole",
       .answers = {stream_of(counted_with_an_unknown_event)},
       .outcome = "Counted.",
       .recorded_tokens = std::pair{11, 6}},
      {.name = "a refusal shows the provider's explanation",
       .answers = {stream_of(refused)},
       .outcome = "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI declined this request: This request asks for code that "
                  "attacks systems the user does not own. Please adjust your question and try again. (Error "
                  "reference: r4-1)",
       .fails = true},
      {.name = "a signed thinking block goes back with its tool call",
       .answers = {stream_of(thinking_then_call), stream_of(test_support::step_frames(anthropic, "Noon.", {}))},
       .outcome = "Noon.",
       .clock_runs = 1,
       .check_requests =
           [](const std::vector<Json>& bodies) {
             ASSERT_EQ(bodies.size(), 2u);
             const Json assistant = first_message_of(bodies[1]["messages"], "assistant");
             // Compares the whole block, so a changed signature, a missing text or an added field
             // fails. Anthropic checks the signature when the block is sent back with a tool
             // result, so it must return exactly as it came.
             EXPECT_EQ(assistant["content"][0],
                       (Json{{"type", "thinking"}, {"thinking", "The clock knows."}, {"signature", "EqQBCgIYAhIM"}}));
             // The call must follow its thinking block in the same message and keep the id that
             // the tool result refers to.
             EXPECT_EQ(assistant["content"][1]["type"], "tool_use");
             EXPECT_EQ(assistant["content"][1]["id"], "toolu_1");
           }},
      {.name = "CR-only line ends", .answers = {stream_of(with_line_ends(plain, false))}, .outcome = "Plain answer."},
      {.name = "mixed line ends", .answers = {stream_of(with_line_ends(plain, true))}, .outcome = "Plain answer."},
      {.name = "an overloaded answer shows the provider's words and its Retry-After",
       .answers = {overloaded},
       .outcome = "Anthropic API error 529 <unknown status code>: Overloaded (overloaded_error) (Retry-After: 5)",
       .fails = true},
  };
  run_cases(anthropic, cases);
}

TEST_F(PeerStreamsTurn, GeminiStreams) {
  const auto gemini = LlmProvider::Gemini;
  const auto plain = test_support::step_frames(gemini, "Plain answer.", {});
  // The signature is a neighbour of functionCall within one part, not a field of the call. The
  // finish reason is STOP although the part is a call, so the call has to be found from the part
  // itself.
  const std::string signed_call = test::sse_data(
      R"({"candidates":[{"content":{"role":"model","parts":[{"functionCall":{"name":"clock","args":{}},"thoughtSignature":"CiQBcsjafEx0"}]},"finishReason":"STOP"}]})");

  // Arguments Gemini sends as a JSON value that is no object.
  auto clock_called_with = [](const Json& args) {
    // Json::array is spelled out because a bare brace list of key and value pairs would be read as
    // an object. args is put in as it is, so a text or a list takes the place where Gemini
    // normally sends an object.
    Json parts = Json::array({{{"functionCall", {{"name", "clock"}, {"args", args}}}}});
    // The first answer is the call followed by a usage frame, the second the closing text that the
    // model gives after the rejection.
    return std::vector<ScriptedResponse>{
        stream_of({test::sse_data(Json{{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", parts}}}}})}}.dump()),
                   test::gemini_usage_frame(5, 3)}),
        stream_of(test_support::step_frames(LlmProvider::Gemini, "It is noon.", {}))};
  };
  // The reply has no candidates, only the block reason and the prompt's token count, so there is
  // neither text nor a finish reason to go by.
  const std::string blocked = test::sse_data(
      R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"},"usageMetadata":{"promptTokenCount":8,"totalTokenCount":8},"modelVersion":"gemini-test"})");

  // The blocked prompt has to stay the fifth row, since its expected error ends with r5-1. One of
  // the two error rows sends its object as a bare line without the data: prefix, the other as a
  // normal event; both come after some text and must still fail the turn with the provider's
  // message, code and status.
  const std::vector<StreamCase> cases = {
      {.name = "{} arguments are a call without arguments",
       .answers = clock_calls_then(gemini, {"{}"}),
       .outcome = "It is noon.",
       .clock_runs = 1},
      {.name = "arguments that are a text, not an object, are a malformed call, rejected and never run",
       .answers = clock_called_with("7 o'clock"),
       .outcome = "It is noon.",
       .check_requests = expect_malformed_call_rejected,
       .check_events = expect_card_failed_with_rejection},
      {.name = "arguments that are a list are a malformed call, rejected and never run",
       .answers = clock_called_with(Json::array({"UTC"})),
       .outcome = "It is noon.",
       .check_requests = expect_malformed_call_rejected,
       .check_events = expect_card_failed_with_rejection},
      {.name = "an error object on a line of its own, without data:, after some text fails the step",
       .answers = {stream_of({test::gemini_text_frame("The"),
                              "{\"error\": {\"code\": 500, \"message\": \"Internal error encountered.\", \"status\": \"INTERNAL\"}}\n"})},
       .outcome = "Gemini stream error: Internal error encountered. (500, INTERNAL)",
       .fails = true},
      {.name = "a prompt blocked before any answer names its block reason and is not replayed",
       .answers = {stream_of({blocked})},
       .outcome = "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI service blocked this request before answering (block "
                  "reason: PROHIBITED_CONTENT). Please adjust your question and try again. (Error reference: r5-1)",
       .fails = true,
       .check_requests =
           [this](const std::vector<Json>& bodies) {
             // One request means that the blocked prompt was not sent to the streaming route a
             // second time.
             EXPECT_EQ(bodies.size(), 1u);
             // A replay without streaming would show up on this other route, which requests made
             // after a turn also use. Each request found there must therefore be one of those. The
             // list is not cut to this row, so it takes in requests of the earlier rows as well,
             // and an empty list passes.
             for (const auto& replay : llm_double.requests_to(test::LlmRoute::gemini_generate_content))
               EXPECT_TRUE(is_after_turn_request(replay)) << replay.body;
           }},
      {.name = "a call's thought signature goes back on that part of the next request",
       .answers = {stream_of({signed_call, test::gemini_usage_frame(5, 3)}),
                   stream_of(test_support::step_frames(gemini, "Noon.", {}))},
       .outcome = "Noon.",
       .clock_runs = 1,
       .check_requests =
           [](const std::vector<Json>& bodies) {
             ASSERT_EQ(bodies.size(), 2u);
             const Json model = first_message_of(bodies[1]["contents"], "model");
             // The whole part is compared, so the signature must come back unchanged and on the
             // same part as its call; on a part of its own it would fail here.
             EXPECT_EQ(model["parts"][0],
                       (Json{{"functionCall", {{"name", "clock"}, {"args", Json::object()}}},
                             {"thoughtSignature", "CiQBcsjafEx0"}}));
           }},
      {.name = "an error object after some text fails the step",
       .answers = {stream_of({test::gemini_text_frame("Partial "),
                              test::sse_data(R"({"error":{"code":503,"message":"The model is overloaded. Please try again later.","status":"UNAVAILABLE"}})")})},
       .outcome = "Gemini stream error: The model is overloaded. Please try again later. (503, UNAVAILABLE)",
       .fails = true},
      {.name = "CR-only line ends", .answers = {stream_of(with_line_ends(plain, false))}, .outcome = "Plain answer."},
      {.name = "mixed line ends", .answers = {stream_of(with_line_ends(plain, true))}, .outcome = "Plain answer."},
  };
  run_cases(gemini, cases);
}

}  // namespace
}  // namespace ostrel::chat
