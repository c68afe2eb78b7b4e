/*
 * Starts a real bridge on a local port and drives it from outside with HTTP requests and a
 * WebSocket client, checking headers, refusals, answer texts, ordering and shutdown. A client
 * first sends the token that the window registry gave its window, then sends calls as JSON frames
 * whose id comes back in the answer. Synchronous commands go through the main executor and
 * asynchronous ones through the task runner. Tests register small commands in the shared command
 * table and use latches and atomics to force the timing they need. One set-up keeps the bridge up
 * for the whole test, the other lets a test end it while the core lives on.
 */
#include "shell/bridge.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <atomic>
#include <latch>
#include <regex>
#include <thread>

#include "infra/text/user_secrets.hpp"
#include "shell/command_lanes.hpp"
#include "support/bridge_client.hpp"

using namespace ostrel::shell;
using ostrel::test::BridgeClient;
using namespace std::chrono_literals;

namespace {

// Member order matters: the tokens come from windows, and bridge is declared after the five
// objects it is built from, so it is constructed after them and destroyed before them.
struct BridgeFixture {
  AppHandle app;
  CommandTable commands;
  ostrel::infra::TaskRunner tasks{"async commands", 8};
  MainExecutor main;
  WindowRegistry windows;
  std::atomic<int> runs{0};
  std::string main_token = windows.add_window("main");
  std::string preview_token = windows.add_window("document-preview-1");
  std::thread main_thread;
  Bridge bridge{BridgeServices{app, commands, tasks, main, windows}};
  std::uint16_t port = 0;

  // The commands are registered before the bridge starts, so no client can connect to a
  // half-filled table. Port 0 lets the system pick a free port, and start() gives back the one
  // chosen.
  BridgeFixture() {
    commands.add("echo", CommandMode::synchronous, [this](const CommandArgs& args) -> CommandResult {
      // Counted before the arguments are checked, so a call with a missing value raises runs too.
      // A count of zero therefore means that no echo was started at all.
      ++runs;
      auto value = args.required<IpcJson>("value");
      if (!value) return std::unexpected(value.error());
      return *value;
    });
    commands.add("fail", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
      auto text = args.required<std::string>("text");
      // Fails in both cases: with the caller's text when there is one, else with the argument
      // error.
      return std::unexpected(text ? *text : text.error());
    });
    commands.add("slow_async", CommandMode::asynchronous, [this](const CommandArgs& args) -> CommandResult {
      ++runs;
      auto ms = args.required<int>("ms");
      if (!ms) return std::unexpected(ms.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
      return IpcJson("done");
    });
    main_thread = std::thread([this] { main.run(); });
    port = *bridge.start(0);
  }
  // The bridge stops first so that no new calls reach the executor. main.stop() then lets run()
  // return, without which join() would wait forever; a thread still joinable at its destruction
  // would end the program.
  ~BridgeFixture() {
    bridge.stop();
    main.stop();
    main_thread.join();
  }

