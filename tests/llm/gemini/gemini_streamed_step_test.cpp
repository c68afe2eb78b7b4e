// The Gemini streamed step end to end against the loopback model service.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "llm/gemini/gemini_streamed_step.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/llm_double.hpp"
#include "../streamed_step_fixture.hpp"

namespace ostrel::llm {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::LlmRoute;

// One answer fragment carrying several parts, the finish reason optional.
std::string parts_frame(const Json& parts, std::optional<std::string_view> finish_reason = std::nullopt) {
  // Json::array keeps the single candidate in a list further down, and finishReason is left out
  // entirely, not set to null, when none is given.
  Json candidate{{"content", {{"role", "model"}, {"parts", parts}}}};
  if (finish_reason) candidate["finishReason"] = *finish_reason;
  return test::sse_data(Json{{"candidates", Json::array({candidate})}}.dump());
}

std::string answer_json(std::string_view text) {
  // The shape of a whole, unstreamed answer, used for replays. Passing "" or blanks makes a
  // well-formed answer that still counts as empty.
  return Json{{"candidates", Json::array({{{"content", {{"parts", Json::array({{{"text", text}}})}}}}})},
              {"usageMetadata", {{"promptTokenCount", 7}, {"candidatesTokenCount", 2}}}}
      .dump();
}

test::ScriptedResponse stalled_before_head(test::ScriptedResponse response) {
  // The service takes the request but holds back even the status line, so the client sees silence
  // and not a refusal.
  response.stall_before_head = true;
  return response;
}

test::ScriptedResponse stalled_after(std::vector<std::string> pieces, std::size_t after) {
  test::ScriptedResponse response = test::sse_response(std::move(pieces));
  // Counts the pieces sent before the silence: 0 withholds the first one too, while 1 lets it
  // through and stalls after it.
  response.stall_after_pieces = after;
  return response;
}

// Scripted answers are queued separately for the streaming and the non-streaming route, and the
// recorded requests are read back by route as well. A test can therefore show whether a replay
// took place by counting requests to the second route.
class GeminiStep : public test_support::StreamedStepTest {
 protected:
  GeminiStep() : StreamedStepTest(LlmProvider::Gemini, "models/gemini-test", "/v1beta") {
    // Assigned in the constructor body because the base class has to set up session_folder first.
    dump_folder = session_folder / "payload_dumps";
  }

