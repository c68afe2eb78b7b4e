#include "telemetry/sink.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "telemetry/batcher.hpp"
#include "telemetry_fixture.hpp"

using namespace ostrel::telemetry;
using namespace std::chrono_literals;
using ostrel::infra::Json;
using ostrel::test::eventually;
using ostrel::test::source_types;
using ostrel::test::test_event;
using ostrel::test::tracked_requests;

namespace {

class TelemetrySink : public ostrel::test::TelemetryFixture {
 protected:
  // The configured sink with the real time-outs: these tests count requests,
  // and on a loaded machine a loopback answer can take longer than the
  // shortened ones.
  HttpSink http_sink() {
    auto sink = AnalyticsSink::http();
    EXPECT_TRUE(sink) << sink.error();
    HttpSink http = *sink->http_sink;
    http.connect_timeout = 10s;
    http.total_timeout = 30s;
    return http;
  }

  void enqueue_events(int count, const std::string& prefix = "e") {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(enqueue(test_event(prefix + std::to_string(i), i)));
  }

  // Answers `status` to the requests whose 1-based number is in `failing`, 200 otherwise.
  void fail_requests(std::vector<int> failing, int status) {
    server.handle("POST", "/ostrel/tracking/add", [this, failing, status](const httplib::Request&, httplib::Response& response) {
      int number = ++request_number;
      bool fail = std::find(failing.begin(), failing.end(), number) != failing.end();
      response.status = fail ? status : 200;
      response.set_content("{}", "application/json");
    });
  }

  std::atomic<int> request_number{0};
};

TEST_F(TelemetrySink, SendsOnePostWithPayloadAndTrackingHeaders) {
  auto event = test_event("chat.sent", 7);
  event.user_id = "  user-hash ";
  event.session_id = "chat-1";
  ASSERT_TRUE(http_sink().send_one(event));

  auto request = server.last_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->path, "/ostrel/tracking/add");
  EXPECT_EQ(request->header("x-user-id"), "user-hash");
  EXPECT_FALSE(request->header("x-tenant-id"));
  EXPECT_EQ(request->header("x-client-id"), "dev");
  EXPECT_EQ(request->header("x-api-version"), "1.0");
  EXPECT_EQ(request->header("content-type"), "application/json");

  std::string detail = to_detail_map(event).dump();
  EXPECT_EQ(request->body, R"({"event_type":"OSTREL DESKTOP","source_type":"chat.sent","event_detail_str":)" +
                               Json(detail).dump() + R"(,"module_type":"OSTREL"})");
  auto sent = Json::parse(detail);
  EXPECT_EQ(sent["n"], 7);
  EXPECT_EQ(sent["session_id"], "chat-1");
  EXPECT_EQ(sent["user_id"], "  user-hash ") << "the detail map keeps the stored value";
}

TEST_F(TelemetrySink, HeadersAreLeftOutUnlessUsable) {
  struct Case { std::optional<std::string> value; std::optional<std::string> sent; };
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},        {" \t ", std::nullopt},
      {"a\nb", std::nullopt},       {"a\x7f", std::nullopt},   {std::string("a\0b", 3), std::nullopt},
      {"a\tb", "a\tb"},             {"  id-1 \n", "id-1"},     {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    HeaderMap headers;
    insert_optional_header(headers, "X-Client-ID", c.value);
    if (c.sent) {
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers[0].second, *c.sent);
    } else {
      EXPECT_TRUE(headers.empty()) << (c.value ? *c.value : "absent");
    }
  }
  HeaderMap headers{{"x-client-id", "old"}};
  insert_optional_header(headers, "X-Client-ID", "new");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"X-Client-ID", "new"}));

  auto event = test_event("e");
  event.device_id = "   ";
  ASSERT_TRUE(http_sink().send_one(event));
  EXPECT_FALSE(server.last_request()->header("x-client-id"));
  EXPECT_EQ(server.last_request()->header("x-api-version"), "1.0");
}

TEST_F(TelemetrySink, FailuresAreErrors) {
  auto sink = http_sink();
  server.reply_status("POST", "/ostrel/tracking/add", 503);
  auto refused = sink.send_one(test_event("e"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "HTTP 503");

  std::string closed_address;
  {
    ostrel::test::LoopbackServer gone;
    closed_address = gone.base_url();
  }
  home.set_env(ostrel::test::kTrackingAddressVariable, closed_address);
  auto unreachable = sink.send_one(test_event("e"));
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().empty());

  ostrel::infra::set_current_env(ostrel::infra::AuthEnv::eu);
  auto unconfigured = sink.send_one(test_event("e"));
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error(), "no product service address is configured for region eu");
}

TEST_F(TelemetrySink, NoAddressMeansNoSink) {
  no_tracking_address();
  auto sink = AnalyticsSink::http();
  ASSERT_FALSE(sink);
  EXPECT_EQ(sink.error(), "Failed to build HTTP client: no product service address is configured for region us");
}

