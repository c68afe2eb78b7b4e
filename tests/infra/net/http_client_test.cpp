/*
 * Drives http_send and http_stream against small HTTP servers that run in the test process, so
 * both ends of a transfer can be checked. http_send gathers the whole body into the response,
 * while http_stream hands the body to a receiver callback and can take a stop token and a callback
 * for the head. Both return a result that holds either a response, whatever its status, or an
 * error with a kind and a message. Most checks therefore look at the result first and then at what
 * the server recorded. The last tests cover the ways a transfer ends early: time-outs, stops, the
 * body bound and a receiver that declines.
 */
#include "infra/net/http_client.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <thread>

#include "infra/net/sse.hpp"
#include "infra/text/user_secrets.hpp"
#include "support/loopback_server.hpp"

using namespace ostrel::infra;
using ostrel::test::LoopbackServer;
using namespace std::chrono_literals;

namespace {

// Generous bounds: they only keep a broken test from hanging.
constexpr auto kSafetyTimeout = 30s;

// Fields not set here keep their defaults, and several tests rely on that: redirects are not
// followed until a test asks for it. Tests about time-outs set their own shorter limits on the
// returned request.
HttpRequest make_request(std::string method, std::string url) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.total_timeout = kSafetyTimeout;
  return request;
}

TEST(HttpClient, SendsMethodPathHeadersAndBodyAndReadsTheJsonReply) {
  LoopbackServer server;
  server.reply_json("POST", "/v1/items", R"({"id":"a1","ok":true})", 201);

  // The query is already percent-encoded and has to arrive byte for byte: the server must see
  // "%20y", neither decoded to a space nor encoded again to "%2520y".
  auto request = make_request("POST", server.base_url() + "/v1/items?mode=fast&x=%20y");
  request.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "k-123"}};
  request.body = std::string(4096, 'b');  // big enough that a client might ask for 100-continue
  auto response = http_send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"id":"a1","ok":true})");
  // Lookup ignores case: this asks for "Content-Type" although the loop below requires the stored
  // names to be lower case.
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  EXPECT_EQ(response->header("content-length"), "21");
  for (const auto& [name, value] : response->headers)
    EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;

  auto recorded = server.last_request();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->method, "POST");
  EXPECT_EQ(recorded->path, "/v1/items");
  EXPECT_EQ(recorded->query, "mode=fast&x=%20y");
  EXPECT_EQ(recorded->header("x-api-key"), "k-123");
  EXPECT_EQ(recorded->header("content-type"), "application/json");
  // libcurl can announce a larger body with an Expect header and wait for the server's go-ahead,
  // which would delay the upload by a round trip.
  EXPECT_FALSE(recorded->header("expect")) << "no 100-continue round trip";
  EXPECT_EQ(recorded->body, request.body);
}

TEST(HttpClient, EveryMethodReachesTheServerAsSent) {
  LoopbackServer server;
  struct Case { const char* method; std::string body; };
  // The empty bodies matter as much as the filled ones: a POST without a body must still go out as
  // a POST, and a HEAD must finish without waiting for a body.
  const Case cases[] = {{"GET", ""}, {"PUT", "put-body"}, {"PATCH", "{}"}, {"DELETE", ""}, {"POST", ""}, {"OPTIONS", ""}, {"HEAD", ""}};
  for (const auto& c : cases) {
    // 204 has no body by definition, so one expectation fits every method in the table, HEAD
    // included.
    server.reply_status(c.method, "/m", 204);
    auto request = make_request(c.method, server.base_url() + "/m");
    request.body = c.body;
    auto response = http_send(request);
    ASSERT_TRUE(response) << c.method << ": " << response.error().message;
    EXPECT_EQ(response->status, 204) << c.method;
    auto recorded = server.last_request();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, c.method);
    EXPECT_EQ(recorded->body, c.body) << c.method;
    // libcurl labels POST data as a form by default, so this fails if that default is left in
    // place for a caller who named no type.
    EXPECT_FALSE(recorded->header("content-type")) << c.method << ": only what the caller sets goes out";
  }
}