  std::expected<StreamResult, std::string> run(bool draft = false) {
    return run_step(stream_chat_gemini_native, draft);
  }
  void stream(test::ScriptedResponse response) {
    double_.enqueue(LlmRoute::gemini_stream_generate_content, std::move(response));
  }
  void replay(test::ScriptedResponse response) {
    double_.enqueue(LlmRoute::gemini_generate_content, std::move(response));
  }
  std::vector<test::RecordedRequest> streamed() const {
    // Returns a copy of the list, so a count taken earlier stays comparable after further runs.
    return double_.requests_to(LlmRoute::gemini_stream_generate_content);
  }
  std::vector<test::RecordedRequest> replayed() const { return double_.requests_to(LlmRoute::gemini_generate_content); }
};

TEST_F(GeminiStep, FoldsTextThoughtsToolCallsAndUsageHoweverTheBytesAreCut) {
  tools = {{"files", "reads and writes files", Json{{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}}},
           {"web_search", "searches", Json{{"type", "object"}}}};
  // The expected result follows from folding these frames: the thought goes to thinking, the two
  // texts join, and the last call frame, which has no name, refines the first call. Its arguments
  // replace the earlier ones while the name "files" stays.
  const std::string body = test::joined({
      test::gemini_text_frame("plan ", true),
      test::gemini_text_frame("Grüße, "),
      test::gemini_text_frame("日本 ✓"),
      // Two calls in one fragment, then the first refined at its position by a later one.
      parts_frame(Json::array({{{"functionCall", {{"name", "files"}, {"args", {{"action", "write"}}}}}},
                               {{"functionCall", {{"name", "web_search"}, {"args", {{"q", "ö"}}}}}}})),
      parts_frame(Json::array({{{"functionCall", {{"args", {{"action", "write"}, {"path", "a"}, {"content", "zz"}}}}}}}),
                  "STOP"),
      test::gemini_usage_frame(1000, 20),
  });
  // A cut of one byte splits every line end and every multi-byte character, such as the two bytes
  // of ü and the three of 日, so text must not be decoded piece by piece. The last size sends the
  // whole body in one piece as the reference case.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{7}, body.size()}) {
    SCOPED_TRACE(cut);
    stream(test::sse_response(test::cut_every(body, cut)));
    auto result = run(true);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "Grüße, 日本 ✓");
    EXPECT_EQ(result->thinking, "plan ");
    EXPECT_FALSE(result->reasoning_replay) << "thoughts are never sent back";
    ASSERT_EQ(result->tool_calls.size(), 2u);
    EXPECT_EQ(result->tool_calls[0],
              (ToolUseRequest{"pending_tool_1_1", "files", Json{{"action", "write"}, {"path", "a"}, {"content", "zz"}}}));
    EXPECT_EQ(result->tool_calls[1], (ToolUseRequest{"pending_tool_1_2", "web_search", Json{{"q", "ö"}}}));
    // One text block and two calls; the thought is not part of the content.
    ASSERT_EQ(result->content.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TextBlock>(result->content[0]));
    EXPECT_EQ(result->finish_reason, "STOP");
    EXPECT_EQ(result->usage, (ProviderUsage{.input_tokens = 1000, .output_tokens = 20, .usage_observed = true}));
    EXPECT_EQ(result->attempt, 1u);
    EXPECT_FALSE(result->empty_response_diagnostic);
    EXPECT_EQ(draft_text(), "Grüße, 日本 ✓");
    std::lock_guard lock(mutex);
    // Clears the events of this round so that the next draft_text() does not include them. The
    // lock is held because the list is shared under this mutex.
    progress.clear();
  }
  // A stream that carried text or calls needs no second request.
  EXPECT_TRUE(replayed().empty());

  // Taken as a copy: streamed() returns a temporary vector, and a plain reference to its last
  // element would dangle after this statement.
  const test::RecordedRequest sent = streamed().back();
  EXPECT_EQ(sent.path, "/v1beta/models/gemini-test:streamGenerateContent");
  EXPECT_EQ(sent.query, "alt=sse");
  EXPECT_EQ(sent.header("x-goog-api-key"), "k");
  EXPECT_EQ(sent.header("x-result-id"), "s1");
  Json sent_body = Json::parse(sent.body);
  EXPECT_EQ(sent_body["systemInstruction"]["parts"][0]["text"], "sys");
  EXPECT_EQ(sent_body["generationConfig"]["maxOutputTokens"], service.max_tokens);
  const Json& declarations = sent_body["tools"][0]["functionDeclarations"];
  ASSERT_EQ(declarations.size(), 2u);
  EXPECT_EQ(declarations[0]["name"], "files");
  EXPECT_EQ(declarations[0].size(), 3u) << "name, description and parameters only";
  EXPECT_EQ(declarations[0]["description"], "reads and writes files");
  EXPECT_EQ(declarations[0]["parameters"]["properties"]["path"]["type"], "string");

  // One event for each of the four cuts, so the context usage is reported once per step and not
  // once per payload.
  EXPECT_EQ(context_usage_events, 4);
  auto usage_lines = infra::read_file_to_string(session_folder / std::string(session_usage_events_file));
  ASSERT_TRUE(usage_lines);
  EXPECT_NE(usage_lines->find(R"("type":"payload_sent")"), std::string::npos);
  EXPECT_NE(usage_lines->find(R"("provider":"gemini")"), std::string::npos);
}