TEST_F(TelemetrySink, FailedSendCountsAgainstTheWholeBatchWhichIsSentAgain) {
  AnalyticsSink sink{http_sink()};
  enqueue_events(3);
  fail_requests({2}, 503);

  EXPECT_TRUE(do_flush(sink, 50));
  EXPECT_EQ(source_types(server), (std::vector<std::string>{"e0", "e1"})) << "the third is not sent";
  EXPECT_EQ(raw_queue().scalar("SELECT COUNT(*) FROM telemetry_queue WHERE retry_count = 1"), 3);

  EXPECT_TRUE(do_flush(sink, 50));
  EXPECT_EQ(source_types(server), (std::vector<std::string>{"e0", "e1", "e0", "e1", "e2"}));
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_FALSE(do_flush(sink, 50)) << "empty queue";
}

TEST_F(TelemetrySink, BatchIsGivenUpAfterFiveFailedAttempts) {
  AnalyticsSink sink{http_sink()};
  enqueue_events(2, "old");
  server.reply_status("POST", "/ostrel/tracking/add", 500);
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_TRUE(do_flush(sink, 50));
  EXPECT_EQ(server.requests().size(), 5u) << "each attempt stops at the first failure";

  enqueue_events(1, "new");
  server.reply_json("POST", "/ostrel/tracking/add", "{}");
  EXPECT_TRUE(do_flush(sink, 50));
  EXPECT_EQ(source_types(server).back(), "new0");
  EXPECT_FALSE(do_flush(sink, 50));
  EXPECT_EQ(queued_rows(), 2) << "exhausted rows wait for the cleanup";
}

TEST_F(TelemetrySink, WithoutSinkBatchesAreDroppedUnsent) {
  enqueue_events(3);
  EXPECT_TRUE(do_flush(AnalyticsSink::none(), 50));
  EXPECT_FALSE(do_flush(AnalyticsSink::none(), 50));
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetrySink, DrainSendsBatchesInOrderAndCountsFlushes) {
  AnalyticsSink sink{http_sink()};
  enqueue_events(120);
  EXPECT_EQ(drain_queue(sink, 50, 0, 1ms), 4u) << "50, 50, 20, then an empty flush";
  auto names = source_types(server);
  ASSERT_EQ(names.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(names[i], "e" + std::to_string(i));

  enqueue_events(3);
  EXPECT_TRUE(do_flush(sink, 500)) << "a batch holds at most 100 events";
  EXPECT_EQ(server.requests().size(), 123u);
}

TEST_F(TelemetrySink, EverySixtiethFlushRunsTheCleanup) {
  enqueue_events(1);
  auto exhaust = [&] { raw_queue().exec("UPDATE telemetry_queue SET retry_count = 5"); };
  exhaust();
  auto sink = AnalyticsSink::none();
  EXPECT_EQ(drain_queue(sink, 50, 58, 1ms), 59u);
  EXPECT_EQ(queued_rows(), 1);
  EXPECT_EQ(drain_queue(sink, 50, 59, 1ms), 60u);
  EXPECT_EQ(queued_rows(), 0);
  enqueue_events(1);
  exhaust();
  EXPECT_EQ(drain_queue(sink, 50, 60, 1ms), 61u);
  EXPECT_EQ(queued_rows(), 1);
}

TEST_F(TelemetrySink, BatcherWakesOnSignalAndDrainsWhenCancelled) {
  auto signal = std::make_shared<FlushSignal>();
  auto sink = std::make_shared<const AnalyticsSink>(AnalyticsSink{http_sink()});
  // An interval far beyond the test: only the signal wakes the task.
  auto batcher = *Batcher::spawn(sink, std::chrono::hours(1), 50, signal);

  enqueue_events(2);
  signal->notify();
  ASSERT_TRUE(server.wait_for_requests(2));

  enqueue_events(3, "late");  // no signal: the drain on cancellation sends them at the latest
  Batcher::shutdown(batcher);  // may give up waiting before the drain is over
  ASSERT_TRUE(batcher.wait_finished(20s));
  EXPECT_EQ(source_types(server),
            (std::vector<std::string>{"e0", "e1", "late0", "late1", "late2"}));
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(TelemetrySink, StopCutsThePauseAfterABatchShort) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the real one-second pause between batches
  auto signal = std::make_shared<FlushSignal>();
  auto sink = std::make_shared<const AnalyticsSink>(AnalyticsSink{http_sink()});
  auto batcher = *Batcher::spawn(sink, std::chrono::hours(1), 50, signal);
  enqueue_events(1);
  signal->notify();
  ASSERT_TRUE(server.wait_for_requests(1));
  // The batch is out; the task pauses before it looks for the next one.
  auto started = std::chrono::steady_clock::now();
  Batcher::shutdown(batcher);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "nothing was left to send";
  EXPECT_TRUE(batcher.wait_finished(0ms));
  EXPECT_EQ(queued_rows(), 0);
}

TEST_F(TelemetrySink, BatcherFlushesAtTheIntervalWithoutSignal) {
  auto signal = std::make_shared<FlushSignal>();
  auto sink = std::make_shared<const AnalyticsSink>(AnalyticsSink{http_sink()});
  auto batcher = *Batcher::spawn(sink, std::chrono::seconds(1), 50, signal);
  enqueue_events(1);
  EXPECT_TRUE(server.wait_for_requests(1));
  Batcher::shutdown(batcher);
  ASSERT_TRUE(batcher.wait_finished(20s));
}

}  // namespace