  // Returns once the token is sent, without waiting for the bridge to accept it. A test that needs
  // an authenticated connection makes a call first and waits for its answer.
  std::unique_ptr<BridgeClient> connect(const std::string& token) {
    auto client = std::make_unique<BridgeClient>(port);
    client->send_token(token);
    return client;
  }
};

TEST(Bridge, ServesTheInterfaceUnderItsPolicyOnlyToItsOwnHost) {
  BridgeFixture f;
  auto page = ostrel::test::bridge_http_get(f.port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("id=\"root\""), std::string::npos);
  auto port = std::to_string(f.port);
  // The port is chosen at run time, so the expected policy is put together from f.port; the two
  // WebSocket sources must name exactly that port.
  EXPECT_EQ(page.content_security_policy,
            "script-src 'self'; connect-src 'self' ws://127.0.0.1:" + port + " ws://localhost:" + port + " document-preview:" +
                "; img-src 'self' data: blob: http: https:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
                "base-uri 'none'");
  // Unknown paths show the main page, so a deep path inside the window never ends in an error.
  for (const char* same : {"/index.html", "/?lang=en", "/index.html?x=1", "/settings", "/index", "/bridge"}) {
    // Even /bridge gives the page when it is asked for with a plain GET.
    auto answer = ostrel::test::bridge_http_get(f.port, same);
    EXPECT_EQ(answer.body, page.body) << same;
    EXPECT_EQ(answer.content_security_policy, page.content_security_policy) << same;
  }
  EXPECT_EQ(ostrel::test::bridge_http_get(f.port, "/", "localhost:" + port).status, 200);
  // The port is right here and only the name is foreign, so the 403 shows that the host name
  // itself is compared.
  EXPECT_EQ(ostrel::test::bridge_http_get(f.port, "/", "evil.example:" + port).status, 403);
}

// Decodes as a stream, because the unpacked size is not known beforehand. The decoder advances in
// and in_left itself, while the output chunk starts afresh on each pass: 150000 bytes with full
// chunks come out as 65536, 65536 and 18928. Corrupt or cut-off input also ends the loop; the
// check after it then records a failure and the bytes decoded so far are returned.
std::string brotli_decoded(const std::string& packed) {
  std::string out;
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t in_left = packed.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(packed.data());
  // Set to this value only so that the loop is entered the first time.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[65536];
    std::size_t out_left = sizeof chunk;
    std::uint8_t* next = chunk;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    // out_left is what the decoder left unused, so the difference is the number of bytes written
    // in this pass.
    out.append(reinterpret_cast<char*>(chunk), sizeof chunk - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  return out;
}

// The packed Brotli bytes go to a client that takes them; the build's
// fingerprinted files may be kept, the page never.
TEST(Bridge, SendsPackedBrotliToClientsTakingItAndLetsOnlyFingerprintedFilesBeKept) {
  BridgeFixture f;
  auto plain_page = ostrel::test::bridge_http_get(f.port, "/");
  std::smatch script;
  // The script's name changes with the build, so it is read from the page. The match points into
  // plain_page.body, which must stay alive and unchanged as long as script is used.
  ASSERT_TRUE(std::regex_search(plain_page.body, script, std::regex("/assets/[^\"]+\\.js")));
  for (const std::string& target : {std::string("/"), script.str()}) {
    auto plain = ostrel::test::bridge_http_get(f.port, target);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.content_encoding, "") << target;
    // The last entry never names br; its wildcard with a quality above zero covers it.
    for (const char* accepted : {"gzip, deflate, br", "br", "gzip;q=1.0, *;q=0.5"}) {
      auto packed = ostrel::test::bridge_http_get(f.port, target, {}, accepted);
      EXPECT_EQ(packed.content_encoding, "br") << target << " " << accepted;
      EXPECT_LT(packed.body.size(), plain.body.size()) << target;
      // Compared inside EXPECT_TRUE so that a failure prints the target and not two whole bodies.
      EXPECT_TRUE(brotli_decoded(packed.body) == plain.body) << target;
      EXPECT_EQ(packed.content_type, plain.content_type);
      EXPECT_EQ(packed.content_security_policy, plain.content_security_policy);
    }
    // "br;q=0" names Brotli but gives it quality zero, which in HTTP means not acceptable, so
    // looking for the letters "br" would not be enough.
    for (const char* refused : {"gzip, deflate", "br;q=0, gzip", "identity"}) {
      auto answer = ostrel::test::bridge_http_get(f.port, target, {}, refused);
      EXPECT_EQ(answer.content_encoding, "") << target << " " << refused;
      EXPECT_TRUE(answer.body == plain.body) << target << " " << refused;
    }
  }
  EXPECT_EQ(plain_page.cache_control, "no-store");
  // An unknown path answers with the page, so it must carry the page's caching rule and not that
  // of the assets.
  EXPECT_EQ(ostrel::test::bridge_http_get(f.port, "/settings", {}, "br").cache_control, "no-store");
  EXPECT_EQ(ostrel::test::bridge_http_get(f.port, script.str(), {}, "br").cache_control,
            "public, max-age=31536000, immutable");
}

TEST(Bridge, RefusesForeignHostOriginAndWrongTokensBeforeAnythingRuns) {
  BridgeFixture f;
  EXPECT_THROW(BridgeClient(f.port, {.host_header = "evil.example:1", .origin_header = ""}), std::runtime_error);
  const std::string port = std::to_string(f.port);
  // A valid port that is not the bridge's: 40000 gives 40001, and 65535, which has no successor,
  // gives 1.
  const std::string other_port = std::to_string(f.port == 65535 ? 1 : f.port + 1);
  struct OriginCase {
    std::string origin;
    bool accepted;
  };
  // Accepted are only plain http, a loopback name and the bridge's own port with nothing after it.
  // The refused entries each break one part of that: the host, the scheme, the port, a trailing
  // path, a user part, or a name that merely begins with 127.0.0.1.
  const OriginCase origins[] = {
      {"http://127.0.0.1:" + port, true},
      {"http://localhost:" + port, true},
      {"http://evil.example", false},
      {"http://evil.example:" + port, false},
      {"null", false},
      {"https://127.0.0.1:" + port, false},
      {"http://127.0.0.1:" + other_port, false},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:" + port + "/page", false},
      {"http://user@127.0.0.1:" + port, false},
      {"http://127.0.0.1.evil.example:" + port, false},
  };
  for (const auto& c : origins) {
    // The handshake happens in the client's constructor, so a refused origin shows as an exception
    // and an accepted one as none.
    if (c.accepted) EXPECT_NO_THROW(BridgeClient(f.port, {.host_header = "", .origin_header = c.origin})) << c.origin;
    else EXPECT_THROW(BridgeClient(f.port, {.host_header = "", .origin_header = c.origin}), std::runtime_error) << c.origin;
  }

  // In turn: a wrong token, a call sent in place of the token, text that is no JSON, and an empty
  // token.
  for (const std::string& first : {std::string(R"({"token":"nope"})"), std::string(R"({"id":1,"cmd":"echo","args":{"value":1}})"),
                                  std::string("not json"), std::string(R"({"token":""})")}) {
    BridgeClient client(f.port);
    client.send_text(first);
    // Sent right behind the bad first frame. It would run if the bridge went on reading after the
    // refusal, and the check of runs at the end would notice.
    client.send_text(R"({"id":2,"cmd":"echo","args":{"value":2}})");
    EXPECT_TRUE(client.closed_by_server(5s)) << first;
    // The page tells a refused token from a core that went away by this code.
    EXPECT_EQ(client.close_code(), std::optional<std::uint16_t>(1008)) << first;
  }
  EXPECT_EQ(f.runs.load(), 0);
}

TEST(Bridge, AnswersCallsWithTheDispatcherTexts) {
  BridgeFixture f;
  auto client = f.connect(f.main_token);
  auto ok = client->call("echo", {{"value", {{"b", 1}, {"a", 2}}}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ostrel::infra::json_dump(ok.value), R"({"b":1,"a":2})");  // key order kept

  // Command names are matched with their case, so "Echo" does not find "echo".
  auto unknown = client->call("Echo", IpcJson::object());
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Command Echo not found");

  auto missing = client->call("echo", {{"val", 1}});
  EXPECT_EQ(missing.error, "invalid args `value` for command `echo`: command echo missing required key value");

  // The read buffer a large frame needed is let go; the frames after it, small or large, read whole.
  for (std::size_t size : {std::size_t{2} << 20, std::size_t{10}, std::size_t{3} << 20}) {
    // The sizes are 2 MiB, 10 bytes and 3 MiB: the small frame follows a large one, and the last
    // needs more room than the first did.
    auto echoed = client->call("echo", {{"value", std::string(size, 'v')}});
    ASSERT_TRUE(echoed.ok) << size;
    EXPECT_EQ(echoed.value, std::string(size, 'v'));
  }
}

// A command's failure may quote a server's words: the answer carries them
// without a key of the user's, and never more than a few kilobytes.
TEST(Bridge, AnErrorAnswerNeverCarriesTheUsersKeyAndIsBounded) {
  BridgeFixture f;
  // The key must be remembered before the failing call, since the answer is cleaned of the secrets
  // known by then.
  ostrel::infra::remember_user_secret("own-bridge-key-0042");
  auto client = f.connect(f.main_token);
  auto quoted = client->call("fail", {{"text", "Endpoint returned status 401: bad key own-bridge-key-0042"}});
  EXPECT_EQ(quoted.error, "Endpoint returned status 401: bad key [redacted]");
  auto flood = client->call("fail", {{"text", std::string(1 << 20, 'w')}});
  // The bound includes the note: 1 << 20 is 1048576 characters, of which 3964 are kept, and the 36
  // characters of the note bring the answer to 4000.
  EXPECT_EQ(flood.error, std::string(3964, 'w') + "... [cut: 1048576 characters in all]");
}

TEST(Bridge, SynchronousCallsAreAnsweredInSendOrderAndAsyncOnesDoNotBlockThem) {
  BridgeFixture f;
  auto client = f.connect(f.main_token);
  auto slow = client->send_call("slow_async", {{"ms", 300}});
  std::vector<std::int64_t> ids;
  // All the calls are sent before any answer is read, so the echoes pile up behind a slow call
  // that is still sleeping.
  for (int i = 0; i < 50; ++i) ids.push_back(client->send_call("echo", {{"value", i}}));
  std::vector<int> answered;
  for (auto id : ids) answered.push_back(client->read_answer(id).value.get<int>());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(answered[i], i);
  // Read last, and matched by its id like the others, so the late answer cannot be taken for an
  // echo's.
  auto async_answer = client->read_answer(slow);
  EXPECT_TRUE(async_answer.ok);
  EXPECT_EQ(async_answer.value, "done");
}

// A command run off the main thread still answers before the later calls of
// its connection, and holds up no call of another connection.
TEST(Bridge, WorkerRunCommandKeepsItsConnectionsOrderAndHoldsUpNoOther) {
  BridgeFixture f;
  // Put in place before any in_order_on_worker command is called; this is the only test here that
  // uses that mode.
  f.app.states.manage(std::make_shared<CommandLanes>(f.main));
  std::latch release(1);
  std::atomic<bool> running{false};
  // Parks its worker until the test counts the latch down, so the slow call lasts as long as the
  // checks need and not for a guessed time.
  f.commands.add("ordered_slow", CommandMode::in_order_on_worker, [&](const CommandArgs&) -> CommandResult {
    running = true;
    release.wait();
    return IpcJson("slow done");
  });
  auto a = f.connect(f.main_token);
  auto b = f.connect(f.main_token);
  auto slow = a->send_call("ordered_slow", IpcJson::object());
  auto after = a->send_call("echo", {{"value", 1}});
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!running && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(running);

  // Both checks must come before count_down(). The other connection is answered while the slow
  // call is held, and the first one gets no frame, although its echo has nothing to wait for but
  // its turn.
  EXPECT_EQ(b->call("echo", {{"value", 2}}).value, 2);
  EXPECT_FALSE(a->read_frame(100ms));
  release.count_down();
  std::vector<std::int64_t> order;
  for (int i = 0; i < 2; ++i) {
    // Raw frames are read, not answers by id, because the order of arrival is what is being
    // tested.
    auto frame = a->read_frame(20s);
    ASSERT_TRUE(frame);
    order.push_back((*ostrel::infra::ordered_json_parse(*frame))["id"].get<std::int64_t>());
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{slow, after}));
}

// A command answering JSON text: its frame is the one a JSON answer of the same
// value gives, byte for byte.
TEST(Bridge, TextAnswersAreSentAsTheyAre) {
  BridgeFixture f;
  auto kept = std::make_shared<const std::string>(R"([{"b":1,"a":"é"}])");
  // Captures kept by reference, so giving kept a new text later changes what the command answers.
  f.commands.add_text("listing", CommandMode::synchronous, [&](const CommandArgs&) -> TextResult { return kept; });
  auto client = f.connect(f.main_token);
  client->send_text(R"({"id":7,"cmd":"listing","args":{}})");
  auto text_frame = client->read_frame(20s);
  // Uses the same id as the call before it, so the two frames can be compared whole. The é is sent
  // as an escape here and must come back as plain UTF-8 bytes.
  client->send_text(R"({"id":7,"cmd":"echo","args":{"value":[{"b":1,"a":"\u00e9"}]}})");
  auto json_frame = client->read_frame(20s);
  ASSERT_TRUE(text_frame && json_frame);
  EXPECT_EQ(*text_frame, *json_frame);
  EXPECT_EQ(*text_frame, R"({"id":7,"ok":true,"value":[{"b":1,"a":"é"}]})");

  // A kept text of megabytes, which goes out in many socket writes, arrives whole, each time.
  std::string large = "[";
  // Puts a comma before every entry but the first: [{"id":"session-0"},{"id":"session-1"} and so
  // on, 2288891 bytes with both brackets.
  for (int i = 0; i < 100000; ++i) large += (i ? "," : "") + std::string(R"({"id":"session-)") + std::to_string(i) + R"("})";
  large += ']';
  // Replaced only once both earlier answers have been read, because the command reads kept on
  // another thread without a lock.
  kept = std::make_shared<const std::string>(large);
  for (int id : {8, 9}) {
    // Doubled braces are fmt's way to write a literal brace; only the single pair takes the id.
    client->send_text(fmt::format(R"({{"id":{},"cmd":"listing","args":{{}}}})", id));
    auto frame = client->read_frame(60s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(*frame == fmt::format(R"({{"id":{},"ok":true,"value":{}}})", id, large)) << frame->size();
  }
}

// Synchronous calls may run on the bridge's own thread while the executor
// idles, and still run one at a time, count as on the executor, and come
// after the calls posted to it before them.
TEST(Bridge, SynchronousCallsRunAloneOnTheExecutorAndAfterWhatWasPostedFirst) {
  BridgeFixture f;
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> not_on_executor{0};
  auto exclusive = [&] {
    // Alone, a call raises in_flight to 1; two that overlap raise it to 2, and most keeps the
    // highest value seen. The short sleep below makes an overlap more likely to be caught.
    most = std::max(most.load(), ++in_flight);
    if (!f.main.is_main_thread()) ++not_on_executor;
    std::this_thread::sleep_for(50us);
    --in_flight;
  };
  f.commands.add("exclusive", CommandMode::synchronous, [&](const CommandArgs&) -> CommandResult {
    exclusive();
    bool ran_inline = false;
    f.main.post([&] { ran_inline = true; });  // from the executor itself: runs at once
    // True only if the posted function ran before post() returned.
    return ran_inline;
  });
  auto a = f.connect(f.main_token);
  auto b = f.connect(f.main_token);
  std::atomic<bool> answered{false};
  // Keeps posting work while the clients call, so that their calls find the executor sometimes
  // idle and sometimes busy.
  std::thread poster([&] {
    while (!answered) {
      f.main.post(exclusive);
      std::this_thread::sleep_for(100us);
    }
  });
  for (int i = 0; i < 100; ++i) {
    for (auto* client : {a.get(), b.get()}) EXPECT_EQ(client->call("exclusive").value, true);
  }
  answered = true;
  poster.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(not_on_executor.load(), 0);

  std::latch release(1);
  std::vector<std::string> order;
  // Blocks the executor, so the echo sent next has posted work ahead of it and must stay
  // unanswered until the latch opens.
  f.main.post([&] {
    release.wait();
    order.push_back("posted");
  });
  auto id = a->send_call("echo", {{"value", 1}});
  EXPECT_FALSE(a->read_frame(100ms));
  release.count_down();
  EXPECT_EQ(a->read_answer(id).value, 1);
  f.main.post([&] { order.push_back("after"); });
  // This answer also serves as the wait: the call comes after the function posted before it, so
  // once it is back both entries have been written and order can be read here without a lock.
  EXPECT_EQ(a->call("echo", {{"value", 2}}).value, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "after"}));
}

// The token a connection sent decides which window it speaks for, and so which commands it may
// call.
TEST(Bridge, ShellCommandsFollowTheWindowGrants) {
  BridgeFixture f;
  auto main_window = f.connect(f.main_token);
  auto preview = f.connect(f.preview_token);
  EXPECT_TRUE(main_window->call("plugin:os|platform").ok);
  // The product's name and version, the ones the log and telemetry report.
  EXPECT_EQ(main_window->call("plugin:app|name").value, "Ostrel Desktop");
  EXPECT_EQ(main_window->call("plugin:app|version").value, "2606.29.1");
  EXPECT_EQ(preview->call("plugin:os|platform").error, "Command plugin:os|platform not allowed by ACL");
  // The main window has limits as well: a plugin command that is not granted is refused even
  // there.
  EXPECT_EQ(main_window->call("plugin:dialog|open").error, "Command plugin:dialog|open not allowed by ACL");
  EXPECT_TRUE(preview->call("plugin:event|listen", {{"event", "x"}}).ok);
  // The main window calls every application command; a preview window only its page's.
  EXPECT_TRUE(main_window->call("echo", {{"value", 1}}).ok);
  // The command exists, yet the refusal speaks of the grant. A command that is granted but absent
  // gives "not found" instead, as the last check shows.
  EXPECT_EQ(preview->call("echo", {{"value", 1}}).error, "Command echo not allowed by ACL");
  // Granted but not provided by this shell.
  EXPECT_EQ(main_window->call("plugin:tray|new").error, "Command plugin:tray|new not found");
}

TEST(Bridge, EventsReachEveryConnectedWindow) {
  BridgeFixture f;
  auto a = f.connect(f.main_token);
  auto b = f.connect(f.preview_token);
  // A call makes sure both sockets are authenticated before the event goes out.
  ASSERT_TRUE(a->call("echo", {{"value", 0}}).ok);
  // A preview window may not call echo, so listen is its round trip. The first window never calls
  // listen and still gets the event.
  ASSERT_TRUE(b->call("plugin:event|listen", {{"event", "chat:done"}}).ok);
  f.app.events.emit("chat:done", {{"request_id", "r1"}, {"content", "hi"}});
  for (auto* client : {a.get(), b.get()}) {
    auto event = client->wait_event("chat:done", 5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(ostrel::infra::json_dump(event->payload), R"({"request_id":"r1","content":"hi"})");
  }
}

// An event another thread sent while a call ran goes out before that call's
// answer, wherever the call ran.
TEST(Bridge, AnEventSentBeforeAnAnswerArrivesFirst) {
  BridgeFixture f;
  f.commands.add("emit_elsewhere", CommandMode::synchronous, [&](const CommandArgs&) -> CommandResult {
    // The join means that emit() has returned before the command gives its answer, so the event is
    // surely the earlier of the two.
    std::thread([&] { f.app.events.emit("side", {{"n", 1}}); }).join();
    return IpcJson("answered");
  });
  auto client = f.connect(f.main_token);
  ASSERT_TRUE(client->call("echo", {{"value", 0}}).ok);
  // Repeated because a wrong order could come out right by chance in a single run.
  for (int i = 0; i < 20; ++i) {
    client->send_call("emit_elsewhere", IpcJson::object());
    std::vector<std::string> kinds;
    for (int frame = 0; frame < 2; ++frame) {
      auto text = client->read_frame(20s);
      ASSERT_TRUE(text);
      // Events are told from answers by their "event" key.
      kinds.push_back(ostrel::infra::ordered_json_parse(*text)->contains("event") ? "event" : "answer");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"event", "answer"})) << "call " << i;
  }
}

