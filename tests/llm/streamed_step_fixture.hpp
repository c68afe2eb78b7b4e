#pragma once
// What the end-to-end tests of the three streamed steps share: a debug-logged
// home with a session folder, the loopback model service, a chat role pointed
// at it, the progress events the step sends and the request's stop.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_events.hpp"
#include "diagnostics/log_fixture.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_step_request.hpp"
#include "llm/token_estimate.hpp"
#include "support/llm_double.hpp"

namespace ostrel::llm::test_support {

class StreamedStepTest : public ::testing::Test {
 protected:
  StreamedStepTest(LlmProvider provider, std::string model, std::string_view base_path) {
    logged.home.set_env("OSTREL_TEST_TIME_SCALE", "0.006");
    service.chat = RoleConfig{.model = std::move(model),
                              .api_key = "k",
                              .base_url = double_.base_url() + std::string(base_path),
                              .uses_custom_endpoint = true,
                              .provider = provider};
    emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) {
      std::lock_guard lock(mutex);
      progress.push_back(e["progress"]);
    });
    emitter.listen(std::string(app::chat_context_usage_event), [this](const infra::OrderedJson&) {
      std::lock_guard lock(mutex);
      ++context_usage_events;
    });
    std::filesystem::create_directories(session_folder);
  }
  ~StreamedStepTest() override { double_.release_stalls(); }

  // Runs `step` on a request for session "s1", request "r1", step 1.
  std::expected<StreamResult, std::string> run_step(
      const std::function<std::expected<StreamResult, std::string>(const StreamStepRequest&)>& step, bool draft) {
    const std::stop_token token = stop.get_token();
    std::vector<AnthropicMessage> handed_over = messages;  // the step takes them; a test runs it again
    StreamStepRequest request{.service = service,
                              .system_prompt = "sys",
                              .messages = handed_over,
                              .message_measures = message_measures,
                              .kept_forms = kept_forms,
                              .tools = tools,
                              .session_id = "s1",
                              .request_id = "r1",
                              .step = 1,
                              .session_file = session_folder / "chat.json",
                              .emitter = emitter,
                              .token = token,
                              .emit_draft_text = draft,
                              .memory_trace = memory_trace,
                              .dump_folder = dump_folder};
    return step(request);
  }
  // Gives each of `messages` a kept form (in `forms`, which must outlive the
  // runs), as a chat turn's memo does.
  void keep_forms(std::vector<KeptMessageForm>& forms) {
    forms.clear();
    message_measures.clear();
    kept_forms.clear();
    for (const AnthropicMessage& message : messages) forms.push_back({.measure = measure_message(message)});
    for (KeptMessageForm& form : forms) {
      message_measures.push_back(form.measure);
      kept_forms.push_back(&form);
    }
  }
  // Every message a step handed back to its form is that message as handed over; some were.
  void expect_handed_back_unchanged(const std::vector<KeptMessageForm>& forms) const {
    std::size_t handed_back = 0;
    for (std::size_t i = 0; i < forms.size(); ++i)
      if (forms[i].spare_copy) {
        ++handed_back;
        EXPECT_TRUE(*forms[i].spare_copy == messages[i]) << "message " << i;
      }
    EXPECT_GT(handed_back, 0u);
  }
  std::vector<infra::Json> bodies_to(test::LlmRoute route) const {
    std::vector<infra::Json> out;
    for (const auto& r : double_.requests_to(route)) out.push_back(infra::Json::parse(r.body));
    return out;
  }
  std::vector<infra::OrderedJson> events() {
    std::lock_guard lock(mutex);
    return progress;
  }
  void clear_events() {
    std::lock_guard lock(mutex);
    progress.clear();
  }
  std::string draft_text() {
    std::string draft;
    for (const auto& p : events())
      if (p.value("textRole", "") == "draft") draft += p["text"].get<std::string>();
    return draft;
  }
  // Stops the request once `ready` holds (checked every 5 ms, for at most 5 s).
  std::jthread stop_when(std::function<bool()> ready) {
    return std::jthread([this, ready = std::move(ready)] {
      for (int i = 0; i < 1000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop.request_stop();
    });
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test::LlmDouble double_;
  std::filesystem::path session_folder = logged.home.path() / "session";
  LlmService service;
  std::vector<AnthropicMessage> messages = {{"user", {TextBlock{"hi"}}}};
  // One each of `messages` when a test gives them, as a chat turn does.
  std::vector<MessageMeasure> message_measures;
  std::vector<KeptMessageForm*> kept_forms;
  std::vector<ToolDefinition> tools;
  std::optional<RuntimeMemoryTrace> memory_trace;
  std::optional<std::filesystem::path> dump_folder;
  infra::EventEmitter emitter;
  std::stop_source stop;
  std::mutex mutex;
  std::vector<infra::OrderedJson> progress;
  int context_usage_events = 0;
};

}  // namespace ostrel::llm::test_support
