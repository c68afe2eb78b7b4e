#pragma once
// A loopback model service for tests. One server speaks every model endpoint
// the program calls: OpenAI-compatible "/chat/completions", "/embeddings" and
// "/models"; Anthropic "/messages"; Gemini ":streamGenerateContent",
// ":generateContent" and ":batchEmbedContents" (any prefix, so both
// "/v1beta/models/<m>:..." and "/v1/projects/<p>/locations/<l>/.../models/<m>:..."
// reach them). Each route answers from its own queue of scripted responses, in
// order; every request is recorded (method, path, query, headers, body).
//
// A scripted response is a status, a content type and a body written piece by
// piece, so a test decides exactly where the bytes are cut (inside a UTF-8
// sequence, a "<think>" tag, a JSON fragment), plus how it misbehaves: a stall
// before the head, a stall after some pieces, a reset instead of the body's end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/role_config.hpp"
#include "support/loopback_server.hpp"

namespace ostrel::test {

enum class LlmRoute {
  openai_chat_completions,
  openai_embeddings,
  openai_models,
  // GET ".../models/<model>": the Anthropic and Gemini model records.
  model_record,
  anthropic_messages,
  gemini_stream_generate_content,
  gemini_generate_content,
  gemini_batch_embed_contents,
};

// The route a request reaches, from its method and the end of its path.
std::optional<LlmRoute> llm_route_of(std::string_view method, std::string_view path);

struct ScriptedResponse {
  int status = 200;
  std::string content_type = "text/event-stream";
  // The body, written one piece after another (each its own chunk).
  std::vector<std::string> pieces;
  // Extra response headers ("retry-after" and the like).
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited before each piece after the first.
  std::chrono::milliseconds delay{0};
  // Accepts the request and sends nothing, not even the head, until
  // release_stalls() or the double is destroyed (then it answers as scripted).
  bool stall_before_head = false;
  // After this many pieces (0: right after the head) sends nothing more until
  // release_stalls() (then the rest follows), the client leaves or the double
  // is destroyed.
  std::optional<std::size_t> stall_after_pieces;
  // Closes the connection after the pieces instead of ending the body.
  bool reset_after_pieces = false;
  // After the pieces, writes this one again and again until the client
  // leaves or the double is destroyed: a stream without end.
  std::optional<std::string> repeat_forever;
  // When set, the answer waits in its queue for a request whose JSON body asks
  // for a stream (true) or not (false); requests of the other kind take the
  // next answer that fits. Lets a test script a turn and a side request whose
  // order of arrival is not fixed.
  std::optional<bool> for_streamed_request;
  // When set, the answer waits for a request whose body holds this text, so
  // side requests that run at the same time each get their own answer.
  std::optional<std::string> for_body_containing;
  // Each "{header:<name>}" in the pieces becomes the value of that request
  // header: a server whose words echo the credential it was sent.
  bool echo_request_headers = false;
};

// A 2xx or error answer with a whole JSON (or other) body.
ScriptedResponse json_response(std::string body, int status = 200);
ScriptedResponse error_response(int status, std::string body, std::string content_type = "application/json");
// An event stream whose pieces are the given texts (frames, or bytes cut anywhere).
ScriptedResponse sse_response(std::vector<std::string> pieces);

// `text` in pieces of `bytes` bytes (the last may be shorter).
std::vector<std::string> cut_every(std::string_view text, std::size_t bytes);
// `text` cut at the given byte offsets (ascending).
std::vector<std::string> cut_at(std::string_view text, const std::vector<std::size_t>& offsets);
// All pieces joined: the whole body, to cut it differently.
std::string joined(const std::vector<std::string>& pieces);

// Frames. Each is a complete event ending with its empty line.
std::string sse_data(std::string_view payload);  // "data: <payload>\n\n"
std::string sse_done();                           // "data: [DONE]\n\n"
std::string openai_text_frame(std::string_view text);
std::string openai_reasoning_frame(std::string_view reasoning);
// A tool-call fragment; the id and name may come late (in a later fragment) or never.
std::string openai_tool_call_frame(int index, std::optional<std::string_view> id, std::optional<std::string_view> name,
                                   std::string_view arguments);
std::string openai_finish_frame(std::string_view finish_reason);
std::string openai_usage_frame(std::uint64_t prompt_tokens, std::uint64_t completion_tokens);
// Whole OpenAI-format answers: a text that stops, one tool call.
ScriptedResponse model_says(std::string_view text);
ScriptedResponse model_calls(std::string_view id, std::string_view tool, const nlohmann::json& input);
// "event: <type>" with the data {"type": <type>, ...fields}.
std::string anthropic_event(std::string_view type, nlohmann::json fields = nlohmann::json::object());
std::string gemini_text_frame(std::string_view text, bool thought = false);
std::string gemini_function_call_frame(std::string_view name, const nlohmann::json& args);
// The fragment that names the answer's finish reason ("STOP", "MAX_TOKENS"), with its last text when given.
std::string gemini_finish_frame(std::string_view finish_reason, std::string_view text = "");
std::string gemini_usage_frame(std::uint64_t prompt_tokens, std::uint64_t candidates_tokens);

// A tool call of a scripted model step.
struct ScriptedCall {
  std::string id;
  std::string name;
  nlohmann::json input = nlohmann::json::object();
  // Sent instead of the input's JSON text (arguments cut short and the like).
  std::optional<std::string> raw_arguments = std::nullopt;