TEST(HttpClient, ErrorStatusesAreResponsesNotErrors) {
  LoopbackServer server;
  server.reply_status("GET", "/busy", 503, "try later");
  auto busy = http_send(make_request("GET", server.base_url() + "/busy"));
  ASSERT_TRUE(busy) << busy.error().message;
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, "try later");

  // No route is registered for this path, so the server answers 404 by itself. That is still a
  // completed exchange and has to arrive as a value.
  auto missing = http_send(make_request("GET", server.base_url() + "/nowhere"));
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  LoopbackServer server;
  // The redirect carries a body of its own, so the test can tell whether that body is kept when
  // the redirect is returned as it is and dropped when it is followed. The relative Location has
  // to be resolved against the request's URL.
  server.handle("GET", "/old", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/new");
    res.set_content("moved to /new", "text/plain");
  });
  server.reply_json("GET", "/new", R"({"moved":true})");

  auto request = make_request("GET", server.base_url() + "/old");
  auto as_is = http_send(request);
  ASSERT_TRUE(as_is) << as_is.error().message;
  EXPECT_EQ(as_is->status, 302);
  EXPECT_EQ(as_is->header("location"), "/new");
  EXPECT_EQ(as_is->body, "moved to /new");

  request.follow_redirects = true;
  std::vector<long> heads;
  std::string streamed;
  // Two heads and two bodies cross the wire here, 302 and then 200. Neither callback may see
  // anything of the first, or a consumer would mix "moved to /new" into the real answer.
  auto streamed_response = http_stream(
      request, [&](std::string_view chunk) { streamed += chunk; return true; }, {},
      [&](const HttpResponse& head) { heads.push_back(head.status); });
  ASSERT_TRUE(streamed_response) << streamed_response.error().message;
  // Braces make this a list with the single element 200; parentheses would make 200 zeros.
  EXPECT_EQ(heads, std::vector<long>{200}) << "only the final head is delivered";
  EXPECT_EQ(streamed, R"({"moved":true})");

  auto followed = http_send(request);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, R"({"moved":true})");
  EXPECT_FALSE(followed->header("location")) << "headers are those of the final response";
}

TEST(HttpClient, StreamedChunksArriveInOrderAfterTheHead) {
  LoopbackServer server;
  server.reply_chunks("GET", "/stream", {"alpha-", "beta-", "gamma"}, 20ms, "text/plain");

  // The head's entry also carries the content type, so the first element is "head:200:text/plain".
  // Keeping heads and chunks in one list is what makes their order checkable.
  std::vector<std::string> seen;  // "head:<status>" then the chunks
  auto response = http_stream(
      make_request("GET", server.base_url() + "/stream"),
      [&](std::string_view chunk) {
        seen.emplace_back(chunk);
        return true;
      },
      {}, [&](const HttpResponse& head) { seen.push_back("head:" + std::to_string(head.status) + ":" + head.header("content-type").value_or("")); });
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  // Streamed bytes go to the receiver alone; the returned response keeps only the status and
  // headers.
  EXPECT_TRUE(response->body.empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "head:200:text/plain");
  // Chunks are joined before comparing because the transport may merge or split what the server
  // wrote. Only the order and the total content are fixed, not the number of calls.
  std::string joined;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].starts_with("head:")) << "the head is delivered once";
    joined += seen[i];
  }
  EXPECT_EQ(joined, "alpha-beta-gamma");
}

TEST(HttpClient, ServerSentEventsSplitAcrossChunksAreReassembled) {
  LoopbackServer server;
  // The cuts fall at awkward places: inside a JSON string, between a line end and the blank line
  // that closes the event, and between the CR and LF of a blank line. The keep-alive comment has
  // no data, so its blank line yields nothing and three events remain.
  server.reply_sse("POST", "/chat",
                   {"data: {\"delta\":\"Hel", "lo\"}\n", "\nevent: usage\r\ndata: {\"tokens\":3}\r\n\r", "\n: keep-alive\n\n",
                    "data: [DONE]\n\n"},
                   10ms);
  // One splitter has to live across all receiver calls, since it holds the partial line and the
  // open event between chunks.
  SseSplitter splitter;
  std::vector<SseEvent> events;
  auto request = make_request("POST", server.base_url() + "/chat");
  request.headers = {{"Accept", "text/event-stream"}};
  auto response = http_stream(request, [&](std::string_view chunk) {
    for (auto& e : splitter.feed(chunk)) events.push_back(std::move(e));
    return true;
  });
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->header("content-type"), "text/event-stream");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].data, R"({"delta":"Hello"})");
  EXPECT_EQ(events[1].event, "usage");
  EXPECT_EQ(events[1].data, R"({"tokens":3})");
  EXPECT_EQ(events[2].data, "[DONE]");
}

TEST(HttpClient, ConnectFailureIsReportedWithoutSecrets) {
  std::string closed_url;
  {
    // The server picks a port and gives it up when this scope ends, which leaves an address where
    // nothing is expected to listen.
    LoopbackServer gone;
    closed_url = gone.base_url();
  }
  auto url = closed_url;
  url.insert(url.find("//") + 2, "user:pa55word@");
  auto request = make_request("GET", url + "/x?api_key=query-sekrit&page=2");
  request.headers = {{"Authorization", "Bearer sekrit-token"}};
  request.body = "body-secret";
  auto response = http_send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::connect);
  EXPECT_NE(response.error().message.find(closed_url.substr(7) + "/x?api_key=[redacted]&page=2"), std::string::npos)
      << response.error().message;
  // "sekrit" is part of both the query key and the bearer token, so one search covers the two.
  for (const char* secret : {"sekrit", "pa55word", "body-secret"})
    EXPECT_EQ(response.error().message.find(secret), std::string::npos) << response.error().message;
}

