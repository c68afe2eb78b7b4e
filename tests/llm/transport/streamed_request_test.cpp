// A streamed model request against the loopback model service: the response
// head, the chunk waits with their time-out and heartbeat, the stop of the
// request, error bodies and the time limit of a server that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "llm/transport/sse_lines.hpp"
#include "llm/transport/streamed_request.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::llm {
namespace {

using namespace std::chrono_literals;
using test::LlmRoute;

// Requests run against a loopback service with scripted answers and shortened limits. A test
// queues an answer, calls send to get the response head, then reads the body with drain, with
// single chunk waits or as error text. The stop token given to send is normally given to the waits
// too, because both the transfer and the wait have to end on it. Failures before the head come out
// of send, later ones out of the reading calls.
class StreamedRequest : public ::testing::Test {
 protected:
  StreamedRequest() {
    // 30 s waits last 150 ms, 5 s heartbeats 25 ms.
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.005");
    // The base URL already ends in /v1, so url() adds only the rest of the path. Both are read at
    // call time, so a test that changes role.base_url redirects its next send.
    role = RoleConfig{.model = "m", .api_key = "k", .base_url = service.base_url() + "/v1"};
  }

  std::string url() const { return role.base_url + "/chat/completions"; }

  // Waits that must not end early get the longest limits (3 s at this scale),
  // so a loaded machine cannot fail them; the tests of a limit pass their own.
  std::expected<LlmResponse, std::string> send(const std::stop_token& token = {},
                                               std::chrono::seconds response_limit = 600s) {
    return send_llm_request_or_cancel(url(), role, LlmProvider::OpenAi, std::nullopt,
                                      infra::Json{{"model", "m"}, {"stream", true}}, token, response_limit);
  }

  // Every item up to the end or the first failure; lines cut by drain_sse_lines.
  struct Drained {
    std::vector<std::string> lines;
    // Counts the data items handed out, not lines.
    std::size_t chunks = 0;
    // Empty after a normal end. After a failure the lines gathered before it are still there.
    std::optional<std::string> failure;
  };
  Drained drain(LlmResponse& response, const std::stop_token& token = {}, ChunkWait wait = {.chunk_timeout = 600s}) {
    Drained out;
    // Lives across all chunks, so a line or character cut between two of them is joined again. An
    // unfinished last line stays here and is not reported.
    infra::SseLineBuffer buffer;
    while (true) {
      StreamItem item = next_stream_item_or_cancel_with_heartbeat(response, token, wait);
      if (auto* data = std::get_if<StreamData>(&item)) {
        ++out.chunks;
        auto lines = drain_sse_lines(buffer, data->bytes);
        if (!lines) {
          // A line that fails to decode ends the loop although the stream may still hold data.
          out.failure = lines.error();
          return out;
        }
        out.lines.insert(out.lines.end(), lines->begin(), lines->end());
      } else if (auto* failed = std::get_if<StreamFailed>(&item)) {
        out.failure = failed->error;
        return out;
      } else {
        // Neither data nor failure means the body has ended.
        return out;
      }
    }
  }

  test::TempHome home;
  test::LlmDouble service;
  RoleConfig role;
};

TEST_F(StreamedRequest, ReassemblesLinesFromBytesCutAnywhere) {
  // Mixes multi-byte characters, a think tag split over two frames and a tool call whose arguments
  // and late id come in separate frames, so that cuts fall in awkward places.
  const std::string body = test::openai_text_frame("你好 <think>why") + test::openai_text_frame("</think>😀") +
                           test::openai_tool_call_frame(0, std::nullopt, "files", R"({"pa)") +
                           test::openai_tool_call_frame(0, "call_late", std::nullopt, R"(th":"a"})") +
                           test::openai_usage_frame(12, 3) + test::sse_done();
  std::vector<std::string> expected;
  {
    // The expected lines come from the same line cutter fed with the whole body at once, so the
    // loop below tests only the effect of the cuts.
    infra::SseLineBuffer buffer;
    expected = *drain_sse_lines(buffer, body);
  }
  // A cut of one byte splits every multi-byte character; the larger sizes also put several short
  // lines or parts of lines in one piece.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    service.enqueue(LlmRoute::openai_chat_completions, test::sse_response(test::cut_every(body, cut)));
    auto response = send();
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status(), 200);
    Drained drained = drain(*response);
    EXPECT_FALSE(drained.failure.has_value()) << *drained.failure;
    EXPECT_EQ(drained.lines, expected) << "cut every " << cut << " bytes";
  }
}