TEST(Bridge, MalformedCallsAreAnsweredNotFatal) {
  BridgeFixture f;
  auto client = f.connect(f.main_token);
  // Has an id but no command name, so the bridge can still address its error answer; the call
  // afterwards shows that the connection stays usable.
  client->send_text(R"({"id":9,"args":{}})");
  auto answer = client->read_answer(9);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error.find("Invalid IPC call"), std::string::npos);
  EXPECT_TRUE(client->call("echo", {{"value", 1}}).ok);
}

// The core outlives the bridge here: the bridge is stopped and destroyed while
// calls are still queued on the main executor or still running as tasks.
struct CoreWithShortLivedBridge {
  AppHandle app;
  CommandTable commands;
  ostrel::infra::TaskRunner tasks{"async commands", 16};
  // No thread runs this executor by itself. Each test decides who does, and until then synchronous
  // calls stay queued.
  MainExecutor main;
  WindowRegistry windows;
  std::atomic<int> runs{0};
  std::string token = windows.add_window("main");
  // Held by pointer so that a test can destroy the bridge alone. It starts while the members are
  // being initialised, before echo is registered below, so clients may connect only once the whole
  // object is built.
  std::unique_ptr<Bridge> bridge = std::make_unique<Bridge>(BridgeServices{app, commands, tasks, main, windows});
  std::uint16_t port = *bridge->start(0);