// A server that answers with the key it was sent finds it known already, so
// its words can be cleaned of it wherever they go.
TEST(HttpClient, CredentialHeadersAreRememberedBeforeTheRequestLeaves) {
  LoopbackServer server;
  std::string redacted_in_handler;
  server.handle("GET", "/models", [&](const httplib::Request& request, httplib::Response& response) {
    // This runs on the server's side while http_send is still waiting for the reply. The key is
    // masked here only if the client registered it before sending; registering it after the reply
    // would be too late. The two header keys differ so that remembering one cannot hide that the
    // other was missed.
    redacted_in_handler = redact_user_secrets("key " + request.get_header_value("x-api-key"));
    response.status = 401;
    response.set_content("Incorrect API key provided: " + request.get_header_value("authorization"), "text/plain");
  });
  auto request = make_request("GET", server.base_url() + "/models");
  request.headers = {{"authorization", "Bearer echoed-header-key-1"}, {"x-api-key", "echoed-header-key-2"}};
  auto response = http_send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(redacted_in_handler, "key [redacted]");
  // The scheme word "Bearer" is not part of the secret, so it survives and only the token after it
  // is masked.
  EXPECT_EQ(redact_user_secrets(response->body), "Incorrect API key provided: Bearer [redacted]");

  // A key in the query, as written and decoded.
  server.handle("GET", "/q", [&](const httplib::Request& request, httplib::Response& response) {
    // get_param_value yields the decoded "echoed/query-key-3", while the target still holds
    // "echoed%2Fquery-key-3". Neither text contains the other, so both forms have to be
    // remembered.
    redacted_in_handler = redact_user_secrets("keys " + request.get_param_value("api_key") + " " + request.target);
    response.status = 200;
  });
  ASSERT_TRUE(http_send(make_request("GET", server.base_url() + "/q?api_key=echoed%2Fquery-key-3")));
  EXPECT_EQ(redacted_in_handler, "keys [redacted] /q?api_key=[redacted]");
}

TEST(HttpClient, BadRequestsFailBeforeAnythingIsSent) {
  LoopbackServer server;
  struct Case { std::string method; std::string url; std::pair<std::string, std::string> header; };
  // Each row breaks one thing and keeps the rest valid, so the refusal can only come from that
  // part: a line break in a header value, a space in a header name, an empty name, a line break in
  // the method, a scheme other than HTTP, and text that is no URL.
  const Case cases[] = {
      {"GET", server.base_url() + "/a", {"X-Token", "abc\r\nX-Injected: 1"}},
      {"GET", server.base_url() + "/a", {"Bad Name", "v"}},
      {"GET", server.base_url() + "/a", {"", "v"}},
      {"GET /a HTTP/1.1\r\n", server.base_url() + "/a", {"X-Ok", "v"}},
      {"GET", "file:///etc/passwd", {"X-Ok", "v"}},
      {"GET", "not a url", {"X-Ok", "v"}},
  };
  for (const auto& c : cases) {
    auto request = make_request(c.method, c.url);
    request.headers = {c.header};
    auto response = http_send(request);
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error().kind, HttpErrorKind::other) << response.error().message;
    EXPECT_EQ(response.error().message.find("abc"), std::string::npos) << "header values stay out of errors";
  }
  // One server is shared by the whole loop, so a request that slipped out in any row aimed at it
  // would show up here.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, UntrustedCertificatesAreRefused) {
  // A throw-away self-signed certificate for 127.0.0.1.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  ASSERT_TRUE(key && cert);
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from now for 3600 seconds and names the address the client connects
  // to. That leaves the missing trust chain as the reason to refuse it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject being the same name is what makes it self-signed. Signing comes last
  // because the signature covers all the fields set above.
  X509_set_issuer_name(cert.get(), name);
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  httplib::SSLServer server(cert.get(), key.get());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret page", "text/plain"); });
  // Binding before the thread starts makes the port known here. The wait below then ensures that
  // the server is running before the client connects and before stop is called.
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  auto response = http_send(make_request("GET", "https://127.0.0.1:" + std::to_string(port) + "/"));
  // The server is stopped and joined before the assertions: a failing ASSERT returns at once, and
  // destroying a thread that is still joinable terminates the program.
  server.stop();
  listener.join();
  ASSERT_FALSE(response) << "a self-signed certificate must not be accepted";
  EXPECT_EQ(response.error().kind, HttpErrorKind::other) << response.error().message;
}

