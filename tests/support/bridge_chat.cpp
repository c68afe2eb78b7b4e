/*
 * Starts the application against a scripted model service and drives chats through one bridge
 * client. The constructor wires the three in order: the model's address goes into the app's
 * environment, and the app's port and token go to the client. Events pass from the client into a
 * store sorted by event name, where the waiting methods look first, so a test may wait for events
 * in another order than they arrived.
 */
#include "support/bridge_chat.hpp"

#include <thread>

namespace ostrel::test {

using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

ScriptedResponse for_turn(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

// Searches from the newest request back. The match is on raw text, so it needs a body serialized
// without a space after the colon. With no match the result is a default-constructed request.
RecordedRequest last_turn_request(const std::vector<RecordedRequest>& requests) {
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->body.find(R"("stream":true)") != std::string::npos) return *it;
  return {};
}

// Two earlier turns give five messages: user, assistant, user, assistant, and the new question.
json conversation_of(const std::vector<std::pair<std::string, std::string>>& turns, const std::string& question) {
  json messages = json::array();
  for (const auto& [asked, answered] : turns) {
    messages.push_back({{"role", "user"}, {"content", asked}});
    messages.push_back({{"role", "assistant"}, {"content", answered}});
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return messages;
}

BridgeChat::BridgeChat(std::map<std::string, std::string> env) {
  // The address and key replace whatever the caller passed, while the provider and model below are
  // only defaults that a caller's value overrides.
  env["OSTREL_REGION_US_TESSMAR_DOMAIN"] = model.base_url();
  env["LLM_API_KEY"] = "test-key";
  env.try_emplace("LLM_CHAT_PROVIDER", "openai");
  env.try_emplace("LLM_CHAT_MODEL", "gpt-test");
  app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.extra_env = env});
  client = std::make_unique<BridgeClient>(app->port());
  client->send_token(app->token());
}

// Runs before the members are destroyed, so stalled answers are released while the app and the
// client still exist.
BridgeChat::~BridgeChat() { model.release_stalls(); }

BridgeAnswer BridgeChat::start(const std::string& request_id, const std::string& session_id, const std::string& text) {
  return start_conversation(request_id, session_id, json::array({{{"role", "user"}, {"content", text}}}));
}

BridgeAnswer BridgeChat::start_conversation(const std::string& request_id, const std::string& session_id,
                                            const json& messages) {
  return client->call("start_chat", {{"request", {{"request_id", request_id},
                                                   {"session_id", session_id},
                                                   {"messages", messages}}}});
}

std::optional<OrderedJson> BridgeChat::wait(const std::string& name,
                                            const std::function<bool(const OrderedJson&)>& match,
                                            std::chrono::milliseconds timeout) {
  // One deadline covers the whole wait, so events that do not match cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Kept events are checked before the clock, so a match already held is returned even with a
    // zero timeout, and an event arriving at the last moment is still examined.
    auto& kept = seen_[name];
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (match(*it)) {
        // Copied first, because erasing destroys the element.
        auto found = *it;
        kept.erase(it);
        return found;
      }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    auto event = client->wait_event(name, left);
    if (!event) return std::nullopt;
    kept.push_back(event->payload);
  }
}

std::optional<OrderedJson> BridgeChat::wait_for(const std::string& name, const std::string& request_id,
                                                std::chrono::milliseconds timeout) {
  return wait(name, [&](const OrderedJson& p) { return p.value("request_id", "") == request_id; }, timeout);
}

std::string BridgeChat::ending(const std::string& request_id) {
  // The two names are polled in turn because each wait covers one name. That allows 300 rounds of
  // two 100 ms waits, about 60 seconds.
  for (int i = 0; i < 300; ++i) {
    if (auto done = wait_for("chat:done", request_id, 100ms)) return (*done)["content"].get<std::string>();
    if (auto error = wait_for("chat:error", request_id, 100ms)) return "error: " + (*error)["error"].get<std::string>();
  }
  return "<no ending>";
}

bool BridgeChat::idle() {
  // An answer that is not ok counts as still busy. The pauses alone add up to 10 seconds before
  // this gives up.
  for (int i = 0; i < 1000; ++i) {
    auto running = client->call("get_running_requests");
    if (running.ok && running.value.empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace ostrel::test