  CoreWithShortLivedBridge() {
    commands.add("echo", CommandMode::synchronous, [this](const CommandArgs& args) -> CommandResult {
      ++runs;
      return *args.required<IpcJson>("value");
    });
  }
};

TEST(Bridge, ACallStillQueuedOnTheMainExecutorRunsSafelyAfterTheBridgeIsGone) {
  CoreWithShortLivedBridge core;
  BridgeClient client(core.port);
  client.send_token(core.token);
  client.send_call("echo", {{"value", 1}});
  // Malformed calls are answered by the bridge itself, so once this answer is
  // back the echo before it has been handed to the (not yet running) main executor.
  client.send_text(R"({"id":99,"args":{}})");
  ASSERT_FALSE(client.read_answer(99).ok);

  // Nothing has run the executor so far. The queued echo runs on this thread after the bridge is
  // destroyed, so it must not depend on the bridge; a count of 1 shows that it ran and was not
  // dropped.
  core.bridge.reset();
  core.main.run_pending();
  EXPECT_EQ(core.runs.load(), 1);
  EXPECT_TRUE(client.closed_by_server(5s));
}

// An outer event loop (the window's) runs every call itself: its calls may
// touch a toolkit that has one thread.
TEST(Bridge, AnOuterEventLoopRunsEveryCallOnItsOwnThread) {
  CoreWithShortLivedBridge core;
  std::atomic<bool> done{false};
  std::thread::id loop_thread;
  std::latch bound(1);
  std::thread loop([&] {
    core.main.bind_to_current_thread();
    // A plain variable is enough: it is written before count_down() and read only after the wait
    // on that latch has returned.
    loop_thread = std::this_thread::get_id();
    bound.count_down();
    // Polls as a window's event loop would; calls are carried out only inside run_pending().
    while (!done) {
      core.main.run_pending();
      std::this_thread::sleep_for(1ms);
    }
  });
  bound.wait();
  std::atomic<int> elsewhere{0};
  core.commands.add("where", CommandMode::synchronous, [&](const CommandArgs&) -> CommandResult {
    if (std::this_thread::get_id() != loop_thread) ++elsewhere;
    return IpcJson(true);
  });
  BridgeClient client(core.port);
  client.send_token(core.token);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(client.call("where").ok);
  EXPECT_EQ(elsewhere.load(), 0);
  done = true;
  loop.join();
}

