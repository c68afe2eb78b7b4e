// End-to-end: a second launch of the real executable with the same home hands
// its arguments to the running instance and ends; its links reach the
// interface through "deep-link://new-url" or the queue of waiting links.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"

using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;
using namespace std::chrono_literals;

namespace {

// Complete enough for a launch to serve by itself, so ending early is due to the running instance.
// Tests append to a copy.
const std::vector<std::string> launch_arguments = {"--headless", "--port", "0"};

using ostrel::test::connect;

// Taking empties the queue, so this is a step and not a mere look: a second call in a row gives an
// empty list.
OrderedJson take_links(BridgeClient& client) {
  auto answer = client.call("take_pending_deep_link_urls");
  EXPECT_TRUE(answer.ok) << answer.error;
  return answer.value;
}

// Three signs together show a hand-over: the process ended by itself, with exit code 0, and never
// printed that it was listening.
void expect_handed_over(const ostrel::infra::ProcessResult& second) {
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(second.status.exit_code, 0) << second.stderr_text;
  EXPECT_EQ(second.stdout_text.find("listening on"), std::string::npos) << second.stdout_text;
}

// The link is sent before any client connects, so it has to wait in the queue. The
// --scheduled-scan argument is handed over too but is not a link, so it does not show up.
TEST(SingleInstanceE2E, SecondLaunchLinkWaitsUntilTheInterfaceTakesIt) {
  HeadlessApp app;
  auto args = launch_arguments;
  args.push_back("ostrel-desktop://install?x=1");
  args.push_back("--scheduled-scan");
  expect_handed_over(app.launch_again(args));

  auto client = connect(app);
  EXPECT_EQ(take_links(*client), OrderedJson::parse(R"(["ostrel-desktop://install?x=1"])"));
  EXPECT_EQ(take_links(*client), OrderedJson::array());
}

TEST(SingleInstanceE2E, AfterTheFirstTakeTheInterfaceReceivesTheEvent) {
  HeadlessApp app;
  auto client = connect(app);
  // This first take, though empty, is what turns later links into events; without it they would
  // wait in the queue as in the test above.
  EXPECT_EQ(take_links(*client), OrderedJson::array());

  auto args = launch_arguments;
  // The scheme is matched with its case, so of these three links the middle one is dropped and the
  // other two arrive in one event, in order.
  args.insert(args.end(), {"ostrel-desktop://install?x=1", "Ostrel-Desktop://not-ours", "ostrel-desktop://open?s=2"});
  expect_handed_over(app.launch_again(args));
  auto event = client->wait_event("deep-link://new-url", 20s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload, OrderedJson::parse(R"(["ostrel-desktop://install?x=1","ostrel-desktop://open?s=2"])"));
  EXPECT_EQ(take_links(*client), OrderedJson::array());  // not queued as well

  // A launch without a link of the scheme sends no event.
  expect_handed_over(app.launch_again({"--headless", "--scheduled-scan"}));
  EXPECT_FALSE(client->wait_event("deep-link://new-url", 500ms));
}

TEST(SingleInstanceE2E, ALinkThatStartsTheApplicationIsQueued) {
  // Here the link is among the first launch's own arguments, with no second process to hand it
  // over.
  HeadlessApp app({.home = {}, .extra_env = {}, .extra_args = {"ostrel-desktop://install?first=1", "--scheduled-scan"}});
  auto client = connect(app);
  EXPECT_EQ(take_links(*client), OrderedJson::parse(R"(["ostrel-desktop://install?first=1"])"));
}

// The instance is tied to the home. A link launched with the second home must reach only that
// queue, so the first one is checked to be empty as well.
TEST(SingleInstanceE2E, InstancesWithDifferentHomesRunSideBySide) {
  HeadlessApp first;
  HeadlessApp second;  // a home of its own: starts and serves instead of handing over
  ASSERT_NE(first.port(), second.port());
  auto first_client = connect(first);
  auto second_client = connect(second);

  auto args = launch_arguments;
  args.push_back("ostrel-desktop://for-the-second");
  expect_handed_over(second.launch_again(args));
  EXPECT_EQ(take_links(*first_client), OrderedJson::array());
  EXPECT_EQ(take_links(*second_client), OrderedJson::parse(R"(["ostrel-desktop://for-the-second"])"));
}

TEST(SingleInstanceE2E, ALaunchAfterTheInstanceWasKilledRunsItself) {
  // Created here rather than by HeadlessApp because it must outlast the killed instance and serve
  // the next one; that is also why the test removes it at the end.
  const auto home = ostrel::test::make_temp_dir("ostrel-e2e-");
  {
    HeadlessApp killed({.home = home, .extra_env = {}, .extra_args = {}});
    ::kill(killed.pid(), SIGKILL);  // no clean-up: its socket file stays behind
  }
  {
    // Starting is not enough: the hand-over shows that the new instance can be reached despite the
    // socket file left behind.
    HeadlessApp again({.home = home, .extra_env = {}, .extra_args = {}});
    auto client = connect(again);
    auto args = launch_arguments;
    args.push_back("ostrel-desktop://after-restart");
    expect_handed_over(again.launch_again(args));
    EXPECT_EQ(take_links(*client), OrderedJson::parse(R"(["ostrel-desktop://after-restart"])"));
  }
  // The error code form keeps a failed removal from throwing and failing the test.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace
