#pragma once
// The real executable, headless, with its chat role pointed at the loopback
// model service, and one bridge client that keeps every event it has read:
// what the end-to-end chat tests drive.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {

// An answer kept for the turn's own streamed requests: the updates a finished
// turn starts in the background ask the same route without a stream.
ScriptedResponse for_turn(ScriptedResponse response);

// The last streamed request among `requests`.
RecordedRequest last_turn_request(const std::vector<RecordedRequest>& requests);

// A conversation as the page sends it: the turns so far, then the question.
nlohmann::json conversation_of(const std::vector<std::pair<std::string, std::string>>& turns,
                               const std::string& question);

class BridgeChat {
 public:
  explicit BridgeChat(std::map<std::string, std::string> env = {});
  ~BridgeChat();

  BridgeAnswer start(const std::string& request_id, const std::string& session_id, const std::string& text);
  BridgeAnswer start_conversation(const std::string& request_id, const std::string& session_id,
                                  const nlohmann::json& messages);
  // The first event of that name whose payload passes `match`; others are kept for later waits.
  std::optional<infra::OrderedJson> wait(const std::string& name,
                                         const std::function<bool(const infra::OrderedJson&)>& match,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::optional<infra::OrderedJson> wait_for(const std::string& name, const std::string& request_id,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The final event of a request: its "chat:done" content, or "error: " and its "chat:error" text.
  std::string ending(const std::string& request_id);
  // True once no request runs.
  bool idle();

  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;

 private:
  std::map<std::string, std::vector<infra::OrderedJson>> seen_;
};

}  // namespace ostrel::test