TEST(Bridge, AnswersFinishingWhileTheBridgeStopsAreDroppedSafely) {
  constexpr int calls = 8;
  for (int round = 0; round < 30; ++round) {
    CoreWithShortLivedBridge core;
    std::atomic<int> started{0};
    std::latch release(1);
    core.commands.add("wait_async", CommandMode::asynchronous, [&](const CommandArgs&) -> CommandResult {
      ++started;
      release.wait();
      return IpcJson("done");
    });
    std::thread main_thread([&] { core.main.run(); });
    {
      BridgeClient client(core.port);
      client.send_token(core.token);
      // All eight calls block on the latch at once, so the task runner must be able to run at
      // least eight tasks side by side, or started would never reach calls.
      for (int i = 0; i < calls; ++i) client.send_call("wait_async", IpcJson::object());
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (started.load() < calls && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      EXPECT_EQ(started.load(), calls);
      // The answers race the bridge's end; vary which side tends to win.
      release.count_down();
      // Evaluated from left to right: the waits go 0, 40, 80, 120, 160 and 200 microseconds and
      // start again, so round 8 waits 80.
      std::this_thread::sleep_for(std::chrono::microseconds(round % 6 * 40));
      // Destroyed inside the client's scope, so the connection is still open when the bridge goes
      // away.
      core.bridge.reset();
    }
    core.main.stop();
    main_thread.join();
    // The command holds references to started and release, so its tasks must have finished before
    // those go out of scope at the end of the round.
    EXPECT_TRUE(core.tasks.wait_finished(ostrel::infra::deadline_after(20s)));
    // One failing round is enough; the remaining ones would mostly repeat its messages.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
