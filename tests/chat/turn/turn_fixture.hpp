#pragma once
// What the end-to-end tests of a chat turn share: a debug-logged home with
// the chat role pointed at the loopback model service in one wire format and
// the resource folder at the source tree's, the chat manager and the
// application record with the tool handlers the test gives it and the
// application's turn features, every chat event in the order it was
// emitted, and helpers that script one model step in that format.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "llm/role_config.hpp"
#include "support/llm_double.hpp"
#include "support/test_paths.hpp"

namespace ostrel::chat::test_support {

// One scripted model step in a wire format (the loopback double's).
using test::ScriptedCall;
using test::step_frames;
using test::stream_route;

struct RecordedEvent {
  std::string name;
  infra::OrderedJson payload;
};

class TurnTest : public ::testing::Test {
 protected:
  explicit TurnTest(llm::LlmProvider provider = llm::LlmProvider::OpenAi) { use_provider(provider); }
  ~TurnTest() override { llm_double.release_stalls(); }

  void use_provider(llm::LlmProvider provider) {
    provider_ = provider;
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    // The TOOL.md folders installed with the program, whatever the build tree holds.
    home.set_env("OSTREL_RESOURCE_DIR", (test::source_dir() / "resources").string());
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm_double.base_url());
    home.set_env("LLM_API_KEY", "test-key");
    home.set_env("LLM_CHAT_PROVIDER", std::string(llm::provider_text(provider)));
    home.set_env("LLM_CHAT_MODEL", provider == llm::LlmProvider::Gemini      ? "gemini-test"
                                   : provider == llm::LlmProvider::Anthropic ? "claude-test"
                                                                             : "gpt-test");
    infra::set_current_env(infra::AuthEnv::us);
    infra::reset_rate_limit_state_for_tests();
  }

  void answer(std::string_view text, const std::vector<ScriptedCall>& calls = {}) {
    llm_double.enqueue(stream_route(provider_), test::sse_response(step_frames(provider_, text, calls)));
  }
  // The turn's own requests: those of the updates a finished turn starts
  // (the progress curator, the history summary) are left out.
  std::vector<test::RecordedRequest> model_requests() const {
    std::vector<test::RecordedRequest> turn_requests;
    for (auto& request : llm_double.requests_to(stream_route(provider_)))
      if (!is_after_turn_request(request)) turn_requests.push_back(std::move(request));
    return turn_requests;
  }
  static bool is_after_turn_request(const test::RecordedRequest& request) {
    return request.body.find("You are mission_progress_curator") != std::string::npos ||
           request.body.find("You compress an OLDER span of a chat session") != std::string::npos;
  }

  static app::ChatRequest request_saying(std::string text) {
    app::ChatRequest request;
    request.session_id = "s1";
    request.messages = {{"user", std::move(text), {}}};
    return request;
  }

  std::expected<void, std::string> run(const app::ChatRequest& request, std::string_view request_id = "r1") {
    const std::stop_token token = stop.get_token();
    auto outcome = process_chat(chat_app, manager, request_id, token, request);
    // The updates the turn started in the background end before the test
    // scripts its next answers, so they never take one of them.
    EXPECT_TRUE(wait_for_after_turn_updates(manager, infra::deadline_after(std::chrono::seconds(10))));
    return outcome;
  }

  // Stops the request once `ready` holds (checked every 2 ms, for at most 10 s).
  std::jthread stop_when(std::function<bool()> ready) {
    return std::jthread([this, ready = std::move(ready)] {
      for (int i = 0; i < 5000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      stop.request_stop();
    });
  }

  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : events()) {
      std::string name = e.name;
      if (e.name == app::chat_progress_event) {
        const auto& progress = e.payload["progress"];
        name += ":" + progress.value("type", std::string());
        if (progress.contains("toolName")) name += ":" + progress["toolName"].get<std::string>();
      }
      names.push_back(std::move(name));
    }
    return names;
  }
  std::vector<infra::OrderedJson> done_events() {
    std::vector<infra::OrderedJson> done;
    for (const auto& e : events())
      if (e.name == app::chat_done_event) done.push_back(e.payload);
    return done;
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test::LlmDouble llm_double;
  ChatManager manager;
  infra::EventEmitter emitter;
  // What the turn's tool registry is built from; a test adds the handlers it needs before `run`.
  std::shared_ptr<ToolHandlers> tool_handlers = std::make_shared<ToolHandlers>();
  // The features the application registers, in its order.
  ChatApp chat_app{emitter, tool_handlers, std::make_shared<const TurnFeatures>(builtin_turn_features())};
  std::stop_source stop;

 private:
  void record(std::string name, const infra::OrderedJson& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(name), payload});
  }
  llm::LlmProvider provider_ = llm::LlmProvider::OpenAi;
  std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::uint64_t listeners_[3] = {
      emitter.listen(std::string(app::chat_progress_event),
                     [this](const infra::OrderedJson& p) { record(std::string(app::chat_progress_event), p); }),
      emitter.listen(std::string(app::chat_done_event),
                     [this](const infra::OrderedJson& p) { record(std::string(app::chat_done_event), p); }),
      emitter.listen(std::string(app::chat_error_event),
                     [this](const infra::OrderedJson& p) { record(std::string(app::chat_error_event), p); }),
  };
};

// The content of the tool message answering `call_id` in a model request's
// body (OpenAI wire format); a test failure and "{}" when there is none.
inline std::string tool_message(const std::string& body, std::string_view call_id) {
  const infra::Json request = infra::Json::parse(body);
  for (const infra::Json& message : request["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
      return message["content"].get<std::string>();
  ADD_FAILURE() << "no tool message for " << call_id;
  return "{}";
}

// Every tool message of a model request's body (OpenAI wire format), parsed,
// by its call id.
inline std::map<std::string, infra::Json> tool_results_by_call(const std::string& body) {
  std::map<std::string, infra::Json> results;
  const infra::Json request = infra::Json::parse(body);
  for (const infra::Json& message : request["messages"])
    if (message.value("role", "") == "tool")
      results[message["tool_call_id"].get<std::string>()] = infra::Json::parse(message["content"].get<std::string>());
  return results;
}

}  // namespace ostrel::chat::test_support
