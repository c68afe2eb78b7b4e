// The page's file routes against a session whose files a confined script
// replaced by links to files outside it, through the real executable's
// bridge: the text, image, download and opener commands refuse every form of
// the path (relative to the session, to its folder, absolute, a handle), and
// a link that stays inside is followed as before. A download registered small
// and grown before the page fetches it is limited as it is read, and streamed.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/runtime_manager/runtime_layout.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using namespace std::chrono_literals;

// The memory the process holds now, in KiB.
std::uint64_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  return 0;
}

class SessionFileRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    const fs::path opener = home.path() / "opener.sh";
    write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_OPENER_PROGRAM", opener.string()}, {"OPENER_LOG", opener_log.string()}}});
    client = connect(*app);
    auto path = client->call("get_session_workspace_path", {{"sessionId", "s1"}});
    ASSERT_TRUE(path.ok) << path.error;
    session = path.value.get<std::string>();
    fs::create_directories(outside / "secret");
    write_text(outside / "id_rsa", "OUTSIDE-KEY\n");
    write_text(outside / "shot.png", "\x89PNG OUTSIDE");
    write_text(outside / "secret" / "notes.txt", "OUTSIDE-NOTES\n");
  }

  // The preview route's answer for a resource address the core gave.
  std::string route_of(const std::string& resource_url) const {
    return "/scheme/document-preview/" + resource_url.substr(std::string("document-preview://").size());
  }
  HttpExchange fetch(const std::string& resource_url) {
    return bridge_http_request(app->port(), "GET", route_of(resource_url), {{"X-Ostrel-Window-Token", app->token()}});
  }
  std::string opened() const { return read_text(opener_log); }

  TempHome home;
  fs::path outside = home.path() / "outside";
  fs::path opener_log = home.path() / "opener.log";
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  fs::path session;
};

TEST_F(SessionFileRoutes, EveryFormOfAPathThroughALinkOutIsRefused) {
  ASSERT_EQ(plant_link(session, "id_rsa", outside / "id_rsa"), "");
  ASSERT_EQ(plant_link(session, "shot.png", outside / "shot.png"), "");
  ASSERT_EQ(plant_link(session, "docs", outside / "secret"), "");

  // The forms the page sends a path in.
  const std::function<OrderedJson(const std::string&)> forms[] = {
      [](const std::string& name) { return OrderedJson{{"path", name}, {"sessionId", "s1"}}; },
      [&](const std::string& name) { return OrderedJson{{"path", name}, {"baseDir", session.string()}}; },
      [&](const std::string& name) {
        return OrderedJson{{"path", name}, {"baseDirs", OrderedJson::array({session.string()})}};
      },
      [&](const std::string& name) { return OrderedJson{{"path", (session / name).string()}}; },
      [](const std::string& name) { return OrderedJson{{"path", "@session/" + name}, {"sessionId", "s1"}}; },
  };
  struct Call {
    std::string command;
    std::string name;
    bool in_browser = false;
  };
  const std::vector<Call> calls = {
      {"read_file_content", "id_rsa"},
      {"read_file_content", "docs/notes.txt"},
      {"read_local_image_preview", "shot.png"},
      {"open_document_preview", "id_rsa", true},
      {"open_document_preview", "docs/notes.txt", true},
      {"open_file_in_default_app", "id_rsa"},
      {"open_file_in_default_app", "docs/notes.txt"},
      {"reveal_path_in_file_manager", "id_rsa"},
  };
  for (const Call& call : calls) {
    for (std::size_t form = 0; form < std::size(forms); ++form) {
      OrderedJson args = forms[form](call.name);
      if (call.in_browser) args["inBrowser"] = true;
      SCOPED_TRACE(call.command + " " + args.dump());
      auto answer = client->call(call.command, args);
      ASSERT_FALSE(answer.ok) << answer.value.dump();
      EXPECT_NE(answer.error.find("a symbolic link leads out of the session folder"), std::string::npos)
          << answer.error;
    }
  }
  // The opener was never started.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(opener_log)) << opened();
}

// A link that stays inside the session is followed in every form, as before;
// the opener is handed the file it leads to.
TEST_F(SessionFileRoutes, ALinkThatStaysInsideIsFollowed) {
  write_text(session / "notes.txt", "inside\n");
  ASSERT_EQ(plant_link(session, "latest.txt", "notes.txt"), "");
  auto text = client->call("read_file_content", {{"path", "latest.txt"}, {"sessionId", "s1"}});
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.value, "inside\n");
  auto download = client->call("open_document_preview",
                               {{"path", "latest.txt"}, {"baseDir", session.string()}, {"inBrowser", true}});
  ASSERT_TRUE(download.ok) << download.error;
  EXPECT_EQ(download.value["kind"], "download");
  EXPECT_EQ(fetch(download.value["resourceUrl"]).body, "inside\n");
  auto opened_file = client->call("open_file_in_default_app", {{"path", "latest.txt"}, {"sessionId", "s1"}});
  ASSERT_TRUE(opened_file.ok) << opened_file.error;
  for (int i = 0; i < 500 && !fs::exists(opener_log); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(opened(), fs::canonical(session / "notes.txt").string() + "\n");
}

TEST_F(SessionFileRoutes, ADownloadGrownAfterItWasOfferedIsLimitedAsItIsReadAndStreamed) {
  const fs::path data = session / "data.bin";
  write_text(data, std::string(1024, 'd'));
  auto offered =
      client->call("open_document_preview", {{"path", "data.bin"}, {"sessionId", "s1"}, {"inBrowser", true}});
  ASSERT_TRUE(offered.ok) << offered.error;
  ASSERT_EQ(offered.value["kind"], "download");
  const std::string resource = offered.value["resourceUrl"];
  auto small = fetch(resource);
  EXPECT_EQ(small.body, std::string(1024, 'd'));

  // Grown past the limit by the session's own code: nothing is served.
  fs::resize_file(data, 300ull * 1024 * 1024);
  auto refused = fetch(resource);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "preview file is larger than 100 MB");

  // Grown to the limit: served whole, from the open file, a piece at a time.
  // Halfway through, the core holds little more than before, where a copy of
  // the file would be 100 MB. Measured once the start's own copy of the
  // runtime's uv (40 MB read at once) is in place, the last file it writes.
  const auto uv_copied = runtime::runtime_uv_manifest_path();  // in this test's home, as the core's
  ASSERT_TRUE(uv_copied);
  for (int i = 0; i < 6000 && !fs::exists(*uv_copied); ++i) std::this_thread::sleep_for(10ms);
  fs::resize_file(data, 8ull << 20);
  EXPECT_EQ(fetch(resource).body.size(), 8ull << 20);
  fs::resize_file(data, shell::kPreviewMaxBytes);
  const std::uint64_t before = resident_kib(app->pid());
  std::uint64_t halfway = 0;
  auto served = bridge_http_stream(app->port(), route_of(resource),
                                   {{"X-Ostrel-Window-Token", app->token()}}, [&](std::uint64_t bytes) {
                                     if (!halfway && bytes >= shell::kPreviewMaxBytes / 2)
                                       halfway = resident_kib(app->pid());
                                   });
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.length, shell::kPreviewMaxBytes);
  ASSERT_GT(before, 0u);
  ASSERT_GT(halfway, 0u);
  EXPECT_LT(halfway, before + 32u * 1024) << "the core held " << before << " KiB before and " << halfway
                                          << " KiB halfway";
  EXPECT_TRUE(client->call("get_running_requests").ok) << "the bridge still answers";
}

}  // namespace
}  // namespace ostrel::test
