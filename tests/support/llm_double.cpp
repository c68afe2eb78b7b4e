/*
 * Plays the HTTP side of several model providers with replies a test has queued. The frame
 * builders turn text, tool calls and usage into a provider's streaming or whole-answer form, which
 * a ScriptedResponse carries as pieces. A request goes to the observer, then through llm_route_of
 * to answer(), which takes the first fitting entry of that route's queue, or a computed one for
 * embeddings, and sends it whole or piece by piece. mutex_ guards the queues, counters and flags;
 * changed_ wakes whoever waits for a release, a turn, a pause or a count.
 */
#include "support/llm_double.hpp"

#include <algorithm>

#include <functional>
#include <memory>

namespace ostrel::test {
namespace {

ScriptedResponse hashed_embeddings_answer(const HashedEmbeddings& answers, const nlohmann::json& body) {
  using Fault = HashedEmbeddings::Fault;
  if (answers.fault == Fault::error_status)
    return error_response(400, R"({"error":{"message":"embedding double refused the request"}})");
  std::vector<std::string> inputs;
  if (body.is_object() && body.contains("input")) {
    const auto& input = body["input"];
    // A lone string counts as one input. Array items that are not strings, such as lists of
    // tokens, are used as their JSON text, so they get a repeatable vector as well. Other shapes
    // give no inputs and an empty "data".
    if (input.is_string()) inputs.push_back(input.get<std::string>());
    else if (input.is_array())
      for (const auto& item : input) inputs.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  }
  nlohmann::json data = nlohmann::json::array();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Leaves out the last vector: three inputs get vectors 0 and 1, and a single input gets none.
    if (answers.fault == Fault::one_vector_short && i + 1 == inputs.size()) break;
    nlohmann::json vector = nlohmann::json::array();
    // An entry matches when its key occurs anywhere in the input, and the first match wins, so the
    // order of the entries matters when several keys occur.
    const auto fixed = std::ranges::find_if(
        answers.fixed, [&](const auto& entry) { return inputs[i].find(entry.first) != std::string::npos; });
    // Hits the first input only, and is tested before the fixed vectors so that the fault also
    // wins over a match.
    if (answers.fault == Fault::empty_vector && i == 0) {
      // the empty vector the fault asks for
    } else if (fixed != answers.fixed.end()) {
      vector = fixed->second;
    } else {
      // A xorshift generator seeded from the text, so equal texts get equal vectors within one run
      // of the program. The "| 1" keeps the seed from being zero, a state the shifts below could
      // not leave.
      std::uint64_t state = std::hash<std::string>{}(inputs[i]) | 1;
      for (std::size_t d = 0; d < answers.dimensions; ++d) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The remainder lies in 0 to 2000, which maps to -1.0 to 1.0; 1500 becomes 0.5.
        vector.push_back(static_cast<float>(state % 2001) / 1000.0f - 1.0f);
      }
    }
    data.push_back({{"index", i}, {"embedding", vector}});
  }
  return json_response(nlohmann::json{{"data", data}}.dump());
}

using nlohmann::json;

std::string_view route_name(LlmRoute route) {
  // There is no default, so a compiler can warn when a new route lacks a name. The return after
  // the switch serves values outside the enum.
  switch (route) {
    case LlmRoute::openai_chat_completions: return "chat completions";
    case LlmRoute::openai_embeddings: return "embeddings";
    case LlmRoute::openai_models: return "models";
    case LlmRoute::model_record: return "model record";
    case LlmRoute::anthropic_messages: return "anthropic messages";
    case LlmRoute::gemini_stream_generate_content: return "gemini streamGenerateContent";
    case LlmRoute::gemini_generate_content: return "gemini generateContent";
    case LlmRoute::gemini_batch_embed_contents: return "gemini batchEmbedContents";
  }
  return "?";
}

