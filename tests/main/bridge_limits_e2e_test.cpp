// End-to-end: what the bridge does with hostile or careless clients. The real
// executable, headless, must stay up and keep serving well-behaved windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"

using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using ostrel::test::connect;

void expect_serving(const HeadlessApp& app) {
  auto client = connect(app);
  auto answer = client->call("get_log_profile");
  EXPECT_TRUE(answer.ok) << answer.error;
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

bool any_stored_chat(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename() == "chat.session.json") return true;
  }
  return false;
}

TEST(BridgeLimits, DeeplyNestedFramesAreRefusedWithAClearErrorAndNothingStored) {
  HeadlessApp app;
  auto client = connect(app);
  struct Case {
    const char* name;
    std::string frame;
    std::string id;  // as the answer gives it
  };
  const Case cases[] = {
      {"a call id nested 100,000 levels", R"({"id":)" + nested_arrays(100'000) + R"(,"cmd":"get_log_profile"})",
       "null"},
      {"a chat nested 20,000 levels",
       R"({"id":1,"cmd":"save_chat_session","args":{"request":{"session":{"id":"deep","title":"Deep",)"
       R"("createdAt":1,"updatedAt":1,"messages":[{"role":"user","content":)" +
           nested_arrays(20'000) + "}]}}}}",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->send_text(c.frame);
    auto text = client->read_answer_frame(20s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"id":)" + c.id + R"(,"ok":false,"error":"Invalid IPC call: JSON nested deeper than 512 levels"})");
  }
  EXPECT_FALSE(any_stored_chat(app.home()));
  EXPECT_EQ(client->call("get_log_profile").value, "release");  // the same socket still serves
}

// A frame that is no valid JSON is still answered under its id wherever the
// id can be read, so the caller never waits for an answer that cannot come.
TEST(BridgeLimits, AFrameWithALoneSurrogateIsRefusedUnderItsOwnId) {
  HeadlessApp app;
  auto client = connect(app);
  struct Case {
    const char* name;
    std::string frame;
    std::string id;
  };
  const Case cases[] = {
      {"in the arguments, id first", R"({"id":7,"cmd":"save_chat_session","args":{"request":{"t":"\ud800"}}})", "7"},
      {"in the arguments, id last", R"({"cmd":"save_chat_session","args":{"x":["a\"]",{"t":"\ud800"}]},"id":8})",
       "8"},
      {"in the command's name, a text id", R"({ "id" : "call-9" , "cmd":"\ud800x"})", R"("call-9")"},
      {"a low surrogate alone", R"({"id":10,"cmd":"get_log_profile","args":{"v":"\udc00"}})", "10"},
      {"no id at all", R"({"cmd":"get_log_profile","args":{"v":"\ud800"}})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->send_text(c.frame);
    auto text = client->read_answer_frame(20s);
    ASSERT_TRUE(text);
    const auto answer = OrderedJson::parse(*text);
    EXPECT_EQ(answer["id"].dump(), c.id) << *text;
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    EXPECT_TRUE(error.starts_with("Invalid IPC call: ")) << error;
    EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
  }
  EXPECT_FALSE(any_stored_chat(app.home()));
  EXPECT_EQ(client->call("get_log_profile").value, "release");
}

TEST(BridgeLimits, OnlyASmallFrameIsReadBeforeTheToken) {
  HeadlessApp app;
  struct Case {
    const char* name;
    std::string first_frame;
  };
  const Case cases[] = {
      {"the right token padded past 4 KB", R"({"token":")" + app.token() + "\"" + std::string(5000, ' ') + "}"},
      {"8 KB of anything", std::string(8192, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeClient client(app.port());
    client.send_text(c.first_frame);
    EXPECT_TRUE(client.closed_by_server(10s));
  }
  // After the token, frames far larger than the first are read.
  auto client = connect(app);
  auto big = client->call("no_such_command", {{"padding", std::string(200'000, 'p')}});
  EXPECT_EQ(big.error, "Command no_such_command not found");
}

TEST(BridgeLimits, SocketsWithoutATokenAreCappedAndClosedAfterADeadline) {
  HeadlessApp app;
  std::vector<std::unique_ptr<BridgeClient>> idle;
  for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<BridgeClient>(app.port()));
  // The newest connections push out the oldest idle ones, so a window still gets in.
  auto client = connect(app);
  EXPECT_EQ(client->call("get_log_profile").value, "release");
  EXPECT_TRUE(idle.front()->closed_by_server(2s));
  // An idle socket that was not pushed out is closed once its time for the token is over.
  EXPECT_TRUE(idle.back()->closed_by_server(20s));
  EXPECT_EQ(client->call("get_log_profile").value, "release");
}

TEST(BridgeLimits, AClientThatDoesNotReadIsClosedOnceItsAnswersPileUp) {
  HeadlessApp app;
  auto client = connect(app);
  // A frame without "cmd" is answered at once and its answer carries the 1 MB id.
  const std::string frame = R"({"id":")" + std::string(1 << 20, 'i') + "\"}";
  try {
    for (int i = 0; i < 100; ++i) client->send_text(frame);
  } catch (const std::exception&) {
    // the bridge closed the socket while frames were still being sent
  }
  EXPECT_TRUE(client->closed_by_server(60s));
  expect_serving(app);
}

}  // namespace