TEST_F(GeminiStep, KeptFormsSendTheSameFittedBodyAndGetBackOnlyMessagesAsHandedOver) {
  // The 16000-character tool result is far too large for this budget, which forces the fit to
  // leave messages out.
  service.input_token_budget = 3000;
  messages = {{"user", {TextBlock{"q"}}},
              {"assistant", {ToolUseBlock{"c", "f", Json::object()}}},
              {"user", {ToolResultBlock{"c", std::string(16000, 'r'), false}}},
              {"assistant", {TextBlock{"a"}}},
              {"user", {TextBlock{"next"}}}};
  stream(test::sse_response({test::gemini_text_frame("ok")}));
  ASSERT_TRUE(run());
  std::vector<KeptMessageForm> forms;
  // The first run had no store for kept forms and the second has one. Both bodies must match byte
  // for byte, so keeping forms may save work but not change what is sent.
  keep_forms(forms);
  stream(test::sse_response({test::gemini_text_frame("ok")}));
  ASSERT_TRUE(run());
  ASSERT_EQ(streamed().size(), 2u);
  EXPECT_EQ(streamed()[1].body, streamed()[0].body);
  // Guards the test itself: if everything fitted, equal bodies would say nothing about the
  // fitting.
  EXPECT_LT(Json::parse(streamed()[0].body)["contents"].size(), messages.size()) << "the fit dropped messages";
  // What comes back has to be the messages as they were passed in, not the shortened versions made
  // for this budget.
  expect_handed_back_unchanged(forms);
}

TEST_F(GeminiStep, WithoutDraftStreamingTheTextIsShownOnceAtTheFirstCall) {
  stream(test::sse_response({test::gemini_text_frame("Hel"), test::gemini_text_frame("lo"),
                             test::gemini_function_call_frame("web_search", Json{{"q", "x"}})}));
  auto result = run(false);
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> shown;
  // Reduces the events to short labels in their order of arrival, so the comparison covers both
  // order and number.
  for (const auto& p : events())
    shown.push_back(p.value("textRole", "") == "draft" ? "text:" + p["text"].get<std::string>()
                                                        : "tool:" + p.value("toolName", std::string()));
  // The tool event comes first, then a single text event holding "Hel" and "lo" joined, not one
  // event per fragment.
  EXPECT_EQ(shown, (std::vector<std::string>{"tool:web_search", "text:Hello"}));
}

TEST_F(GeminiStep, EventFramingAtTheEdges) {
  const std::string text_payload = R"({"candidates":[{"content":{"parts":[{"text":"joined"}]}}]})";
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string text;
    bool replays;
  };
  // In the first case the payload is broken between two JSON tokens, so the line break that joins
  // data lines is harmless whitespace. The next four still deliver their text. The last two finish
  // without a usable payload, so the step has to fetch the answer through the other route.
  const std::vector<Case> cases = {
      {"two data lines make one payload",
       {"event: message\ndata: {\"candidates\":[{\"content\":\n", "data: {\"parts\":[{\"text\":\"joined\"}]}}]}\n\n"},
       "joined",
       false},
      {"comments and unknown fields are ignored", {": keep-alive\nid: 4\nretry: 10\n", test::sse_data(text_payload)},
       "joined",
       false},
      {"CRLF line ends", {"data: " + text_payload + "\r\n\r\n"}, "joined", false},
      {"a last data line without its blank line is still handled", {"data: " + text_payload + "\n"}, "joined", false},
      {"a last line without a line break is read too", {"data: " + text_payload}, "joined", false},
      {"only [DONE] counts as empty", {test::sse_done()}, "replayed", true},
      {"a blank payload is ignored", {"data:   \n\n"}, "replayed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded list grows over the whole loop, so each case is judged by the difference.
    const std::size_t replays_before = replayed().size();
    stream(test::sse_response(c.pieces));
    // A replay answer is queued just for the cases that should ask for one.
    if (c.replays) replay(test::json_response(answer_json("replayed")));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(replayed().size() - replays_before, c.replays ? 1u : 0u);
  }
}