// The default nullptr becomes a JSON null, so "finish_reason" is present in unfinished chunks too.
// json::array is spelled out because a brace list made of key and value pairs would turn into an
// object.
std::string openai_chunk(const json& delta, const json& finish_reason = nullptr) {
  return sse_data(json{{"id", "chatcmpl-double"},
                       {"object", "chat.completion.chunk"},
                       {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish_reason}}})}}
                      .dump());
}

// Puts the request's header values in place of the markers: with "X-Id: 7" the piece
// "a{header:X-Id}b" becomes "a7b". A header the request lacks leaves nothing in its place, and a
// marker without a closing brace stays as text. Inserted values are not searched again, since the
// search goes on in the original piece.
std::string with_request_headers(const std::string& piece, const httplib::Request& request) {
  constexpr std::string_view open = "{header:";
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = piece.find(open, at)) != std::string::npos;) {
    const std::size_t close = piece.find('}', found);
    if (close == std::string::npos) break;
    out.append(piece, at, found - at);
    out += request.get_header_value(piece.substr(found + open.size(), close - found - open.size()));
    at = close + 1;
  }
  out.append(piece, at);
  return out;
}

std::string gemini_chunk(const json& part) {
  return sse_data(json{{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", json::array({part})}}},
                                                   {"index", 0}}})}}
                      .dump());
}

}  // namespace

std::optional<LlmRoute> llm_route_of(std::string_view method, std::string_view path) {
  if (method == "GET") {
    // Endings are compared instead of whole paths, so any base path in front will do: "/v1/models"
    // is the list, and "/v1/models/abc" is the record of one model.
    if (path.ends_with("/models")) return LlmRoute::openai_models;
    if (path.find("/models/") != std::string_view::npos) return LlmRoute::model_record;
    return std::nullopt;
  }
  if (method != "POST") return std::nullopt;
  if (path.ends_with("/chat/completions")) return LlmRoute::openai_chat_completions;
  if (path.ends_with("/embeddings")) return LlmRoute::openai_embeddings;
  if (path.ends_with("/messages")) return LlmRoute::anthropic_messages;
  // The colon belongs to the ending, so ":generateContent" does not match a streaming path, and
  // the order of these tests is free.
  if (path.ends_with(":streamGenerateContent")) return LlmRoute::gemini_stream_generate_content;
  if (path.ends_with(":generateContent")) return LlmRoute::gemini_generate_content;
  if (path.ends_with(":batchEmbedContents")) return LlmRoute::gemini_batch_embed_contents;
  return std::nullopt;
}

ScriptedResponse json_response(std::string body, int status) {
  return ScriptedResponse{.status = status, .content_type = "application/json", .pieces = {std::move(body)}};
}

ScriptedResponse error_response(int status, std::string body, std::string content_type) {
  return ScriptedResponse{.status = status, .content_type = std::move(content_type), .pieces = {std::move(body)}};
}

ScriptedResponse sse_response(std::vector<std::string> pieces) {
  return ScriptedResponse{.status = 200, .content_type = "text/event-stream", .pieces = std::move(pieces)};
}

// Cuts by bytes, so a multi-byte character may end up in two pieces. "hello" by 2 gives "he",
// "ll", "o"; an empty text gives no pieces.
std::vector<std::string> cut_every(std::string_view text, std::size_t bytes) {
  std::vector<std::string> pieces;
  // A step of 0 would never move the loop forward.
  if (bytes == 0) bytes = 1;
  for (std::size_t start = 0; start < text.size(); start += bytes) pieces.emplace_back(text.substr(start, bytes));
  return pieces;
}

