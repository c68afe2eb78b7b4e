#include "support/windowed_server.hpp"

#include <fmt/core.h>

namespace ostrel::test {

using nlohmann::json;

WindowedServer::WindowedServer(LlmDouble& model, Options options) : model_(model), options_(options) {
  model_.observe_requests([this](const httplib::Request& request) { take(request); });
}

WindowedServer::~WindowedServer() { model_.observe_requests({}); }

void WindowedServer::say(std::string text) {
  std::lock_guard lock(mutex_);
  answers_.push_back({.text = std::move(text)});
}

void WindowedServer::call(std::string id, std::string tool, json input) {
  std::lock_guard lock(mutex_);
  answers_.push_back({.call_id = std::move(id), .tool = std::move(tool), .input = std::move(input)});
}

void WindowedServer::resize(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  options_.window = window;
}

std::vector<WindowedServer::Seen> WindowedServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

ScriptedResponse WindowedServer::refusal(const Seen& seen) const {
  const std::uint64_t requested = seen.counted + seen.max_tokens;
  switch (options_.refusal) {
    case Refusal::llama_cpp:
      return error_response(400, json{{"error",
                                       {{"code", 400},
                                        {"message", "the request exceeds the available context size, try increasing it"},
                                        {"type", "exceed_context_size_error"},
                                        {"n_prompt_tokens", seen.counted},
                                        {"n_ctx", seen.window}}}}
                                     .dump());
    case Refusal::vllm:
      return error_response(400, json{{"object", "error"},
                                      {"message", fmt::format("This model's maximum context length is {} tokens. "
                                                              "However, you requested {} tokens ({} in the messages, "
                                                              "{} in the completion).",
                                                              seen.window, requested, seen.counted, seen.max_tokens)},
                                      {"code", 400}}
                                     .dump());
    case Refusal::openai:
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
  return error_response(500, "{}");
}

void WindowedServer::take(const httplib::Request& request) {
  if (llm_route_of(request.method, request.path) != LlmRoute::openai_chat_completions) return;
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.value("stream", false)) return;
  Answer answer{.text = "Answered."};
  ScriptedResponse response;
  {
    std::lock_guard lock(mutex_);
    Seen seen{.counted = static_cast<std::uint64_t>(static_cast<double>(request.body.size()) / options_.bytes_per_token),
              .max_tokens = body.value("max_tokens", std::uint64_t{0}),
              .window = options_.window,
              .body = request.body};
    // llama.cpp checks the prompt alone; vLLM and OpenAI the prompt and the answer's limit together.
    seen.refused = seen.counted > seen.window ||
                   (options_.refusal != Refusal::llama_cpp && seen.counted + seen.max_tokens > seen.window);
    if (!seen.refused && !answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    if (seen.refused) {
      response = refusal(seen);
    } else {
      std::vector<std::string> frames;
      if (answer.call_id) {
        frames.push_back(openai_tool_call_frame(0, *answer.call_id, answer.tool, answer.input.dump()));
        frames.push_back(openai_finish_frame("tool_calls"));
      } else {
        frames.push_back(openai_text_frame(answer.text));
        frames.push_back(openai_finish_frame("stop"));
      }
      if (options_.reports_usage) frames.push_back(openai_usage_frame(seen.counted, 20));
      frames.push_back(sse_done());
      response = sse_response(std::move(frames));
    }
    seen_.push_back(std::move(seen));
  }
  response.for_streamed_request = true;
  model_.enqueue(LlmRoute::openai_chat_completions, std::move(response));
}

}  // namespace ostrel::test
