// The web_fetch tool in a chat turn against the model double and a page
// reader double: offered to the model, a page fetched and then served from
// the cache without a request, and the session copy read back through the
// handle the result lists in `path_handles`.
#include <gtest/gtest.h>

#include "chat/files/files_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "chat/web_fetch/web_fetch_tool.hpp"
#include "support/loopback_server.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class WebFetchTurn : public test_support::TurnTest {
 protected:
  test::LoopbackServer reader;

  WebFetchTurn() {
    register_web_fetch_tool(*tool_handlers);
    register_files_tool(*tool_handlers);
    home.set_env("OSTREL_WEB_READER_BASE_URL", reader.base_url() + "/");
    std::string page = "# Release notes\n\n## Fixes\n";
    for (int n = 1; n <= 30; ++n) page += "fix " + std::to_string(n) + "\n";
    reader.handle_unrouted([page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/markdown"); });
  }
};

TEST_F(WebFetchTurn, ThePageIsFetchedOnceThenServedFromTheCacheAndReadThroughItsHandle) {
  const std::string url = "https://notes.example.test/releases";
  answer("", {{"c1", "web_fetch", {{"url", url}}}});
  answer("", {{"c2", "web_fetch", {{"url", url}}}});
  answer("", {{"c3", "files", {{"action", "read"}, {"path_ref", "@tool:c2:file_path"}}}});
  answer("Read them");
  auto result = run(request_saying("what changed?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  const Json tools = Json::parse(requests[0].body)["tools"];
  bool offered = false;
  for (const auto& tool : tools) offered = offered || tool["function"]["name"] == "web_fetch";
  EXPECT_TRUE(offered);
  EXPECT_NE(requests[1].body.find(R"(\"cached\":false)"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find(R"(\"cached\":true)"), std::string::npos) << requests[2].body;
  EXPECT_NE(requests[2].body.find("@tool:c2:file_path"), std::string::npos) << "the handle is listed in path_handles";
  EXPECT_EQ(reader.request_count(), 1u);
  EXPECT_EQ(reader.last_request()->path, "/" + url);
  EXPECT_NE(requests[3].body.find("# Release notes"), std::string::npos) << requests[3].body;
  EXPECT_NE(requests[3].body.find("fix 1"), std::string::npos) << requests[3].body;
}

// With no reader service set, the tool reads the page itself.
class WebFetchLocalReaderTurn : public test_support::TurnTest {
 protected:
  test::LoopbackServer files;

  WebFetchLocalReaderTurn() {
    register_web_fetch_tool(*tool_handlers);
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  }
};

TEST_F(WebFetchLocalReaderTurn, APageFromTheFileServerBecomesMarkdownWithItsSections) {
  files.reply_status("GET", "/manual.html", 200,
                     "<html><head><title>Manual</title></head><body><nav>Menu</nav><h2>Setup</h2><p>Plug it in.</p>"
                     "<h2>Care</h2><p>Keep it dry.</p></body></html>",
                     "text/html; charset=utf-8");
  answer("", {{"c1", "web_fetch", {{"url", files.base_url() + "/manual.html"}}}});
  answer("Done");
  auto result = run(request_saying("read the manual"));
  ASSERT_TRUE(result) << result.error();
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The outline of "# Manual", "## Setup", "Plug it in.", "## Care", "Keep it dry." with blank lines between.
  EXPECT_NE(requests[1].body.find(R"(\"sections\":[\"Setup: lines 3-6 (4 lines)\",\"Care: lines 7-9 (3 lines)\"])"),
            std::string::npos);
  EXPECT_EQ(requests[1].body.find("Menu"), std::string::npos) << "navigation is dropped";
  EXPECT_EQ(files.last_request()->header("user-agent"), "OstrelDesktop/1.0");
}

}  // namespace
}  // namespace ostrel::chat