TEST_F(StreamedRequest, AnInvalidLineEndsTheStreamWithTheDecoderText) {
  // The bad line starts in the first piece and its bad byte opens the second. Index 3 in the error
  // shows that the count runs from the start of the line, across pieces.
  service.enqueue(LlmRoute::openai_chat_completions, test::sse_response({"data: ok\n\ndat", "\xFF\n\n"}));
  auto response = send();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(drain(*response).failure,
            "Stream contains invalid UTF-8 data: invalid utf-8 sequence of 1 bytes from index 3");
}

TEST_F(StreamedRequest, AnEmptyStreamEndsWithoutData) {
  service.enqueue(LlmRoute::openai_chat_completions, test::sse_response({}));
  auto response = send();
  ASSERT_TRUE(response.has_value());
  Drained drained = drain(*response);
  EXPECT_EQ(drained.chunks, 0u);
  EXPECT_FALSE(drained.failure.has_value());
}

TEST_F(StreamedRequest, SilenceAfterTheFirstPayloadEndsWithTheTimeOutText) {
  auto stalled = test::sse_response({test::openai_text_frame("partial")});
  // The first frame is sent and then the service goes silent with the body still open.
  stalled.stall_after_pieces = 1;
  service.enqueue(LlmRoute::openai_chat_completions, stalled);
  auto response = send();
  ASSERT_TRUE(response.has_value());
  // Scaled, the wait lasts 300 ms, but the error names the 60 seconds that were asked for.
  Drained drained = drain(*response, {}, ChunkWait{.chunk_timeout = 60s});
  EXPECT_EQ(drained.chunks, 1u);
  EXPECT_EQ(drained.failure, "Stream timeout - no data received for 60 seconds");
}

TEST_F(StreamedRequest, HeartbeatsRunDuringSilenceWithoutExtendingTheTimeOut) {
  auto stalled = test::sse_response({});
  // The service sends the head and then stalls before the first piece, so send succeeds and the
  // silence falls into the chunk wait.
  stalled.stall_after_pieces = 0;
  service.enqueue(LlmRoute::openai_chat_completions, stalled);
  auto response = send();
  ASSERT_TRUE(response.has_value());
  int beats = 0;
  // A heartbeat that extended the time-out would keep the wait alive forever;
  // the cap turns that fault into a failure instead of a hang.
  ChunkWait wait{.chunk_timeout = 90s, .heartbeat_interval = 5s, .heartbeat = [&]() -> std::expected<void, std::string> {
                   // The scaled 90 s last 450 ms and a beat comes every 25 ms, so about 18 beats
                   // fit. The cap of 200 would take some 5 s and is not reached while the time-out
                   // holds.
                   if (++beats > 200) return std::unexpected("heartbeat kept the wait alive");
                   return {};
                 }};
  StreamItem item = next_stream_item_or_cancel_with_heartbeat(*response, {}, wait);
  ASSERT_TRUE(std::holds_alternative<StreamFailed>(item));
  EXPECT_EQ(std::get<StreamFailed>(item).error, "Stream timeout - no data received for 90 seconds");
  // Asks for far fewer beats than fit, because a busy machine may run them late.
  EXPECT_GE(beats, 2) << "a 90 s silence holds several 5 s heartbeats";
}