  std::string arguments() const { return raw_arguments.value_or(input.dump()); }
};

// What a scripted step reports of its prompt and answer.
struct StepUsage {
  std::uint64_t prompt_tokens = 5;
  std::uint64_t output_tokens = 3;
};

// The route a wire format streams a chat step to.
LlmRoute stream_route(llm::LlmProvider provider);

// One streamed model answer in the provider's wire format: the text (when
// not empty), then the tool calls in order. Anthropic and Gemini answers
// report `usage` (by default a few tokens); an OpenAI-compatible one only
// when it is given.
std::vector<std::string> step_frames(llm::LlmProvider provider, std::string_view text,
                                     const std::vector<ScriptedCall>& calls,
                                     std::optional<StepUsage> usage = std::nullopt);

// The same answer whole, as the answer of a request without a stream (an
// OpenAI-compatible completion, a Gemini "generateContent" answer, an
// Anthropic message), with its usage.
std::string step_answer_json(llm::LlmProvider provider, std::string_view text, const std::vector<ScriptedCall>& calls,
                             StepUsage usage);

// How "/embeddings" answers when nothing is queued for it: one vector per
// input, drawn from the input's hash (the same text always gets the same
// vector), or one of the faults a client must survive.
struct HashedEmbeddings {
  enum class Fault { none, one_vector_short, empty_vector, error_status };
  std::size_t dimensions = 8;
  Fault fault = Fault::none;
  // An input holding one of these texts gets its vector (the first that fits)
  // instead of a hashed one, so a test knows every score.
  std::vector<std::pair<std::string, std::vector<float>>> fixed = {};
};

class LlmDouble {
 public:
  LlmDouble();
  ~LlmDouble();
  LlmDouble(const LlmDouble&) = delete;
  LlmDouble& operator=(const LlmDouble&) = delete;

  // "http://127.0.0.1:<port>"; tests add their own prefix ("/v1", "/v1beta").
  std::string base_url() const { return server_.base_url(); }

  // Queues the next answer of a route. A request to a route with nothing
  // queued gets 500 "llm double: nothing scripted for ...".
  void enqueue(LlmRoute route, ScriptedResponse response);
  // Answers "/embeddings" from each input's hash once its queue is empty;
  // none turns it off.
  void answer_embeddings_by_hash(std::optional<HashedEmbeddings> answers);
  // Ends the stalls of every request received so far.
  void release_stalls();
  // From now on answers one request at a time, as a server with one worker
  // does: a request waits until the answer before it has ended (its body
  // written to the end, or its client gone).
  void serve_one_at_a_time();

  // Called on the handler's thread with every request before it is answered,
  // so an observer that reports requests reports each before its answer leaves.
  void observe_requests(std::function<void(const httplib::Request&)> observer);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(LlmRoute route) const;
  // The content the model was first handed for a call (the tool message of
  // the OpenAI chat requests), "<none>" when none came.
  std::string tool_message(std::string_view call_id) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return server_.wait_for_requests(count, timeout);
  }
  // Waits until `count` requests reached `route` (others, such as the model
  // listing a turn asks first, are not counted); false on time-out.
  bool wait_for_requests_to(LlmRoute route, std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Streamed bodies that the client left before their end (a write failed or
  // a stall saw the client gone), and bodies written to their end.
  std::size_t abandoned_bodies() const;
  std::size_t completed_bodies() const;
  // Waits until `count` bodies were abandoned; false on time-out.
  bool wait_for_abandoned_bodies(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void answer(LlmRoute route, const httplib::Request& request, httplib::Response& response);
  // Waits until a release made after request `ordinal` arrived, the double's
  // end, or (when given) the client leaving; false when the double ends or the
  // client left. Counting requests, not releases, keeps a release that lands
  // between a request's arrival and its handler's stall from being missed.
  bool wait_for_release(std::size_t ordinal, httplib::DataSink* sink);
  bool pause(std::chrono::milliseconds duration);
  bool stopping();

  void count_body(bool completed);
  // Waits for the turn to answer when serving one at a time; the turn ends
  // with the last copy of the returned handle (null otherwise).
  std::shared_ptr<void> take_turn();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t abandoned_bodies_ = 0;
  std::size_t completed_bodies_ = 0;
  std::map<LlmRoute, std::deque<ScriptedResponse>> queues_;
  std::size_t released_through_ = 0;  // requests recorded before the last release
  std::function<void(const httplib::Request&)> observer_;
  std::optional<HashedEmbeddings> hashed_embeddings_;
  bool stopping_ = false;
  bool one_at_a_time_ = false;
  bool serving_ = false;  // an answer is under way, when one_at_a_time_
  // Last member: destroyed first, after the destructor has woken every stall.
  LoopbackServer server_;
};

}  // namespace ostrel::test