TEST_F(GeminiStep, AnEmptyStreamIsReplayedOnceThroughGenerateContent) {
  // The reason is the expected diagnostic status. Without one the replay must have produced a
  // proper answer, and the loop skips the diagnostic checks.
  struct Case {
    std::string name;
    std::vector<std::string> stream;
    test::ScriptedResponse replay;
    std::string text;
    std::optional<std::string> reason;
    std::optional<std::string> error;
  };
  // Thoughts alone do not count as an answer: with no text and no call the stream is treated as
  // empty.
  const std::vector<std::string> thoughts_only = {test::gemini_text_frame("only thoughts", true), test::sse_done()};
  // A blank replay is still returned as its two spaces, with a diagnostic beside it. One that does
  // not answer in time also leaves the step successful, but with empty text and the cause in the
  // diagnostic. The 90 seconds in the message pass in about 180 ms here, at 2 ms for each second.
  const std::vector<Case> cases = {
      {"replay answers", thoughts_only, test::json_response(answer_json("from replay")), "from replay", std::nullopt,
       std::nullopt},
      {"replay answers blank", thoughts_only, test::json_response(answer_json("  ")), "  ",
       "gemini_non_stream_replay_empty_result", std::nullopt},
      {"replay not reached", thoughts_only, stalled_before_head(test::json_response(answer_json("late"))), "",
       "gemini_empty_stream_non_stream_replay_failed", "non-stream replay failed: no answer within 90 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream(test::sse_response(c.stream));
    replay(c.replay);
    auto result = run();
    // Releases the held answer before the assertions, because a failed ASSERT_TRUE leaves the test
    // at once.
    double_.release_stalls();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, c.text);
    // The replay belongs to the same attempt and does not raise the number.
    EXPECT_EQ(result->attempt, 1u);
    if (!c.reason) {
      EXPECT_FALSE(result->empty_response_diagnostic);
      continue;
    }
    ASSERT_TRUE(result->empty_response_diagnostic);
    const EmptyResponseDiagnostic& diagnostic = *result->empty_response_diagnostic;
    EXPECT_EQ(diagnostic.status, *c.reason);
    EXPECT_EQ(diagnostic.provider, "gemini");
    EXPECT_EQ(diagnostic.endpoint_group, "gemini_generate_content");
    EXPECT_EQ(diagnostic.error, c.error);
    EXPECT_EQ(diagnostic.saw_stream_payload, !c.stream.empty());
  }
  // A replay that does not answer keeps what the stream carried.
  stream(test::sse_response(thoughts_only));
  replay(stalled_before_head(test::json_response(answer_json("late"))));
  auto kept = run();
  double_.release_stalls();
  ASSERT_TRUE(kept) << kept.error();
  // The thoughts were already received, so a failed replay must not discard them.
  EXPECT_EQ(kept->thinking, "only thoughts");

  // A refused replay fails the step as a refusal of the stream would, with or without a payload before it.
  for (const auto& before : {thoughts_only, std::vector<std::string>{}}) {
    stream(test::sse_response(before));
    replay(test::error_response(400, R"({"error":{"code":400,"message":"The input token count exceeds the maximum","status":"INVALID_ARGUMENT"}})"));
    auto refused = run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Gemini API error 400 Bad Request: The input token count exceeds the maximum (400, INVALID_ARGUMENT)");
  }

  const auto replays = replayed();
  ASSERT_FALSE(replays.empty());
  EXPECT_EQ(replays[0].path, "/v1beta/models/gemini-test:generateContent");
  EXPECT_EQ(replays[0].query, "");
  EXPECT_EQ(replays[0].header("x-goog-api-key"), "k");
  // Both first entries belong to the first case above, so the two bodies can be compared directly.
  EXPECT_EQ(Json::parse(replays[0].body), Json::parse(streamed()[0].body)) << "the same body, unchanged";
}

