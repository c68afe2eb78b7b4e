/*
 * Plays the server side of a chat: it turns requests observed by the model double into queued
 * responses. The observer installed by the constructor hands a request to take(), which filters it
 * by route, counts its prompt, decides on refusal, takes the next scripted answer and queues the
 * response on the route it came by. A listing request branches off to list() instead. The mutex
 * guards the script, the record of seen requests and the window; the other options are not written
 * after construction, so they are read without it. Responses are queued on the double after the
 * mutex is released.
 */
#include "support/windowed_server.hpp"

#include <limits>

#include <fmt/core.h>

namespace ostrel::test {

using nlohmann::json;

std::string chat_model_of(llm::LlmProvider wire) {
  switch (wire) {
    case llm::LlmProvider::Anthropic: return "claude-test";
    case llm::LlmProvider::Gemini: return "gemini-test";
    case llm::LlmProvider::OpenAi: break;
  }
  return "gpt-test";
}

// The model named here is the one list() puts in its answer, so a program started with this
// environment finds its own model there.
std::map<std::string, std::string> chat_env_of(llm::LlmProvider wire) {
  const char* provider = wire == llm::LlmProvider::Anthropic ? "anthropic"
                         : wire == llm::LlmProvider::Gemini  ? "gemini"
                                                             : "openai";
  return {{"LLM_CHAT_PROVIDER", provider}, {"LLM_CHAT_MODEL", chat_model_of(wire)}};
}

namespace {

// What a tokenizer reads of a request: its texts as they decode (the
// messages, the tool calls' arguments, the tool definitions), not the
// escapes and punctuation of the JSON that carries them.
std::size_t prompt_bytes(const json& value) {
  switch (value.type()) {
    // The decoded length counts: a line break written as a backslash and an n in the JSON is one
    // byte here.
    case json::value_t::string: return value.get_ref<const std::string&>().size();
    case json::value_t::object: {
      std::size_t bytes = 0;
      // Keys count along with their values, at every depth: {"role": "user"} gives 4 + 4 = 8
      // bytes, with nothing for quotes, colon or braces.
      for (const auto& [key, member] : value.items()) bytes += key.size() + prompt_bytes(member);
      return bytes;
    }
    case json::value_t::array: {
      std::size_t bytes = 0;
      for (const json& member : value) bytes += prompt_bytes(member);
      return bytes;
    }
    case json::value_t::null: return 0;
    // Numbers and booleans count by their JSON spelling, so true and 1024 are 4 bytes each.
    default: return value.dump().size();
  }
}

// The bytes of the tool results a request carries, in each format's place for them.
std::size_t tool_output_bytes(const json& body) {
  // A missing list falls back to an empty array, so a body of another format adds nothing. The
  // body must be an object, which take() has checked before it calls this.
  std::size_t bytes = 0;
  for (const json& message : body.value("messages", json::array())) {
    // OpenAI's format gives a tool result a message of its own, while Anthropic's puts it as a
    // block inside a message's content array.
    if (message.value("role", "") == "tool" && message.contains("content")) bytes += prompt_bytes(message["content"]);
    if (message.contains("content") && message["content"].is_array())
      for (const json& block : message["content"])
        if (block.value("type", "") == "tool_result" && block.contains("content")) bytes += prompt_bytes(block["content"]);
  }
  // Gemini's whole functionResponse object counts, its keys and the function's name included.
  for (const json& content : body.value("contents", json::array()))
    for (const json& part : content.value("parts", json::array()))
      if (part.contains("functionResponse")) bytes += prompt_bytes(part["functionResponse"]);
  return bytes;
}

// The bytes of the instructions (the system prompt) and, where they count,
// the tool definitions, in each format's place for them.
std::size_t instruction_bytes(const json& body, bool tool_definitions) {
  // take() subtracts this sum from its total, so the tool definitions are left out here when the
  // total leaves them out too.
  std::size_t bytes = tool_definitions && body.contains("tools") ? prompt_bytes(body["tools"]) : 0;
  // Anthropic and Gemini carry the system prompt in a top-level field of their own; OpenAI's
  // format sends it as a message with the role "system", which the loop below picks up.
  for (const char* key : {"system", "systemInstruction"})
    if (body.contains(key)) bytes += prompt_bytes(body[key]);
  for (const json& message : body.value("messages", json::array()))
    if (message.value("role", "") == "system" && message.contains("content")) bytes += prompt_bytes(message["content"]);
  return bytes;
}

}  // namespace

WindowedServer::WindowedServer(LlmDouble& model, Options options,
                               std::function<void(const httplib::Request&)> seen_first)
    : model_(model), options_(options) {
  // The caller's observer runs first and for every request, including those that take() then
  // ignores. The lambda holds `this`, so it must not stay installed longer than the object lives.
  model_.observe_requests([this, seen_first = std::move(seen_first)](const httplib::Request& request) {
    if (seen_first) seen_first(request);
    take(request);
  });
}

// An empty observer replaces the one that points at this object. The double is held by reference
// and has to outlive the server for this call.
WindowedServer::~WindowedServer() { model_.observe_requests({}); }

void WindowedServer::say(std::string text) {
  std::lock_guard lock(mutex_);
  answers_.push_back({.text = std::move(text)});
}

void WindowedServer::call(std::string id, std::string tool, json input) {
  // No lock is taken here: calls() takes it, and the mutex is not recursive.
  calls({{.id = std::move(id), .name = std::move(tool), .input = std::move(input)}});
}

void WindowedServer::calls(std::vector<ScriptedCall> calls) {
  std::lock_guard lock(mutex_);
  answers_.push_back({.calls = std::move(calls)});
}

// Only requests taken afterwards are judged by the new window; each recorded one keeps the window
// it was judged by.
void WindowedServer::resize(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  options_.window = window;
}

// A copy made under the lock lets a test read the record while further requests are being added to
// it.
std::vector<WindowedServer::Seen> WindowedServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// take() calls this with the mutex held, so it must not lock. With 900 tokens counted, a limit of
// 200 and a window of 1000, `requested` is 1100.
ScriptedResponse WindowedServer::refusal(const Seen& seen) const {
  const std::uint64_t requested = seen.counted + seen.max_tokens;
  switch (options_.wire) {
    case llm::LlmProvider::Anthropic: {
      // The wording depends on what went over: 1200 counted against 1000 is a prompt too long by
      // itself, while 900 + 200 is reported as a sum.
      const std::string message =
          seen.counted > seen.window
              ? fmt::format("prompt is too long: {} tokens > {} maximum", seen.counted, seen.window)
              : fmt::format("input length and `max_tokens` exceed context limit: {} + {} > {}, decrease input length "
                            "or `max_tokens` and try again",
                            seen.counted, seen.max_tokens, seen.window);
      return error_response(
          400, json{{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}}.dump());
    }
    case llm::LlmProvider::Gemini:
      return error_response(400, json{{"error",
                                       {{"code", 400},
                                        {"message", fmt::format("The input token count ({}) exceeds the maximum "
                                                                "number of tokens allowed ({}).",
                                                                seen.counted, seen.window)},
                                        {"status", "INVALID_ARGUMENT"}}}}
                                     .dump());
    // This wire format has several servers' wordings, which the second switch chooses between.
    case llm::LlmProvider::OpenAi: break;
  }
  switch (options_.refusal) {
    case Refusal::llama_cpp:
      return error_response(400, json{{"error",
                                       {{"code", 400},
                                        {"message", "the request exceeds the available context size, try increasing it"},
                                        {"type", "exceed_context_size_error"},
                                        {"n_prompt_tokens", seen.counted},
                                        {"n_ctx", seen.window}}}}
                                     .dump());
    // The fields of this body lie at its top level, not inside an "error" object as in the other
    // bodies.
    case Refusal::vllm:
      return error_response(400, json{{"object", "error"},
                                      {"message", fmt::format("This model's maximum context length is {} tokens. "
                                                              "However, you requested {} tokens ({} in the messages, "
                                                              "{} in the completion).",
                                                              seen.window, requested, seen.counted, seen.max_tokens)},
                                      {"code", 400}}
                                     .dump());
    case Refusal::openai:
    case Refusal::llama_cpp_python:
      return error_response(400, json{{"error",
                                       {{"message", fmt::format("This model's maximum context length is {} tokens. "
                                                                "However, you requested {} tokens ({} in the "
                                                                "messages, {} in the completion). Please reduce the "
                                                                "length of the messages or completion.",
                                                                seen.window, requested, seen.counted, seen.max_tokens)},
                                        {"type", "invalid_request_error"},
                                        {"param", "messages"},
                                        {"code", "context_length_exceeded"}}}}
                                     .dump());
  }
  // Every named refusal has returned by now, so only a value outside the enum gets here.
  return error_response(500, "{}");
}

// take() calls this before it locks, so the lock below is the only one held. A route that does not
// belong to the wire format returns without queueing a response.
void WindowedServer::list(LlmRoute route) {
  json answer;
  {
    // The window is read under the lock because resize() may change it from another thread.
    std::lock_guard lock(mutex_);
    const std::string model = chat_model_of(options_.wire);
    switch (options_.wire) {
      case llm::LlmProvider::OpenAi:
        if (route != LlmRoute::openai_models) return;
        if (options_.refusal == Refusal::llama_cpp_python)
          answer = {{"object", "list"},
                    {"data", json::array({{{"id", model}, {"object", "model"}, {"owned_by", "me"},
                                           {"permissions", json::array()}}})}};
        else
          answer = {{"object", "list"}, {"data", json::array({{{"id", model}, {"context_length", options_.window}}})}};
        break;
      case llm::LlmProvider::Anthropic:
        if (route != LlmRoute::model_record) return;
        answer = {{"id", model}, {"type", "model"}, {"max_input_tokens", options_.window}};
        break;
      case llm::LlmProvider::Gemini:
        if (route != LlmRoute::model_record) return;
        answer = {{"name", "models/" + model}, {"inputTokenLimit", options_.window}, {"outputTokenLimit", 8192}};
        break;
    }
  }
  model_.enqueue(route, json_response(answer.dump()));
}

// Runs with the mutex held by take(). The result is either the whole scripted answer or, for
// llama-cpp-python, a text cut at its limit.
ScriptedResponse WindowedServer::answer_of(const Answer& answer, const Seen& seen) const {
  const bool llama_cpp_python = options_.refusal == Refusal::llama_cpp_python;
  // Left empty, this makes the stream report no usage, which can happen only in the OpenAI format.
  std::optional<StepUsage> usage;
  if ((options_.reports_usage && !llama_cpp_python) || options_.wire != llm::LlmProvider::OpenAi)
    usage = StepUsage{.prompt_tokens = seen.counted, .output_tokens = 20};
  // The answer is measured at the general rate: 180 bytes at 9.0 bytes a token are 20 tokens.
  const auto answer_tokens =
      static_cast<std::uint64_t>(static_cast<double>(answer.text.size()) / options_.bytes_per_token);
  // The comparison keeps the unsigned subtraction from wrapping. With a window of 1000 and 990
  // counted the room is 10: a request without a limit gets 10, one asking for 50 also gets 10, and
  // one asking for 4 keeps 4.
  const std::uint64_t room = seen.window > seen.counted ? seen.window - seen.counted : 0;
  // llama-cpp-python takes any prompt below its window and lowers the answer's limit to what it leaves.
  const std::uint64_t limit = !llama_cpp_python        ? std::numeric_limits<std::uint64_t>::max()
                              : seen.max_tokens == 0 ? room
                                                     : std::min(seen.max_tokens, room);
  // Tool calls are never cut, whatever the limit.
  if (options_.wire != llm::LlmProvider::OpenAi || !answer.calls.empty() || answer_tokens <= limit)
    return sse_response(step_frames(options_.wire, answer.calls.empty() ? answer.text : "", answer.calls, usage));
  // A limit of 10 tokens at 9.0 bytes each keeps the first 90 bytes.
  const auto kept = static_cast<std::size_t>(static_cast<double>(limit) * options_.bytes_per_token);
  return sse_response({openai_text_frame(answer.text.substr(0, kept)), openai_finish_frame("length"), sse_done()});
}

void WindowedServer::take(const httplib::Request& request) {
  const std::optional<LlmRoute> route = llm_route_of(request.method, request.path);
  if (!route) return;
  const bool llama_cpp_python = options_.refusal == Refusal::llama_cpp_python;
  // llama-cpp-python answers its listing even when not told to list a window, since its listing
  // carries none.
  if ((options_.lists_window || llama_cpp_python) &&
      (*route == LlmRoute::openai_models || *route == LlmRoute::model_record)) {
    list(*route);
    return;
  }
  // Gemini names the stream in its method; the other two in the body.
  const bool gemini = options_.wire == llm::LlmProvider::Gemini;
  const bool whole = gemini && *route == LlmRoute::gemini_generate_content;
  // In the OpenAI and Anthropic formats, requests with and without a stream come by this same
  // route and are told apart by the body below.
  if (*route != stream_route(options_.wire) && !whole) return;
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so is ignored on the next line.
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return;
  const bool streamed = gemini ? !whole : body.value("stream", false);
  // A request without a stream that carries the tool definitions is a
  // step's replay; the others (a title, a router) are not the chat's.
  if (!streamed && !body.contains("tools")) return;
  // Used when the script has run out, so a test that scripts nothing still gets a text.
  Answer answer{.text = "Answered."};
  ScriptedResponse response;
  {
    std::lock_guard lock(mutex_);
    // Zero stands for a request that names no limit.
    std::uint64_t max_tokens = body.value("max_tokens", std::uint64_t{0});
    if (gemini && body.contains("generationConfig"))
      max_tokens = body["generationConfig"].value("maxOutputTokens", std::uint64_t{0});
    // Counting the whole body takes in its other fields too, such as the model's name. A body
    // without "messages", such as Gemini's, is counted whole whatever the option says.
    const std::size_t bytes = options_.counts_tool_definitions || !body.contains("messages")
                                  ? prompt_bytes(body)
                                  : prompt_bytes(body["messages"]);
    // With no rate of their own the tool results stay in the general share, and the zero here also
    // avoids a division by zero below.
    const std::size_t tool_bytes = options_.tool_output_bytes_per_token > 0 ? tool_output_bytes(body) : 0;
    const std::size_t instructions = options_.instructions_bytes_per_token > 0
                                         ? instruction_bytes(body, options_.counts_tool_definitions)
                                         : 0;
    // Each share is divided by its own rate. Of 9000 bytes, 1800 of tool results at 1.8 and 900 of
    // instructions at 4.5 leave 6300 at 9.0: 700 + 1000 + 200 = 1900 tokens. The fraction is
    // dropped when the sum is stored.
    const double tokens =
        static_cast<double>(bytes - tool_bytes - instructions) / options_.bytes_per_token +
        (tool_bytes > 0 ? static_cast<double>(tool_bytes) / options_.tool_output_bytes_per_token : 0.0) +
        (instructions > 0 ? static_cast<double>(instructions) / options_.instructions_bytes_per_token : 0.0);
    Seen seen{.counted = static_cast<std::uint64_t>(tokens),
              .max_tokens = max_tokens,
              .window = options_.window,
              .streamed = streamed,
              .body = request.body};
    // llama.cpp and Gemini check the prompt alone; the others the prompt and the answer's limit together.
    const bool prompt_alone = gemini || (options_.wire == llm::LlmProvider::OpenAi &&
                                         (options_.refusal == Refusal::llama_cpp || llama_cpp_python));
    // A prompt of exactly 1000 tokens in a window of 1000 is refused by llama-cpp-python alone if
    // no answer limit is given. At 900 with a limit of 200, llama.cpp and Gemini accept and the
    // servers that check the sum refuse.
    seen.refused = llama_cpp_python ? seen.counted >= seen.window
                                    : seen.counted > seen.window || (!prompt_alone && seen.over_window());
    // A refused request leaves the script untouched, so a shorter retry receives the answer meant
    // for it.
    if (!seen.refused && !answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    if (seen.refused && llama_cpp_python && streamed) {
      // The refusal is raised inside the stream: the head is sent, then the connection closes.
      response = sse_response({});
      response.reset_after_pieces = true;
    } else if (seen.refused) {
      response = refusal(seen);
    } else if (!streamed) {
      // Every server reports the usage of an answer without a stream, llama-cpp-python's too.
      response = json_response(step_answer_json(options_.wire, answer.text, answer.calls,
                                                {.prompt_tokens = seen.counted, .output_tokens = 20}));
    } else {
      response = answer_of(answer, seen);
    }
    // Recorded last, since the move empties `seen` and the branches above still read it.
    seen_.push_back(std::move(seen));
  }
  // Where both kinds of request share a route, the response is marked with the kind it answers;
  // Gemini's two kinds have separate routes.
  if (!gemini) response.for_streamed_request = streamed;
  model_.enqueue(*route, std::move(response));
}

}  // namespace ostrel::test
