#pragma once
// The error texts of a model request that the stream loops and the turn
// recognise: the stop of a request, the chunk time-out and a failing body.
#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::llm {

// The one text of a request the user stopped, whatever wait noticed it.
inline constexpr std::string_view request_cancelled_error = "E_REQUEST_CANCELLED";

// The most a model reply holds in memory: one server-sent event, or a whole
// non-stream answer body.
inline constexpr std::size_t max_reply_bytes = std::size_t{64} << 20;
// What the value read from one reply (or from a tool call's arguments) may
// take (infra::json_parse_within): a reply that large is text, held once by
// its value with a sixteenth more for the parts around it.
inline constexpr std::size_t max_reply_tree_bytes = max_reply_bytes + (max_reply_bytes >> 4);

// The loops recognise a chunk time-out by this start of its text.
inline constexpr std::string_view stream_timeout_prefix = "Stream timeout - no data received for";

// The start of the text of a non-stream replay that got no answer in time:
// "non-stream replay failed: no answer within <N> seconds".
inline constexpr std::string_view replay_timeout_prefix = "non-stream replay failed: no answer within";

// The own text of every body-stream failure; the loops treat a failure whose
// text holds it as a stall that may be replayed.
inline constexpr std::string_view body_decoding_error = "error decoding response body";

// Begins the part of an error text meant for the user; the interface shows
// what follows it in place of the whole text.
inline constexpr std::string_view model_provider_error_marker = "MODEL_PROVIDER_ERROR:";

// A failure of the body stream after the response head, with its cause named
// for the user: the model service closed the connection mid-answer. Any other
// error text comes back unchanged.
std::string with_named_stream_cause(std::string error);

// Success until the token is stopped, then request_cancelled_error.
std::expected<void, std::string> ensure_stream_not_cancelled(const std::stop_token& token);

// "Stream timeout - no data received for {} seconds".
std::string stream_timeout_error(std::chrono::seconds chunk_timeout);

// An HTTP-level error with the chain of its underlying causes, the first
// being the cause the error holds, each next the cause of the one before.
struct ErrorWithSources {
  std::string text;
  std::vector<std::string> sources;
};

// The error's text, then "; source[N]: <cause>" for every cause, N from 1.
std::string stream_error_with_sources(const ErrorWithSources& error);

}  // namespace ostrel::llm
