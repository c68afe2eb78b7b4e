/*
 * Classifies a provider's HTTP error by searching its body for known wordings, and reads token
 * counts out of similar wordings. The yes/no tests check the status before the text; the two count
 * readers see only the body, so a count from them does not prove that the error is about length.
 * Bodies are lowercased and searched as raw text, not parsed as JSON, so new phrases must be
 * written in lower case.
 */
#include "llm/openai/openai_error_classes.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::llm {

namespace {

bool is_client_error(std::uint16_t status) { return status >= 400 && status <= 499; }

bool has(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

bool has_any(const std::string& text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return has(text, p); });
}

// These phrases are too general to mean much alone, so both callers also require the name of the
// field in question.
bool has_rejection_phrase(const std::string& text) {
  return has_any(text, {"unsupported", "unknown field", "unknown parameter", "unrecognized", "invalid field",
                        "additional properties are not allowed", "extra_forbidden", "not permitted", "not allowed"});
}

// The whole number that follows `phrase` (after blanks), when one does.
std::optional<std::uint64_t> number_at(const std::string& text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  // Reading stops after twelve digits, which keeps the value far below the 64-bit limit.
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; at < text.size() && infra::is_ascii_digit(text[at]) && digits < 12; ++at, ++digits)
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  // Zero counts as no number, so a returned count is always positive.
  if (digits == 0 || value == 0) return std::nullopt;
  return value;
}

// Only the first occurrence of the phrase is tried; if no number follows it, the result is none.
std::optional<std::uint64_t> number_after(const std::string& text, std::string_view phrase) {
  const std::size_t found = text.find(phrase);
  if (found == std::string::npos) return std::nullopt;
  return number_at(text, found + phrase.size());
}

// The whole number that ends just before " <phrase>".
std::optional<std::uint64_t> number_before(const std::string& text, std::string_view phrase) {
  const std::size_t found = text.find(phrase);
  if (found == std::string::npos || found < 2 || text[found - 1] != ' ') return std::nullopt;
  // Walks back from the blank over the digits: in "32768 maximum context length" the phrase is at
  // 6, the blank at 5 and start ends at 0. Without digits, start stays on the blank and number_at
  // meets the phrase's first letter, giving none; this relies on phrases that do not begin with a
  // digit.
  std::size_t start = found - 1;
  while (start > 0 && infra::is_ascii_digit(text[start - 1])) --start;
  return number_at(text, start);
}

// Anthropic's words for a prompt and an answer's limit past the window
// together: "... exceed context limit: 7333 + 16000 > 8192".
constexpr std::string_view kPromptAndAnswerPastLimit = "exceed context limit:";

}  // namespace

// Out-of-range values become 0, which fails every status test below. A plain cast would wrap
// instead, turning 65936 into 400.
std::uint16_t status_code_of(long status) {
  return static_cast<std::uint16_t>(status < 0 || status > 65535 ? 0 : status);
}

// Only a 4xx status qualifies; the same words under a 5xx give false. "too long" alone is not
// enough, it needs "validationexception" beside it.
bool is_input_too_long_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  return has_any(text, {"input is too long", "too long for requested model", "maximum context length",
                        "context length", "prompt is too long", "token limit exceeded",
                        // The wordings of the self-hosted OpenAI-compatible servers.
                        "context_length_exceeded", "maximum model length", "the model takes at most",
                        "max-model-len", "exceed_context_size_error", "exceeds the available context size",
                        "max context length", "prompt too long", "context window", "`max_new_tokens` must be <=",
                        "reduce the length of the messages",
                        // Anthropic's prompt and answer's limit together, Gemini's input.
                        "exceed context limit", "exceeds the maximum number of tokens allowed"}) ||
         (has(text, "validationexception") && has(text, "too long"));
}

std::optional<std::uint64_t> context_window_from_error(std::string_view body) {
  const std::string text = infra::ascii_lowercase(body);
  // This wording puts the window last, after the sum: "7333 + 16000 > 8192" gives 8192. If no
  // number follows the ">", the phrases below still get their turn.
  if (const std::size_t at = text.find(kPromptAndAnswerPastLimit); at != std::string::npos)
    if (const std::size_t past = text.find('>', at); past != std::string::npos)
      if (auto window = number_at(text, past + 1)) return window;
  // The first phrase with a number after it wins. For "prompt is too long: 210000 tokens > 200000
  // maximum", "tokens >" gives 200000.
  for (std::string_view phrase : {"maximum context length is", "the model takes at most", "maximum model length of",
                                  "available context size (", "context length of only", "context length (",
                                  "\"n_ctx\":", "must be <=", "tokens >", "maximum number of tokens allowed ("}) {
    if (auto window = number_after(text, phrase)) return window;
  }
  // Tried last, for texts that put the number before the words.
  return number_before(text, "maximum context length");
}

std::optional<std::uint64_t> prompt_tokens_from_error(std::string_view body) {
  const std::string text = infra::ascii_lowercase(body);
  // Here the number straight after the phrase is the prompt's own count: "exceed context limit:
  // 7333 + 16000 > 8192" gives 7333, without the answer's share.
  const std::initializer_list<std::string_view> before_count = {
      "the prompt has",      "your request has",    "messages resulted in",   "requested tokens (",
      "\"n_prompt_tokens\":", "prompt is too long:", "input token count (", kPromptAndAnswerPastLimit};
  for (std::string_view phrase : before_count)
    if (auto tokens = number_after(text, phrase)) return tokens;
  // These wordings put the count first: "9000 tokens (8000 in the messages, 1000 in the
  // completion)" gives 8000, not the total.
  for (std::string_view phrase : {"in the messages", "input tokens", "prompt tokens"})
    if (auto tokens = number_before(text, phrase)) return tokens;
  return std::nullopt;
}

bool is_openai_tool_strict_unsupported_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  // The two schema complaints tested below need not mention "strict", so they are matched by their
  // own wording before the general test at the end.
  bool schema = has(text, "invalid schema for function");
  if (schema && has(text, "'required' is required to be supplied and to be an array including every key in properties"))
    return true;
  if (schema && has(text, "additionalproperties") && has(text, "required to be supplied") && has(text, "false"))
    return true;
  return has(text, "strict") && (has(text, "tool") || has(text, "function") || has_rejection_phrase(text));
}

bool is_openai_missing_reasoning_content_error(std::uint16_t status, std::string_view body) {
  // Narrower than the other tests: exactly 400, and all three phrases must be present.
  if (status != 400) return false;
  std::string text = infra::ascii_lowercase(body);
  return has(text, "thinking is enabled") && has(text, "reasoning_content is missing") &&
         has(text, "assistant tool call message");
}

bool is_openai_stream_usage_options_unsupported_error(std::uint16_t status, std::string_view body) {
  if (!is_client_error(status)) return false;
  std::string text = infra::ascii_lowercase(body);
  // Naming the option is not enough, the text must also reject it: "Unknown parameter:
  // 'stream_options'" matches through "unknown parameter".
  return (has(text, "stream_options") || has(text, "include_usage")) && has_rejection_phrase(text);
}

}  // namespace ostrel::llm
