/*
 * Checks how events reach their receivers: attached windows get each event with its name,
 * listeners get just the payload of the name they registered for. Both kinds of registration
 * return an id that later removes them. Callbacks run inside emit, so the results can be checked
 * as soon as it returns.
 */
#include "infra/ipc/event_emitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel::infra;

TEST(EventEmitter, DeliversToEveryWindowAndToListenersOfTheName) {
  EventEmitter events;
  std::vector<std::string> seen;
  auto w1 = events.attach_window([&](std::string_view e, const IpcJson& p) { seen.push_back("w1:" + std::string(e) + p.dump()); });
  events.attach_window([&](std::string_view e, const IpcJson&) { seen.push_back("w2:" + std::string(e)); });
  auto l = events.listen("deep-link://new-url", [&](const IpcJson& p) { seen.push_back("core:" + p.dump()); });
  events.listen("other", [&](const IpcJson&) { seen.push_back("other"); });

  events.emit("deep-link://new-url", IpcJson::array({"ostrel-desktop://x"}));
  // The order is fixed too: windows in the order they were attached, then the listener.
  EXPECT_EQ(seen, (std::vector<std::string>{"w1:deep-link://new-url[\"ostrel-desktop://x\"]",
                                            "w2:deep-link://new-url", "core:[\"ostrel-desktop://x\"]"}));

  seen.clear();
  events.detach_window(w1);
  events.unlisten(l);
  events.emit("deep-link://new-url", nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"w2:deep-link://new-url"}));
}

TEST(EventEmitter, ListenerMayEmitOrUnlistenWithoutDeadlock) {
  EventEmitter events;
  int count = 0;
  // Declared before listen because the callback captures it by reference and reads it only once
  // the event arrives, when the id has been assigned.
  std::uint64_t id = 0;
  id = events.listen("a", [&](const IpcJson&) {
    ++count;
    events.unlisten(id);
    events.emit("b", nullptr);
  });
  events.listen("b", [&](const IpcJson&) { ++count; });
  // The first emit counts 1, removes the listener and emits "b", which counts 2. The second finds
  // no listener for "a", so the count stays 2. Calling back into the emitter like this would hang
  // if it held a plain mutex during callbacks.
  events.emit("a", nullptr);
  events.emit("a", nullptr);
  EXPECT_EQ(count, 2);
}

TEST(EventEmitter, HasReceiversWhenAWindowOrAListenerOfTheNameIsThere) {
  EventEmitter events;
  EXPECT_FALSE(events.has_receivers("a"));
  auto other = events.listen("b", [](const IpcJson&) {});
  EXPECT_FALSE(events.has_receivers("a"));
  auto listener = events.listen("a", [](const IpcJson&) {});
  EXPECT_TRUE(events.has_receivers("a"));
  events.unlisten(listener);
  events.unlisten(other);
  // A window receives events of any name, so its presence alone is enough for "a".
  auto window = events.attach_window([](std::string_view, const IpcJson&) {});
  EXPECT_TRUE(events.has_receivers("a"));
  events.detach_window(window);
  EXPECT_FALSE(events.has_receivers("a"));
}