// Offsets count from the start of the text, not from the last cut. "abcdef" at {2, 2, 4, 9} gives
// "ab", "cd", "ef": the repeated 2 and the 9 past the end are skipped, so a cut does not make an
// empty piece. An empty text does give one empty piece, unlike cut_every.
std::vector<std::string> cut_at(std::string_view text, const std::vector<std::size_t>& offsets) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t offset : offsets) {
    if (offset <= start || offset >= text.size()) continue;
    pieces.emplace_back(text.substr(start, offset - start));
    start = offset;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

// The blank line ends the event. The payload has to be a single line, as further lines would lack
// the "data: " prefix; JSON from dump() without an indent is one, because line breaks in strings
// are escaped.
std::string sse_data(std::string_view payload) { return "data: " + std::string(payload) + "\n\n"; }
std::string sse_done() { return sse_data("[DONE]"); }

std::string openai_text_frame(std::string_view text) { return openai_chunk(json{{"content", text}}); }
std::string openai_reasoning_frame(std::string_view reasoning) {
  return openai_chunk(json{{"reasoning_content", reasoning}});
}

// Builds one fragment of a call. Fragments with the same index belong to the same call, so a later
// one can leave out id and name and carry just more argument text. The arguments are JSON as a
// string and may be an incomplete part of it.
std::string openai_tool_call_frame(int index, std::optional<std::string_view> id, std::optional<std::string_view> name,
                                   std::string_view arguments) {
  json call{{"index", index}, {"type", "function"}, {"function", {{"arguments", arguments}}}};
  if (id) call["id"] = *id;
  if (name) call["function"]["name"] = *name;
  return openai_chunk(json{{"tool_calls", json::array({call})}});
}

std::string openai_finish_frame(std::string_view finish_reason) {
  return openai_chunk(json::object(), json(finish_reason));
}

ScriptedResponse model_says(std::string_view text) {
  return sse_response({openai_text_frame(text), openai_finish_frame("stop"), sse_done()});
}

ScriptedResponse model_calls(std::string_view id, std::string_view tool, const nlohmann::json& input) {
  return sse_response({openai_tool_call_frame(0, id, tool, input.dump()), openai_finish_frame("tool_calls"), sse_done()});
}

// The choices are empty because this chunk reports on the whole answer; step_frames puts it
// between the finish chunk and "[DONE]".
std::string openai_usage_frame(std::uint64_t prompt_tokens, std::uint64_t completion_tokens) {
  return sse_data(json{{"id", "chatcmpl-double"},
                       {"object", "chat.completion.chunk"},
                       {"choices", json::array()},
                       {"usage",
                        {{"prompt_tokens", prompt_tokens},
                         {"completion_tokens", completion_tokens},
                         {"total_tokens", prompt_tokens + completion_tokens}}}}
                      .dump());
}

// The type is written twice, on the event line and inside the data, so that both agree. The fields
// must be a JSON object or null, since a key is added to them.
std::string anthropic_event(std::string_view type, json fields) {
  fields["type"] = type;
  return "event: " + std::string(type) + "\n" + sse_data(fields.dump());
}

std::string gemini_text_frame(std::string_view text, bool thought) {
  json part{{"text", text}};
  if (thought) part["thought"] = true;
  return gemini_chunk(part);
}

std::string gemini_function_call_frame(std::string_view name, const json& args) {
  return gemini_chunk(json{{"functionCall", {{"name", name}, {"args", args}}}});
}

std::string gemini_finish_frame(std::string_view finish_reason, std::string_view text) {
  json candidate{{"finishReason", finish_reason}, {"index", 0}};
  // Without text the candidate has no "content" key at all, so a finish frame can also come
  // without parts.
  if (!text.empty()) candidate["content"] = {{"role", "model"}, {"parts", json::array({{{"text", text}}})}};
  return sse_data(json{{"candidates", json::array({candidate})}}.dump());
}

std::string gemini_usage_frame(std::uint64_t prompt_tokens, std::uint64_t candidates_tokens) {
  return sse_data(json{{"usageMetadata",
                        {{"promptTokenCount", prompt_tokens},
                         {"candidatesTokenCount", candidates_tokens},
                         {"totalTokenCount", prompt_tokens + candidates_tokens}}}}
                      .dump());
}

LlmRoute stream_route(llm::LlmProvider provider) {
  switch (provider) {
    case llm::LlmProvider::Anthropic: return LlmRoute::anthropic_messages;
    case llm::LlmProvider::Gemini: return LlmRoute::gemini_stream_generate_content;
    case llm::LlmProvider::OpenAi: break;
  }
  return LlmRoute::openai_chat_completions;
}

// Writes one step of a model, its text followed by its calls, as the stream of the given provider,
// so a test can run the same step against each of them.
std::vector<std::string> step_frames(llm::LlmProvider provider, std::string_view text,
                                     const std::vector<ScriptedCall>& calls, std::optional<StepUsage> usage) {
  std::vector<std::string> frames;
  switch (provider) {
    case llm::LlmProvider::OpenAi:
      if (!text.empty()) frames.push_back(openai_text_frame(text));
      for (std::size_t i = 0; i < calls.size(); ++i)
        frames.push_back(openai_tool_call_frame(static_cast<int>(i), calls[i].id, calls[i].name, calls[i].arguments()));
      frames.push_back(openai_finish_frame(calls.empty() ? "stop" : "tool_calls"));
      // Here the usage frame is sent on request only. The other two providers carry counts in any
      // case and fall back to a default StepUsage.
      if (usage) frames.push_back(openai_usage_frame(usage->prompt_tokens, usage->output_tokens));
      frames.push_back(sse_done());
      break;
    case llm::LlmProvider::Anthropic: {
      const StepUsage counts = usage.value_or(StepUsage{});
      frames.push_back(anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", counts.prompt_tokens}}}}}}));
      // Numbers the content blocks, text and calls alike: a text with two calls gets 0, 1 and 2,
      // while without text the first call gets 0.
      int index = 0;
      if (!text.empty()) {
        frames.push_back(
            anthropic_event("content_block_start", {{"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
        frames.push_back(
            anthropic_event("content_block_delta", {{"index", index}, {"delta", {{"type", "text_delta"}, {"text", text}}}}));
        frames.push_back(anthropic_event("content_block_stop", {{"index", index}}));
        ++index;
      }
      for (const auto& call : calls) {
        // The block opens with an empty input; the real arguments follow as JSON text in the
        // input_json_delta event.
        frames.push_back(anthropic_event(
            "content_block_start",
            {{"index", index},
             {"content_block", {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", json::object()}}}}));
        frames.push_back(anthropic_event(
            "content_block_delta",
            {{"index", index}, {"delta", {{"type", "input_json_delta"}, {"partial_json", call.arguments()}}}}));
        frames.push_back(anthropic_event("content_block_stop", {{"index", index}}));
        ++index;
      }
      // The output count comes here at the end, while the input count went out with message_start.
      frames.push_back(anthropic_event("message_delta", {{"delta", {{"stop_reason", calls.empty() ? "end_turn" : "tool_use"}}},
                                                         {"usage", {{"output_tokens", counts.output_tokens}}}}));
      frames.push_back(anthropic_event("message_stop"));
      break;
    }
    case llm::LlmProvider::Gemini: {
      const StepUsage counts = usage.value_or(StepUsage{});
      if (!text.empty()) frames.push_back(gemini_text_frame(text));
      if (!calls.empty()) {
        // Calls of one answer come as parts of one fragment: a later fragment
        // would refine the calls at the same positions instead.
        json parts = json::array();
        for (const auto& call : calls) parts.push_back({{"functionCall", {{"name", call.name}, {"args", call.input}}}});
        frames.push_back(sse_data(json{{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", parts}}}}})}}.dump()));
      }
      frames.push_back(gemini_finish_frame("STOP"));
      frames.push_back(gemini_usage_frame(counts.prompt_tokens, counts.output_tokens));
      break;
    }
  }
  return frames;
}

// The same step as one unstreamed answer. Unlike step_frames it drops the text when there are
// calls, for each of the three providers: OpenAI then gets a null content, the others just the
// call parts.
std::string step_answer_json(llm::LlmProvider provider, std::string_view text, const std::vector<ScriptedCall>& calls,
                             StepUsage usage) {
  switch (provider) {
    case llm::LlmProvider::OpenAi: {
      json message{{"role", "assistant"}, {"content", calls.empty() ? json(text) : json(nullptr)}};
      if (!calls.empty()) {
        message["tool_calls"] = json::array();
        for (const auto& call : calls)
          message["tool_calls"].push_back(
              {{"id", call.id}, {"type", "function"}, {"function", {{"name", call.name}, {"arguments", call.arguments()}}}});
      }
      return json{{"id", "chatcmpl-double"},
                  {"object", "chat.completion"},
                  {"choices", json::array({{{"index", 0},
                                            {"message", message},
                                            {"finish_reason", calls.empty() ? "stop" : "tool_calls"}}})},
                  {"usage",
                   {{"prompt_tokens", usage.prompt_tokens},
                    {"completion_tokens", usage.output_tokens},
                    {"total_tokens", usage.prompt_tokens + usage.output_tokens}}}}
          .dump();
    }
    case llm::LlmProvider::Gemini: {
      json parts = json::array();
      if (calls.empty()) parts.push_back({{"text", text}});
      for (const auto& call : calls) parts.push_back({{"functionCall", {{"name", call.name}, {"args", call.input}}}});
      return json{{"candidates",
                   json::array({{{"content", {{"role", "model"}, {"parts", parts}}}, {"finishReason", "STOP"}, {"index", 0}}})},
                  {"usageMetadata",
                   {{"promptTokenCount", usage.prompt_tokens},
                    {"candidatesTokenCount", usage.output_tokens},
                    {"totalTokenCount", usage.prompt_tokens + usage.output_tokens}}}}
          .dump();
    }
    case llm::LlmProvider::Anthropic: {
      json content = json::array();
      if (calls.empty()) content.push_back({{"type", "text"}, {"text", text}});
      for (const auto& call : calls)
        content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}});
      return json{{"id", "msg_double"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", content},
                  {"stop_reason", calls.empty() ? "end_turn" : "tool_use"},
                  {"usage", {{"input_tokens", usage.prompt_tokens}, {"output_tokens", usage.output_tokens}}}}
          .dump();
    }
  }
  // Reached only by a provider value outside the enum.
  return "{}";
}

LlmDouble::LlmDouble() {
  server_.handle_unrouted([this](const httplib::Request& request, httplib::Response& response) {
    std::function<void(const httplib::Request&)> observer;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock but called after it is let go, so an observer may itself call
      // enqueue or other members that lock mutex_. It also sees requests that match no route.
      observer = observer_;
    }
    if (observer) observer(request);
    auto route = llm_route_of(request.method, request.path);
    if (!route) {
      response.status = 404;
      // Names the method and path, so a client's wrong address shows up in the test's output.
      response.set_content("llm double: no route for " + request.method + " " + request.path, "text/plain");
      return;
    }
    answer(*route, request, response);
  });
}

LlmDouble::~LlmDouble() {
  {
    std::lock_guard lock(mutex_);
    // Handlers that wait in a stall, a pause or a turn test this flag and leave; without it they
    // could hold up the end of the server. It is set under the lock so that a waiter cannot check
    // it, miss the notification and sleep on.
    stopping_ = true;
  }
  changed_.notify_all();
}

void LlmDouble::observe_requests(std::function<void(const httplib::Request&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void LlmDouble::enqueue(LlmRoute route, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queues_[route].push_back(std::move(response));
}

void LlmDouble::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    // Releases by number and not by a flag. With a count of 3, a request of ordinal 3 goes on and
    // one of ordinal 4 stalls until the next release.
    released_through_ = server_.request_count();
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> LlmDouble::requests_to(LlmRoute route) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : server_.requests())
    if (llm_route_of(request.method, request.path) == route) matching.push_back(std::move(request));
  return matching;
}

std::string LlmDouble::tool_message(std::string_view call_id) const {
  for (const auto& request : requests_to(LlmRoute::openai_chat_completions)) {
    // With exceptions off, a body that is not JSON gives a discarded value, which is no object and
    // is skipped.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const json& message : body["messages"])
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return message["content"].get<std::string>();
  }
  return "<none>";
}

bool LlmDouble::wait_for_requests_to(LlmRoute route, std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Read before the check below. A request that arrives between the check and the wait already
    // makes the total seen + 1, so the wait does not miss it. The total covers all routes; a
    // request to another route merely leads to one more round.
    const std::size_t seen = server_.requests().size();
    if (requests_to(route).size() >= count) return true;
    // Cut down to whole milliseconds, so less than one left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    server_.wait_for_requests(seen + 1, left);
  }
}

void LlmDouble::count_body(bool completed) {
  {
    std::lock_guard lock(mutex_);
    // The conditional yields the member itself and not a copy, so the increment reaches the chosen
    // counter.
    ++(completed ? completed_bodies_ : abandoned_bodies_);
  }
  changed_.notify_all();
}

std::size_t LlmDouble::abandoned_bodies() const {
  std::lock_guard lock(mutex_);
  return abandoned_bodies_;
}

std::size_t LlmDouble::completed_bodies() const {
  std::lock_guard lock(mutex_);
  return completed_bodies_;
}

bool LlmDouble::wait_for_abandoned_bodies(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Compares the total since the double was made, so a second wait in the same test has to ask for
  // a higher count.
  return changed_.wait_for(lock, timeout, [&] { return abandoned_bodies_ >= count; });
}

// Answers true once the request's ordinal is released, and false when the client has gone or the
// double is being destroyed. Without a sink a lost client goes unnoticed until one of the other
// two happens.
bool LlmDouble::wait_for_release(std::size_t ordinal, httplib::DataSink* sink) {
  std::unique_lock lock(mutex_);
  while (!stopping_ && released_through_ < ordinal) {
    if (sink && !sink->is_writable()) return false;  // the client has gone
    // The short wait is needed because a client that leaves does not signal changed_; its
    // connection has to be looked at again and again.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
  return !stopping_;
}

void LlmDouble::serve_one_at_a_time() {
  std::lock_guard lock(mutex_);
  one_at_a_time_ = true;
}

// Lets one answer run at a time when serve_one_at_a_time was called. The turn is given back when
// the last copy of the returned pointer goes, so whoever holds a copy extends it.
std::shared_ptr<void> LlmDouble::take_turn() {
  std::unique_lock lock(mutex_);
  if (!one_at_a_time_) return nullptr;
  // A stop also ends this wait, so queued requests do not block the destructor.
  changed_.wait(lock, [&] { return !serving_ || stopping_; });
  serving_ = true;
  // The pointer is null but still carries the deleter, which shared_ptr runs for null as well.
  // Testing the result as a bool therefore does not tell whether a turn was taken.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      std::lock_guard released(mutex_);
      serving_ = false;
    }
    // Wakes everyone because waiters for different conditions share changed_; a single wake-up
    // could go to one whose condition is still false.
    changed_.notify_all();
  });
}

bool LlmDouble::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for answers whether the stop came, so true means that the full time has passed and the
  // body may go on.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

bool LlmDouble::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void LlmDouble::answer_embeddings_by_hash(std::optional<HashedEmbeddings> answers) {
  std::lock_guard lock(mutex_);
  hashed_embeddings_ = answers;
}

void LlmDouble::answer(LlmRoute route, const httplib::Request& request, httplib::Response& response) {
  // Taken before the queue is looked at, so with one answer at a time the entries are handed out
  // in the order of the turns.
  std::shared_ptr<void> turn = take_turn();
  // The body is parsed only when a script entry asks about it: a long turn's
  // requests are large and the double is the yardstick of the benchmarks.
  std::optional<json> parsed;
  auto body = [&]() -> const json& {
    if (!parsed) parsed = json::parse(request.body, nullptr, false);
    return *parsed;
  };
  // A body that is not a JSON object, broken JSON included, counts as not streamed.
  auto streamed = [&] { return body().is_object() && body().value("stream", false) == true; };
  std::optional<ScriptedResponse> scripted;
  {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[route];
    // Takes the first entry whose conditions hold; one without conditions fits any request. With A
    // for streamed requests and then B without conditions, an unstreamed request takes B and A
    // stays for later. The search and the removal share one lock, so two requests cannot get the
    // same entry.
    auto fits = std::find_if(queue.begin(), queue.end(), [&](const ScriptedResponse& queued) {
      return (!queued.for_streamed_request || *queued.for_streamed_request == streamed()) &&
             (!queued.for_body_containing || request.body.find(*queued.for_body_containing) != std::string::npos);
    });
    if (fits != queue.end()) {
      scripted = std::move(*fits);
      queue.erase(fits);
    }
  }
  // Computed vectors step in only when no queued entry fits, so a test can still script single
  // replies on top of them.
  if (!scripted && route == LlmRoute::openai_embeddings) {
    std::optional<HashedEmbeddings> hashed;
    {
      std::lock_guard lock(mutex_);
      hashed = hashed_embeddings_;
    }
    if (hashed) scripted = hashed_embeddings_answer(*hashed, body());
  }
  // A request the test did not foresee gets an error that names its route, instead of a reply that
  // would hide it.
  if (!scripted) {
    response.status = 500;
    response.set_content("llm double: nothing scripted for " + std::string(route_name(route)), "text/plain");
    return;
  }
  if (scripted->echo_request_headers)
    for (auto& piece : scripted->pieces) piece = with_request_headers(piece, request);
  // Fetched here and captured by the provider below, so a stall before the head and one within the
  // body compare the same number.
  const std::size_t ordinal = LoopbackServer::request_ordinal();
  // The result is not used: when the double is being destroyed the wait ends and the reply simply
  // goes on.
  if (scripted->stall_before_head) wait_for_release(ordinal, nullptr);
  response.status = scripted->status;
  for (const auto& [name, value] : scripted->headers) response.set_header(name, value);
  // One piece or none, with no stall, reset or repetition, can go out as an ordinary body. Such
  // replies do not touch the counters of completed and abandoned bodies. The delay plays no part
  // here, as it applies between pieces.
  const bool plain = scripted->pieces.size() <= 1 && !scripted->stall_after_pieces && !scripted->reset_after_pieces &&
                     !scripted->repeat_forever;
  if (plain) {
    response.set_content(scripted->pieces.empty() ? std::string() : scripted->pieces.front(),
                         scripted->content_type.c_str());
    return;
  }
  // The provider runs after this function has returned and may be copied, so the script is shared
  // and not kept on the stack. The turn is captured with it and so lasts until the provider is
  // gone, not just until the head is made.
  auto script = std::make_shared<ScriptedResponse>(std::move(*scripted));
  response.set_chunked_content_provider(
      script->content_type, [this, script, ordinal, turn](std::size_t, httplib::DataSink& sink) {
        const auto& pieces = script->pieces;
        auto abandon = [&] {
          count_body(false);
          return false;
        };
        // Runs one step past the last piece so that a stall can also come at the end: with three
        // pieces, 0 stalls before the first and 3 after the last but before the body's end.
        for (std::size_t i = 0; i <= pieces.size(); ++i) {
          if (script->stall_after_pieces == i && !wait_for_release(ordinal, &sink)) return abandon();
          if (i == pieces.size()) break;
          // The delay falls between pieces, not before the first. A stop during it ends the body
          // without counting it.
          if (i > 0 && !pause(script->delay)) return false;
          if (!sink.write(pieces[i].data(), pieces[i].size())) return abandon();
        }
        if (const auto& piece = script->repeat_forever) {
          // Ends when the client goes or the double stops, so such a body counts as abandoned in
          // both cases.
          while (!stopping() && sink.write(piece->data(), piece->size())) {
          }
          return abandon();
        }
        // Neither counter moves here, as the client did not give up and the body did not finish.
        if (script->reset_after_pieces) return false;  // the connection closes without the body's end
        sink.done();
        // Counted after done(), so a completed body in the count has had its end written.
        count_body(true);
        return true;
      });
}

}  // namespace ostrel::test