TEST_F(GeminiStep, AStallBeforeTheFirstPayloadIsReplayedOnce) {
  // The outcome is an expected value, so one table holds both successful texts and failures, and
  // the loop picks its checks by which of the two it contains.
  struct Case {
    std::string name;
    test::ScriptedResponse stream;
    test::ScriptedResponse replay;
    std::expected<std::string, std::string> outcome;  // the text, or the step's error
    std::optional<std::string> reason;
  };
  // Sends a comment line and then breaks the connection, so the body fails before any payload has
  // arrived.
  test::ScriptedResponse reset = test::sse_response({": opening comment\n"});
  reset.reset_after_pieces = true;
  // With zero pieces sent, the text "late" does not reach the client before the time-out. What the
  // replay does then decides the step: an answer is used, a blank one succeeds with a diagnostic,
  // a refusal replaces the stream's error, and silence brings back the stream's own time-out
  // followed by the advice on the setting.
  const std::vector<Case> cases = {
      {"time-out, replay answers", stalled_after({test::gemini_text_frame("late")}, 0),
       test::json_response(answer_json("replayed")), "replayed", std::nullopt},
      {"time-out, replay blank", stalled_after({test::gemini_text_frame("late")}, 0),
       test::json_response(answer_json("")), "", "gemini_stream_stall_non_stream_replay_empty_result"},
      {"time-out, replay refused", stalled_after({test::gemini_text_frame("late")}, 0),
       test::error_response(503, "busy"), std::unexpected("Gemini API error 503 Service Unavailable: busy"),
       std::nullopt},
      {"time-out, replay silent", stalled_after({test::gemini_text_frame("late")}, 0),
       stalled_before_head(test::json_response(answer_json("late"))),
       std::unexpected("Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The model service "
                       "sent no response within 90 seconds: it took the request but no answer began "
                       "(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it "
                       "is running and reachable; for a server that reads long prompts slowly, raise "
                       "LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS."),
       std::nullopt},
      {"broken body, replay answers", reset, test::json_response(answer_json("after reset")), "after reset",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream(c.stream);
    replay(c.replay);
    auto result = run();
    double_.release_stalls();
    if (!c.outcome) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.outcome.error());
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, *c.outcome);
    EXPECT_EQ(result->empty_response_diagnostic.has_value(), c.reason.has_value());
    if (c.reason) {
      EXPECT_EQ(result->empty_response_diagnostic->status, *c.reason);
    }
  }
  // Exactly one replay for each case, including those where the replay itself failed.
  EXPECT_EQ(replayed().size(), cases.size());
  EXPECT_NE(logged.log().find("first_payload_timeout"), std::string::npos);

  // Keep-alive comments show a server at work on the prompt: the time-out
  // ends the step without a replay, which would read the prompt again.
  stream(stalled_after({": ping\n\n", test::gemini_text_frame("late")}, 1));
  // One piece, the ping, is sent before the silence, and no replay is queued because none may be
  // requested.
  auto alive = run();
  double_.release_stalls();
  ASSERT_FALSE(alive);
  EXPECT_TRUE(alive.error().starts_with("Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The "
                                        "model service kept the connection alive while it read the prompt"))
      << alive.error();
  // The count has not moved since the loop, which shows that the time-out went without a replay.
  EXPECT_EQ(replayed().size(), cases.size());
}

TEST_F(GeminiStep, ATimeOutAfterTheFirstPayloadFailsWithoutReplayAndHeartbeatsDoNotExtendIt) {
  logged.home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "60");  // 120 ms at this scale
  // The call frame is the first payload, so from here the shorter follow-up limit applies, and a
  // replay is no longer an option.
  stream(stalled_after({test::gemini_function_call_frame("files", Json{{"action", "write"}, {"path", "a.txt"},
                                                                       {"content", "abc"}})},
                       1));
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stream timeout - no data received for 60 seconds");
  EXPECT_TRUE(replayed().empty());
  int heartbeats = 0;
  // Checks for args before reading it, since not every event has that key.
  for (const auto& p : events())
    if (p.contains("args") && p["args"].value("heartbeat", false)) ++heartbeats;
  // At this scale 15 seconds last 30 ms and the limit 120 ms, so several heartbeats may fit.
  // Asking for at least one keeps the test independent of exact timing, and the time-out above
  // shows that they do not count as received data.
  EXPECT_GE(heartbeats, 1) << "the 15 s heartbeat ran during the 60 s silence";
  EXPECT_NE(logged.log().find("chunk_timeout_or_stream_error"), std::string::npos);
}