TEST(HttpClient, TotalTimeoutEndsAStalledResponse) {
  LoopbackServer server;
  server.reply_stall("GET", "/stall");
  auto request = make_request("GET", server.base_url() + "/stall");
  // Replaces the 30 seconds from make_request, so that the limit under test is the one that ends
  // the transfer.
  request.total_timeout = 300ms;
  auto response = http_stream(request, [](std::string_view) { return true; });
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::timeout) << response.error().message;
}

TEST(HttpClient, IdleTimeoutEndsASilentStreamButNotASlowSteadyOne) {
  LoopbackServer server;
  server.reply_stall("GET", "/stall");
  // Eight pieces about 100 ms apart take longer in total than the 500 ms idle limit used below,
  // yet no gap comes near it. A limit wrongly measured from the start would cut this stream off.
  server.reply_chunks("GET", "/steady", std::vector<std::string>(8, "tick "), 100ms);

  auto stalled = make_request("GET", server.base_url() + "/stall");
  stalled.idle_timeout = 300ms;
  // Left empty until the head callback runs, so a head that never came cannot be taken for a
  // status.
  std::optional<long> head_status;
  auto silent = http_stream(stalled, [](std::string_view) { return true; }, {},
                            [&](const HttpResponse& head) { head_status = head.status; });
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, HttpErrorKind::timeout) << silent.error().message;
  EXPECT_EQ(head_status, 200) << "the head arrived before the silence";

  auto steady = make_request("GET", server.base_url() + "/steady");
  steady.idle_timeout = 500ms;  // shorter than the whole body, longer than each gap
  std::string body;
  auto ok = http_stream(steady, [&](std::string_view chunk) {
    body += chunk;
    return true;
  });
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(body.size(), 8 * std::string("tick ").size());
}

TEST(HttpClient, StopRequestCancelsAStalledTransferPromptly) {
  LoopbackServer server;
  server.reply_stall("GET", "/stall");
  std::stop_source stop;
  // Waiting for the request to reach the server puts the stop in the middle of the transfer, not
  // before it, which a later test covers. The thread is declared after the server and the stop
  // source, so it is joined before the objects it refers to are destroyed.
  std::jthread stopper([&] {
    server.wait_for_requests(1);
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto response = http_stream(make_request("GET", server.base_url() + "/stall"), [](std::string_view) { return true; },
                              stop.get_token());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::cancelled) << response.error().message;
  // Half the safety time-out is 15 seconds, far more than the 50 ms delay needs even on a busy
  // machine, but clearly short of the 30 second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kSafetyTimeout / 2) << "ended by the stop, not a time-out";
}

TEST(HttpClient, AStopRequestedBeforeTheStartSendsNothing) {
  LoopbackServer server;
  server.reply_json("GET", "/x", "{}");
  std::stop_source stop;
  stop.request_stop();
  // The route exists and would answer, so the empty request list below shows that the token is
  // looked at before anything is sent.
  auto response = http_send(make_request("GET", server.base_url() + "/x"), stop.get_token());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::cancelled);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, AGatheredBodyPastItsBoundEndsTheTransferWithAClearError) {
  LoopbackServer server;
  // Tests both sides of the limit: one byte too many fails and exactly the limit passes. The size
  // is part of the path, which gives each pass its own route.
  for (std::size_t size : {max_gathered_body_bytes + 1, max_gathered_body_bytes}) {
    const std::string path = "/answer-" + std::to_string(size);
    server.reply_json("GET", path, std::string(size, 'x'));
    auto response = http_send(make_request("GET", server.base_url() + path));
    if (size > max_gathered_body_bytes) {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().kind, HttpErrorKind::other);
      // The number is 64 * 1024 * 1024 written out, so changing the constant means changing this
      // text too.
      EXPECT_EQ(response.error().detail, "the answer body grew past 67108864 bytes") << response.error().message;
    } else {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->body.size(), size);
    }
  }
}

TEST(HttpClient, ReceiverCanEndTheStream) {
  LoopbackServer server;
  server.reply_chunks("GET", "/many", {"one", "two", "three"}, 20ms);
  int calls = 0;
  auto response = http_stream(make_request("GET", server.base_url() + "/many"), [&](std::string_view) {
    ++calls;
    // False from the receiver ends the transfer. It gets its own error kind, apart from a cancel
    // by stop token, and the receiver must not be called again for the chunks that follow.
    return false;
  });
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::aborted_by_callback) << response.error().message;
  EXPECT_EQ(calls, 1);
}

}  // namespace
