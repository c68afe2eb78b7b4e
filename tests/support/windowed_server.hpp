#pragma once
// A model server with a context window of its own, as the local servers and
// the hosted services have, played on the loopback model service in one wire
// format: it counts each streamed prompt with a tokenizer of its own (a token
// for every so many bytes of the texts its request carries, as they decode;
// the tool results, and the instructions with the tool definitions, at rates
// of their own where told), answers with that count in
// its usage (unless told not to), lists its window where told to (an
// OpenAI-compatible listing's "context_length", an Anthropic record's
// "max_input_tokens", a Gemini record's "inputTokenLimit"), and refuses a
// prompt past its window in the words of one server: llama.cpp's (the prompt
// alone past the window, the count and the window in the error object),
// vLLM's or OpenAI's (prompt and answer's limit together past the window,
// both named in the message), Anthropic's (the prompt alone, or prompt and
// answer's limit together) or Gemini's (the prompt alone). Each streamed
// request is kept with its count; answers are scripted texts or tool calls.
// A step's request without a stream (the replay of a stream that came back
// empty, which an empty scripted text plays, or the one-token request of the
// instructions and tool definitions alone) is counted and refused alike, or
// answered whole with its count in its usage, as every server reports it
// there.
// It can also play llama-cpp-python's server: OpenAI's words for a prompt at
// or past its window alone, said only to a request without a stream (a
// streamed one gets its head and then the connection closes, nothing sent),
// a listing that names no window, no usage in its streams, a chat template
// that renders no tool definitions, and an answer's limit lowered to the room
// the prompt leaves, the answer then ending at "length".
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/role_config.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {

class WindowedServer {
 public:
  // How an OpenAI-compatible server refuses; the other formats refuse in their own words.
  enum class Refusal { llama_cpp, vllm, openai, llama_cpp_python };
  struct Options {
    std::uint64_t window = 0;
    Refusal refusal = Refusal::llama_cpp;
    // Bytes of the request's texts a token stands for.
    double bytes_per_token = 9.0;
    // Bytes of the tool results' texts a token stands for, where they count
    // otherwise than the rest (a real tokenizer counts a log or JSON read at
    // about 1.8 bytes a token, prose at about 4); 0: as the rest.
    double tool_output_bytes_per_token = 0;
    // Bytes of the instructions (the system prompt) and of the tool
    // definitions a token stands for, where they count otherwise than the
    // messages (prose and schemas beside a pasted log); 0: as the rest.
    double instructions_bytes_per_token = 0;
    // An OpenAI-compatible server may report no usage (llama-cpp-python's never
    // does); the other formats always do.
    bool reports_usage = true;
    llm::LlmProvider wire = llm::LlmProvider::OpenAi;
    // Answers the model listing (or the model's record) with the window.
    bool lists_window = false;
    // The chat template renders the tool definitions (llama-cpp-python's
    // "chatml" renders none: only the messages' texts count).
    bool counts_tool_definitions = true;
  };
  struct Seen {
    std::uint64_t counted = 0;
    std::uint64_t max_tokens = 0;
    std::uint64_t window = 0;
    bool refused = false;
    // Asked for a stream (llama-cpp-python's words reach only a request without one;
  // every server's usage reaches one).
    bool streamed = true;
    std::string body;
    // The prompt and the answer's limit together are past the window.
    bool over_window() const { return counted + max_tokens > window; }
    // A request for a one-token answer without a stream: what the program
    // sends to learn what the instructions and tool definitions count.
    bool one_token() const { return max_tokens == 1 && !streamed; }
  };

  // `seen_first`, when given, is shown every request before the server takes it
  // (the model double has one observer of its requests, which this takes).
  WindowedServer(LlmDouble& model, Options options, std::function<void(const httplib::Request&)> seen_first = {});
  ~WindowedServer();

  // What the next accepted request is answered: a text, or tool calls. An
  // empty text streams an answer with nothing in it, which the program
  // replays without a stream: the replay takes the answer after it.
  void say(std::string text);
  void call(std::string id, std::string tool, nlohmann::json input);
  void calls(std::vector<ScriptedCall> calls);
  // The server restarted with another window.
  void resize(std::uint64_t window);
  std::vector<Seen> seen() const;
  // The streamed route and the model of its wire format.
  LlmRoute route() const { return stream_route(options_.wire); }

 private:
  struct Answer {
    std::string text;
    std::vector<ScriptedCall> calls;
  };
  void take(const httplib::Request& request);
  void list(LlmRoute route);
  ScriptedResponse refusal(const Seen& seen) const;
  // The streamed answer; llama-cpp-python's stops at the answer's limit or at the room the prompt leaves.
  ScriptedResponse answer_of(const Answer& answer, const Seen& seen) const;

  LlmDouble& model_;
  Options options_;
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Seen> seen_;
};

// The chat model the bridge tests name for each wire format, and the
// environment that points the chat role at it.
std::string chat_model_of(llm::LlmProvider wire);
std::map<std::string, std::string> chat_env_of(llm::LlmProvider wire);

}  // namespace ostrel::test