TEST_F(GeminiStep, StoppingEndsTheStepWhereverItWaits) {
  // Before the send: nothing goes out.
  stop.request_stop();
  auto before = run();
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "E_REQUEST_CANCELLED");
  // The stop is seen before the request is made, so the service has recorded nothing.
  EXPECT_TRUE(streamed().empty());

  // Mid-stream, after the first text was shown.
  stop = std::stop_source();
  stream(stalled_after({test::gemini_text_frame("partial")}, 1));
  {
    // The step runs with draft streaming so that the text becomes an event on arrival. That event
    // is what triggers the stop, while the service holds the stream open.
    auto stopper = stop_when([this] { return !events().empty(); });
    auto during = run(true);
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error(), "E_REQUEST_CANCELLED");
  }
}

TEST_F(GeminiStep, StoppingDuringAReplay) {
  // The wait is made long so that the stop arrives well before the replay's own time-out, which
  // would otherwise supply the error.
  logged.home.set_env("LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS", "600");  // the replay's limit: 1.2 s at this scale
  test::ScriptedResponse silent = test::json_response(answer_json("too late"));
  silent.stall_before_head = true;

  // After an empty stream the step keeps the stream's empty result.
  stream(test::sse_response({test::gemini_text_frame("thinking", true)}));
  replay(silent);
  {
    // Waits until the replay request has been recorded, so the stop falls inside the replay and
    // not in the stream before it.
    auto stopper = stop_when([this] { return !replayed().empty(); });
    auto result = run();
    // Stopping here does not fail the step: the stream had already ended properly, and the
    // cancellation appears just in the diagnostic. A stop in the middle of the stream gives an
    // error instead.
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->empty_response_diagnostic);
    EXPECT_EQ(result->empty_response_diagnostic->status, "gemini_empty_stream_non_stream_replay_failed");
    EXPECT_EQ(result->empty_response_diagnostic->error, "E_REQUEST_CANCELLED");
  }

  // After a stall (here a broken body) the step fails with the stall's own error.
  test::ScriptedResponse broken = test::sse_response({});
  broken.reset_after_pieces = true;
  stop = std::stop_source();
  stream(broken);
  replay(silent);
  {
    // The first half already recorded one replay, so the second one brings the count to two.
    auto stopper = stop_when([this] { return replayed().size() == 2; });
    auto result = run();
    ASSERT_FALSE(result);
    // The stream's failure is reported and not the cancellation. Just the start is compared, which
    // leaves the rest of the message free to vary.
    EXPECT_TRUE(result.error().starts_with("Stream error: error decoding response body")) << result.error();
  }
}

