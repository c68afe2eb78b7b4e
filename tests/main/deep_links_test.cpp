/*
 * Follows deep links from a second instance's arguments to the interface. Links of the program's
 * own scheme are filtered out of the arguments and emitted as one event, while the scheduler gets
 * the full argument list. A listener queues the links of such events until the first take, which
 * returns the queue and marks the interface as ready; later links are no longer queued. The
 * listener must therefore be attached before the links are emitted, and the take command needs the
 * same queue among the application's managed states.
 */
#include "main/deep_links.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "main/commands/command_table.hpp"
#include "support/temp_home.hpp"

using namespace ostrel::main;
using ostrel::shell::AppHandle;
using ostrel::infra::IpcJson;
using Strings = std::vector<std::string>;

namespace {

// The events an application emits to its windows.
struct EmittedEvents {
  std::vector<std::pair<std::string, IpcJson>> seen;
  // The callback keeps a pointer to this object, so the object must stay in place and outlive
  // every emit. Declare it after the application it listens to.
  explicit EmittedEvents(AppHandle& app) {
    app.events.attach_window([this](std::string_view name, const IpcJson& payload) {
      seen.emplace_back(std::string(name), payload);
    });
  }
};

TEST(DeepLinks, OwnSchemeLinksAreMatchedExactlyAndKeptInOrder) {
  EXPECT_EQ(own_scheme_links({"ostrel-desktop://install?x=1", "--scheduled-scan", "Ostrel-Desktop://caps",
                              "OSTREL-DESKTOP://upper", "ostrel-desktop:/one-slash", "ostrel-desktop:",
                              " ostrel-desktop://leading-space", "ostrel-desktop://", "ostrel-desktop://b"}),
            (Strings{"ostrel-desktop://install?x=1", "ostrel-desktop://", "ostrel-desktop://b"}));
  EXPECT_TRUE(own_scheme_links({}).empty());
}

TEST(DeepLinks, SecondInstanceEmitsOneEventAndHandsAllArgumentsToTheScheduler) {
  struct Case {
    const char* name;
    Strings arguments;
    // No value means that no event may be emitted at all, which differs from an event with an
    // empty array.
    std::optional<Strings> event;
  };
  const Case cases[] = {
      {"two links and another argument", {"ostrel-desktop://a", "--scheduled-scan", "ostrel-desktop://b"},
       Strings{"ostrel-desktop://a", "ostrel-desktop://b"}},
      {"no link", {"--scheduled-scan", "--scheduled-task-id", "t1"}, std::nullopt},
      {"scheme in other case", {"Ostrel-desktop://a"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHandle app;
    EmittedEvents events(app);
    std::vector<Strings> scheduled;
    on_second_instance(app, c.arguments, "/somewhere", [&](const Strings& arguments) -> std::expected<void, std::string> {
      scheduled.push_back(arguments);
      return {};
    });
    if (c.event) {
      ASSERT_EQ(events.seen.size(), 1u);
      EXPECT_EQ(events.seen[0].first, "deep-link://new-url");
      EXPECT_EQ(events.seen[0].second, IpcJson(*c.event));
    } else {
      EXPECT_TRUE(events.seen.empty());
    }
    // The scheduler is called exactly once in every case, with links and other arguments alike,
    // even when the list is empty.
    EXPECT_EQ(scheduled, std::vector<Strings>{c.arguments});
  }
}

TEST(DeepLinks, SchedulerFailureOrAbsenceDoesNotHoldBackTheLinks) {
  ostrel::test::TempHome home;
  AppHandle app;
  EmittedEvents events(app);
  on_second_instance(app, {"ostrel-desktop://a"}, "", [](const Strings&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no scheduler"));
  });
  // An empty handler stands for an absent scheduler; it must not be called.
  on_second_instance(app, {"ostrel-desktop://b"}, "", ScheduledRunArgsHandler{});
  // This window is added beside the recording one, which still receives the third link.
  app.events.attach_window([](std::string_view, const IpcJson&) { throw std::runtime_error("window gone"); });
  std::vector<Strings> scheduled;
  on_second_instance(app, {"ostrel-desktop://c"}, "", [&](const Strings& arguments) -> std::expected<void, std::string> {
    scheduled.push_back(arguments);
    return {};
  });
  ASSERT_EQ(events.seen.size(), 3u);
  EXPECT_EQ(events.seen[1].second, IpcJson(Strings{"ostrel-desktop://b"}));
  EXPECT_EQ(scheduled, std::vector<Strings>{{"ostrel-desktop://c"}});  // a failing window did not stop it
}

TEST(DeepLinks, LinksWaitForTheFirstTakeAndThenBelongToTheInterface) {
  AppHandle app;
  auto pending = std::make_shared<PendingDeepLinkUrls>();
  listen_for_pending_deep_links(app, pending);

  app.events.emit("deep-link://new-url", IpcJson(Strings{"ostrel-desktop://1", "ostrel-desktop://2"}));
  app.events.emit("other-event", IpcJson(Strings{"ostrel-desktop://other"}));
  app.events.emit("deep-link://new-url", IpcJson(Strings{"ostrel-desktop://2"}));  // repeats are kept
  // Payloads that are not arrays of texts are dropped whole.
  for (const IpcJson& bad : {IpcJson("ostrel-desktop://single"), IpcJson::parse(R"(["ostrel-desktop://x", 1])"),
                             IpcJson::object(), IpcJson()}) {
    app.events.emit("deep-link://new-url", bad);
  }
  app.events.emit("deep-link://new-url", IpcJson::array());

  EXPECT_EQ(take_pending_deep_link_urls_impl(*pending),
            (Strings{"ostrel-desktop://1", "ostrel-desktop://2", "ostrel-desktop://2"}));
  EXPECT_TRUE(take_pending_deep_link_urls_impl(*pending).empty());

  // The first take has handed the links over to the interface, so a later one reaches it by the
  // event alone. Queuing it as well would deliver it twice.
  app.events.emit("deep-link://new-url", IpcJson(Strings{"ostrel-desktop://late"}));
  EXPECT_TRUE(take_pending_deep_link_urls_impl(*pending).empty());
}

TEST(DeepLinks, ConcurrentLinksAreEitherQueuedOnceOrLeftToTheInterface) {
  AppHandle app;
  auto pending = std::make_shared<PendingDeepLinkUrls>();
  listen_for_pending_deep_links(app, pending);
  constexpr int total = 2000;
  std::jthread sender([&] {
    for (int i = 0; i < total; ++i) app.events.emit("deep-link://new-url", IpcJson(Strings{std::to_string(i)}));
  });
  Strings taken = take_pending_deep_link_urls_impl(*pending);
  // Joining first means that no emit is still running, so the second take sees whatever was left
  // in the queue.
  sender.join();
  Strings later = take_pending_deep_link_urls_impl(*pending);  // a link queued while the first take ran
  taken.insert(taken.end(), later.begin(), later.end());
  // Comparing each element with its index rules out gaps, repeats and reordering. The length is
  // left open, since the first take may run before, amid or after the 2,000 emits.
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], std::to_string(i));  // a prefix, in order
  EXPECT_TRUE(take_pending_deep_link_urls_impl(*pending).empty());
}

TEST(DeepLinks, TakeCommandReadsTheManagedStateAndAnswersAnArray) {
  auto table = build_command_table();
  const auto* command = table.find("take_pending_deep_link_urls");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, ostrel::shell::CommandMode::synchronous);

  AppHandle app;
  ostrel::shell::Invocation invocation{"take_pending_deep_link_urls", IpcJson::object()};
  // Without a managed queue the command answers with an error that mentions the state, rather than
  // with an empty array.
  auto unmanaged = command->handler(ostrel::shell::CommandArgs(invocation, app, {}));
  ASSERT_FALSE(unmanaged);
  EXPECT_NE(unmanaged.error().find("state"), std::string::npos);

  auto pending = std::make_shared<PendingDeepLinkUrls>();
  // The test keeps its own pointer to the managed queue, so the listener, the command and the
  // final check all work on one object.
  app.states.manage(pending);
  listen_for_pending_deep_links(app, pending);
  app.events.emit("deep-link://new-url", IpcJson(Strings{"ostrel-desktop://install?x=1"}));
  auto first = command->handler(ostrel::shell::CommandArgs(invocation, app, {}));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(ostrel::infra::json_dump(*first), R"(["ostrel-desktop://install?x=1"])");
  auto second = command->handler(ostrel::shell::CommandArgs(invocation, app, {}));
  ASSERT_TRUE(second);
  EXPECT_EQ(ostrel::infra::json_dump(*second), "[]");
  // Taking through the command also sets the flag that ends the queuing.
  EXPECT_TRUE(pending->ui_ready.load());
}

}  // namespace