TEST_F(StreamedRequest, AHeartbeatErrorEndsTheWaitAndNoIntervalMeansNoHeartbeat) {
  // Queues one stalled answer for each of the two requests below.
  for (int round = 0; round < 2; ++round) {
    auto stalled = test::sse_response({});
    stalled.stall_after_pieces = 0;
    service.enqueue(LlmRoute::openai_chat_completions, stalled);
  }
  auto first = send();
  ASSERT_TRUE(first.has_value());
  // The first beat is due after 25 ms and the time-out after 3 s, so the heartbeat's error must
  // end the wait. Its text is passed on unchanged.
  ChunkWait failing{.chunk_timeout = 600s, .heartbeat_interval = 5s,
                    .heartbeat = []() -> std::expected<void, std::string> { return std::unexpected("E_REQUEST_CANCELLED"); }};
  EXPECT_EQ(std::get<StreamFailed>(next_stream_item_or_cancel_with_heartbeat(*first, {}, failing)).error,
            "E_REQUEST_CANCELLED");

  auto second = send();
  ASSERT_TRUE(second.has_value());
  bool called = false;
  // A callback is set but no interval, and the interval alone decides whether it runs. The wait
  // must then end with the ordinary time-out.
  ChunkWait silent{.chunk_timeout = 30s, .heartbeat_interval = std::nullopt,
                   .heartbeat = [&]() -> std::expected<void, std::string> {
                     called = true;
                     return {};
                   }};
  EXPECT_EQ(std::get<StreamFailed>(next_stream_item_or_cancel_with_heartbeat(*second, {}, silent)).error,
            "Stream timeout - no data received for 30 seconds");
  EXPECT_FALSE(called);
}

TEST_F(StreamedRequest, AStopMidStreamEndsTheWaitAndTheTransfer) {
  auto slow = test::sse_response(std::vector<std::string>(400, test::openai_text_frame("x")));
  slow.delay = 20ms;  // eight seconds in all, unless the transfer is stopped
  service.enqueue(LlmRoute::openai_chat_completions, slow);
  std::stop_source stop;
  auto response = send(stop.get_token());
  ASSERT_TRUE(response.has_value());
  // Takes one chunk before the stopper starts, so the stop is sure to fall after the stream has
  // begun.
  ASSERT_TRUE(std::holds_alternative<StreamData>(
      next_stream_item_or_cancel_with_heartbeat(*response, stop.get_token(), {.chunk_timeout = 600s})));

  std::jthread stopper([&] {
    std::this_thread::sleep_for(30ms);
    stop.request_stop();
  });
  // Chunks keep arriving and the scaled time-out is 3 s, so only the stop can end this loop early.
  Drained drained = drain(*response, stop.get_token(), {.chunk_timeout = 600s});
  EXPECT_EQ(drained.failure, "E_REQUEST_CANCELLED");
  // The server learns of the closed connection in its own time, so the test waits for it instead
  // of reading a counter at once.
  EXPECT_TRUE(service.wait_for_abandoned_bodies(1)) << "the server saw the client leave";
  EXPECT_EQ(service.completed_bodies(), 0u);
}

TEST_F(StreamedRequest, AStoppedTokenEndsTheTransferEvenWhenNobodyWaits) {
  auto stalled = test::sse_response({test::openai_text_frame("x")});
  stalled.stall_after_pieces = 1;
  service.enqueue(LlmRoute::openai_chat_completions, stalled);
  std::stop_source stop;
  auto response = send(stop.get_token());
  ASSERT_TRUE(response.has_value());
  // No chunk wait is running at this moment; the token given to send has to end the transfer by
  // itself.
  stop.request_stop();
  // The chunk already received may still be handed out; then the stop shows.
  StreamItem item = next_stream_item_or_cancel_with_heartbeat(*response, stop.get_token(), {.chunk_timeout = 600s});
  // Both orders are accepted, as the frame may or may not have arrived before the stop. At most
  // one chunk was sent, so the second wait must show the cancellation.
  if (std::holds_alternative<StreamData>(item))
    item = next_stream_item_or_cancel_with_heartbeat(*response, stop.get_token(), {.chunk_timeout = 600s});
  EXPECT_EQ(std::get<StreamFailed>(item).error, "E_REQUEST_CANCELLED");

  std::stop_source already;
  already.request_stop();
  // With a token stopped beforehand send reports the cancellation itself, and no answer is queued
  // for it.
  EXPECT_EQ(send(already.get_token()).error(), "E_REQUEST_CANCELLED");
}

TEST_F(StreamedRequest, AResetMidBodyIsAStreamErrorWithItsCause) {
  auto reset = test::sse_response({test::openai_text_frame("partial")});
  reset.reset_after_pieces = true;
  service.enqueue(LlmRoute::openai_chat_completions, reset);
  auto response = send();
  ASSERT_TRUE(response.has_value());
  Drained drained = drain(*response);
  ASSERT_TRUE(drained.failure.has_value());
  // Only the start is compared, since the cause after the URL depends on how the system words the
  // reset.
  EXPECT_TRUE(drained.failure->starts_with("Stream error: error decoding response body; source[1]: POST " + url() + ": "))
      << *drained.failure;
}

TEST_F(StreamedRequest, AnErrorStatusComesBackWithItsBody) {
  // An error status is not a failed send: the response has a value, is_success is false and the
  // body is read in a separate step.
  service.enqueue(LlmRoute::openai_chat_completions,
                  test::error_response(400, R"({"error":{"message":"stream_options not permitted"}})"));
  auto response = send();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status(), 400);
  EXPECT_FALSE(response->is_success());
  EXPECT_EQ(read_response_text_or_cancel(*response, {}, 600s), R"({"error":{"message":"stream_options not permitted"}})");

  auto slow_body = test::error_response(503, "over");
  slow_body.pieces = {"ov", "er"};
  // Half of the body arrives and the rest is held back, so the limit applies to the complete body
  // and not just to its first bytes.
  slow_body.stall_after_pieces = 1;
  service.enqueue(LlmRoute::openai_chat_completions, slow_body);
  auto stalled = send();
  ASSERT_TRUE(stalled.has_value());
  EXPECT_EQ(read_response_text_or_cancel(*stalled, {}, 30s).error(),
            "POST " + url() +
                ": response body not complete within 30 seconds MODEL_PROVIDER_ERROR: The model service answered but "
                "did not finish sending its answer within 30 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this "
                "wait, at most 600 seconds). Check that it is still running, then try again.");

  // A huge error body is cut at its limit rather than read into memory whole.
  auto endless = test::error_response(500, "");
  // Sends three times the limit and then stalls. A reader that waited for the end of the body
  // would run into the stall, so success here shows that reading stops at the limit.
  endless.pieces.assign(3, std::string(max_error_body_bytes, 'e'));
  endless.stall_after_pieces = 3;
  service.enqueue(LlmRoute::openai_chat_completions, endless);
  auto huge = send();
  ASSERT_TRUE(huge.has_value());
  auto text = read_response_text_or_cancel(*huge, {}, 600s);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->size(), max_error_body_bytes);
  service.release_stalls();
}

TEST_F(StreamedRequest, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
  auto silent = test::sse_response({test::sse_done()});
  silent.stall_before_head = true;
  service.enqueue(LlmRoute::openai_chat_completions, silent);
  // Uses its own 30 s limit, which lasts 150 ms. The head never arrives, so the failure comes from
  // send and not from a chunk wait.
  auto response = send({}, 30s);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), "The model service sent no response within 30 seconds");
  service.release_stalls();
}

TEST_F(StreamedRequest, AnUnreachableServiceGivesTheClientErrorText) {
  int closed_port;
  {
    test::LlmDouble gone;
    // The port is the part after the last colon of the base URL. It is noted while the double is
    // alive and used after the double is gone.
    closed_port = std::stoi(gone.base_url().substr(gone.base_url().rfind(':') + 1));
  }
  // url() is built from this field, so the request and the expected error text below both name the
  // closed port.
  role.base_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
  auto response = send();
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().starts_with("POST " + url() + ": ")) << response.error();
}

}  // namespace
}  // namespace ostrel::llm