TEST_F(GeminiStep, ARefusedRequestFailsAtOnceWithItsStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The detail after the status depends on the body: the message field of a JSON error, plain text
  // as it is, or nothing, in which case the colon and space remain. For the HTML page the title
  // and heading merely repeat the status, so "nginx" is what is left.
  const std::vector<Case> cases = {
      {400, R"({"error":{"message":"bad"}})", R"(Gemini API error 400 Bad Request: bad)"},
      {413, "Prompt is too long", "Gemini API error 413 Payload Too Large: Prompt is too long"},
      {429, "slow down", "Gemini API error 429 Too Many Requests: slow down"},
      {503, "", "Gemini API error 503 Service Unavailable: "},
      // A proxy's error page in front of the service: its words, not its markup.
      {502, "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>",
       "Gemini API error 502 Bad Gateway: nginx"},
  };
  for (const Case& c : cases) {
    // Just one answer is queued per case, on the streaming route, so an extra request would show
    // up in the counts after the loop.
    stream(test::error_response(c.status, c.body));
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(streamed().size(), cases.size()) << "no retry of any kind";
  EXPECT_TRUE(replayed().empty());
  const std::string log = logged.log();
  // Looks for a second attempt in the log as well, in case one had been started without reaching
  // the service.
  EXPECT_EQ(log.find(R"("attempt":2)"), std::string::npos);
  EXPECT_NE(log.find(R"("status_code":429)"), std::string::npos);
}

TEST_F(GeminiStep, BadStreamContentEndsTheStepWithoutReplay) {
  std::string far_call;
  // Builds 4097 empty text parts, indexes 0 to 4096, and then the call at index 4097, one past the
  // highest allowed position.
  for (int i = 0; i <= 4097; ++i) far_call += i == 4097 ? R"({"functionCall":{"name":"f"}})" : R"({"text":""},)";
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string error;  // the start of the step's error
  };
  // In each case something did arrive, so the error is final and no replay follows. Text received
  // before it, as in the second and third cases, does not turn the step into a success. The byte
  // 0xff cannot occur in UTF-8, which makes the third case invalid however it is cut.
  const std::vector<Case> cases = {
      {"a payload that is not JSON", {"data: {\"candidates\": [\n\n"}, "parse error at line 1"},
      {"an error object as the last bytes, without a line end",
       {test::gemini_text_frame("partial"), R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})"},
       "Gemini stream error: Internal error (500, INTERNAL)"},
      {"a line that is not UTF-8", {test::gemini_text_frame("ok"), "data: \xff\xfe\n\n"}, "Stream contains invalid UTF-8 data: "},
      {"a call position beyond the limit",
       {test::sse_data(R"({"candidates":[{"content":{"parts":[)" + far_call + "]}}]}")},
       "Gemini stream: function call at part 4097 is out of range (at most 4096)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream(test::sse_response(c.pieces));
    auto result = run();
    ASSERT_FALSE(result);
    // Compares the beginning, because the JSON and UTF-8 messages go on with details of the
    // position or the bytes.
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  EXPECT_TRUE(replayed().empty());
}

TEST_F(GeminiStep, ABaseUrlTheBuilderRefusesSendsNothing) {
  service.chat.base_url = "not a url";
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid Gemini base URL 'not a url': not an absolute URL");
  // Checks every route, not just the two used by this fixture.
  EXPECT_TRUE(double_.requests().empty());
  EXPECT_EQ(logged.log().find("api.request"), std::string::npos);
  // The address is checked before the usage is reported and before the request is logged, so a
  // refused address leaves neither trace.
  EXPECT_EQ(context_usage_events, 0);
}

TEST_F(GeminiStep, DebugRunsDumpTheBodyAndTheRawStreamAndLogTheRequest) {
  logged.home.set_env("OSTREL_DUMP_RAW_SSE", "1");
  // The trace and the long_term_memory block in the message below set up the memory.inject entry
  // that is looked for in the log at the end.
  memory_trace = RuntimeMemoryTrace{.scope_key = "k", .selected_sessions = 1, .selected_fragments = 2};
  messages = {{"user", {TextBlock{"<long_term_memory>remembered</long_term_memory>"}, TextBlock{"hi"}}}};
  // The last piece is a comment without a line end. It adds nothing to the answer but must still
  // reach the raw dump.
  stream(test::sse_response({test::gemini_text_frame("done"), ": unparsed"}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();

  const fs::path folder = session_folder / "payload_dumps";
  std::vector<Json> index;
  std::ifstream in(folder / "index.jsonl");
  // The index holds one JSON object per line, so each line is parsed by itself.
  for (std::string line; std::getline(in, line);) index.push_back(Json::parse(line));
  // Stops here unless both entries exist, since they are read by position: the request body first,
  // then the raw stream.
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0]["endpoint_group"], "gemini_generate_content");
  EXPECT_EQ(index[1]["endpoint_group"], "gemini_generate_content_raw_sse");
  for (const Json& entry : index) EXPECT_EQ(entry["provider"], "gemini");
  std::ifstream raw(folder / index[1]["file_name"].get<std::string>());
  // The stream buffer iterators copy every character, whitespace included. The extra parentheses
  // around the first argument keep the line from being read as a function declaration.
  std::string raw_text((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_NE(raw_text.find("unparsed"), std::string::npos) << "the unterminated rest is recorded";

  const std::string log = logged.log();
  for (std::string_view expected :
       {std::string_view(R"("attempt":1)"), std::string_view("api.stream_first_payload"),
        std::string_view(R"("status_code":200)"), std::string_view("[api] gemini stream started for request r1"),
        std::string_view("memory.inject")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace ostrel::llm
