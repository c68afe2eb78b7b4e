#pragma once
// A model server with a context window of its own, as the local servers and
// the hosted services have, played on the loopback model service: it counts
// each streamed prompt with a tokenizer of its own (a token for every so many
// bytes of the request body), answers with that count in its usage (unless
// told not to), and refuses a prompt past its window in the words of one
// server: llama.cpp's (the prompt alone past the window, the count and the
// window in the error object), vLLM's or OpenAI's (prompt and answer's limit
// together past the window, both named in the message). Each streamed
// request is kept with its count; answers are scripted texts or tool calls.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/llm_double.hpp"

namespace ostrel::test {

class WindowedServer {
 public:
  enum class Refusal { llama_cpp, vllm, openai };
  struct Options {
    std::uint64_t window = 0;
    Refusal refusal = Refusal::llama_cpp;
    // Bytes of the request body a token stands for.
    double bytes_per_token = 9.0;
    bool reports_usage = true;
  };
  struct Seen {
    std::uint64_t counted = 0;
    std::uint64_t max_tokens = 0;
    std::uint64_t window = 0;
    bool refused = false;
    std::string body;
  };

  WindowedServer(LlmDouble& model, Options options);
  ~WindowedServer();

  // What the next accepted request is answered: a text, or one tool call.
  void say(std::string text);
  void call(std::string id, std::string tool, nlohmann::json input);
  // The server restarted with another window.
  void resize(std::uint64_t window);
  std::vector<Seen> seen() const;

 private:
  struct Answer {
    std::string text;
    std::optional<std::string> call_id;
    std::string tool;
    nlohmann::json input;
  };
  void take(const httplib::Request& request);
  ScriptedResponse refusal(const Seen& seen) const;

  LlmDouble& model_;
  Options options_;
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Seen> seen_;
};

}  // namespace ostrel::test
