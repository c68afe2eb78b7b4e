/*
 * Launches the desktop executable headless and drives chat turns through its bridge while local
 * doubles stand in for the model and the package index. A test queues the model's replies first,
 * then starts a turn, answers the approvals it is asked for and waits for the ending. Only after
 * that does it read stored results from the session folder or the messages the model double
 * received. The doubles, the home and the one bridge client are shared by the helpers, so events
 * taken by one helper are gone for the next.
 */
#pragma once
// The skills tool over the bridge: the real executable in a temporary home
// holding a system skill "report", the model played by the LLM double, and
// a loopback package index for the packaged uv stand-in. Helpers script the
// model's calls, start requests, answer approvals and read what a call
// stored and which phases it reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/package_index_double.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

class SkillsToolOverTheBridge : public ::testing::Test {
 protected:
  // The skill file is written before the process is launched, so it is already in place when
  // start-up reads the home. The model and index doubles are members declared ahead of the app,
  // which is why their addresses can go into its environment here.
  SkillsToolOverTheBridge() {
    write_text(root() / ".system_skills" / "report" / "SKILL.md",
               "---\nname: report\ndescription: Writes reports\n---\n# Report\n");
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_RESOURCE_DIR", (build_dir() / "resources").string()},
                      {"OSTREL_DEV_SOURCE_DIR", ""},
                      {"OSTREL_PIP_INDEX_URL", index.index_url()},
                      {"OSTREL_LOG_PROFILE", "support"}}});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
    // The tests count the broadcasts their calls send, not the start-up's.
    EXPECT_TRUE(settle_startup_broadcast(*app, *client).finished);
  }
  // A destructor's body runs before the members are destroyed, so replies still held by the model
  // double are let go while the app and client are alive.
  ~SkillsToolOverTheBridge() override { model.release_stalls(); }

  fs::path root() const { return home.user_data_root(); }
  fs::path session_dir(const std::string& id = "s-create") const { return root() / "sessions" / id; }

  // Puts the calls into one streamed reply: a frame per call numbered from 0, then the finish
  // frame and the end mark. Two pairs give indexes 0 and 1 and four frames in all. The local index
  // hides the fixture's package index inside this method.
  void model_calls(const std::vector<std::pair<std::string, json>>& calls) {
    std::vector<std::string> frames;
    int index = 0;
    for (const auto& [id, input] : calls) frames.push_back(openai_tool_call_frame(index++, id, "skills", input.dump()));
    frames.push_back(openai_finish_frame("tool_calls"));
    frames.push_back(sse_done());
    auto response = sse_response(frames);
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  void model_says(const std::string& text) {
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // helper that builds the response.
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  void router_says_continue() {
    // The verdict travels as JSON text inside the JSON reply's content field, so it is dumped once
    // on its own and again with the body around it.
    const json message{{"relation", "continue"}, {"reason", "same task"}};
    auto response = json_response(json{{"choices", {{{"index", 0},
                                                     {"message", {{"role", "assistant"}, {"content", message.dump()}}},
                                                     {"finish_reason", "stop"}}}}}
                                      .dump());
    // Ties this reply to a request whose body holds the router's prompt, so that it is not meant
    // for the turn's streamed requests.
    response.for_body_containing = "You are mission_router";
    model.enqueue(route, std::move(response));
  }
  void start(const std::string& request_id, const std::string& session = "s-create") {
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", session},
                                    {"permission_mode", "default_permissions"},
                                    {"messages", {{{"role", "user"}, {"content", "make a skill"}}}}}}};
    auto started = client->call("start_chat", request);
    // Only a busy session is retried, for example when the previous turn is still closing: 200
    // pauses of 50 ms, about 10 seconds. Another error ends the loop at once and is reported
    // below. The assertion leaves only this helper; the calling test runs on.
    for (int i = 0; i < 200 && !started.ok && started.error == "E_SESSION_BUSY"; ++i) {
      std::this_thread::sleep_for(50ms);
      started = client->call("start_chat", request);
    }
    ASSERT_TRUE(started.ok) << started.error;
  }
  std::optional<OrderedJson> asked() {
    auto event = client->wait_event("chat:approval_required", 30s);
    if (!event) return std::nullopt;
    return event->payload;
  }
  void answer(const std::string& request_id, const std::string& key, bool approved) {
    auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                              {"toolCallId", key},
                                                              {"approved", approved},
                                                              {"rememberForSession", false}});
    ASSERT_TRUE(answered.ok) << answered.error;
  }
  void wait_done(const std::string& request_id) {
    // Endings of other requests are taken and dropped on the way, so when several turns run, wait
    // for them in the order they end. The 60 seconds apply to each event, not to the whole wait.
    for (auto event = client->wait_event("chat:done", 60s); event; event = client->wait_event("chat:done", 60s))
      if (event->payload["request_id"] == request_id) return;
    ADD_FAILURE() << "no ending for " << request_id;
  }
  // Every event of that name seen so far, taken.
  std::vector<OrderedJson> drain(const std::string& name) {
    std::vector<OrderedJson> found;
    for (auto event = client->wait_event(name, 0ms); event; event = client->wait_event(name, 0ms))
      found.push_back(event->payload);
    return found;
  }
  // "phase status" of the call's phase items, in order.
  static std::vector<std::string> phases(const std::vector<OrderedJson>& progress, const std::string& call_id) {
    std::vector<std::string> seen;
    for (const auto& event : progress) {
      const auto& item = event["progress"];
      // The "::" after the id keeps calls apart: for "c1" an item "c1::write" counts, while
      // "c10::write" does not.
      const std::string id = item.value("toolCallId", "");
      // The turn's own draft_payload phase comes before the action's.
      if (id.starts_with(call_id + "::") && id != call_id + "::draft_payload" && item.contains("args") &&
          item["args"].contains("phase"))
        seen.push_back(item["args"]["phase"].get<std::string>() + " " + item.value("status", ""));
    }
    return seen;
  }
  // The error text a call answered, as the model was handed it.
  std::string tool_message(const std::string& call_id) {
    // Goes through the requests in the order the double lists them and stops at the first match,
    // since a later request may carry the same tool message again as history.
    for (const auto& request : model.requests_to(route)) {
      const json body = json::parse(request.body);
      for (const json& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
          return message["content"].get<std::string>();
    }
    return "<none>";
  }
  // The folder name joins request, step and call: request "r1", step 2 and call "c1" are read from
  // "tr_r1_2_c1". A missing file or bad JSON surfaces as a failure of the reading or parsing, not
  // as an empty value.
  json stored(const std::string& request_id, int step, const std::string& call_id,
              const std::string& session = "s-create") {
    const json value = json::parse(read_text(session_dir(session) / "tool_results" /
                                             ("tr_" + request_id + "_" + std::to_string(step) + "_" + call_id) /
                                             "wire_result.json"));
    // A result may be stored as a JSON string that itself holds JSON text; it is parsed once more
    // so that callers get the inner value either way.
    if (value.is_string()) return json::parse(value.get<std::string>());
    return value;
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  // Member order matters: the home and the doubles are built before the app that uses them, and
  // destruction runs in reverse, so the client goes first, then the app, then the doubles and the
  // home.
  TempHome home;
  LlmDouble model;
  PackageIndexDouble index;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

}  // namespace ostrel::test
