/*
 * Turns a JSON script into a list of routes paired with the responses to queue on them.
 * read_llm_script finds the route or routes and hands their arrays to read_route, which passes
 * each answer to response_of; that lets body_of choose the kind of response and then applies the
 * timing and matching options. A failed check returns its reason as text, and the callers put the
 * place in front of it on the way up, as in "openai_models: answer 2: ...". Nothing is queued
 * here, so a script that fails a check in its last answer yields no answers at all.
 */
#include "support/llm_script.hpp"

#include <array>

namespace ostrel::test {
namespace {

using nlohmann::json;
using Failure = std::unexpected<std::string>;

// The order of the rows is also the order in which the error for an unknown route lists the known
// names. The size is spelled out, so a new row needs it raised too.
constexpr std::array<std::pair<std::string_view, LlmRoute>, 8> kRouteNames{{
    {"openai_chat_completions", LlmRoute::openai_chat_completions},
    {"openai_embeddings", LlmRoute::openai_embeddings},
    {"openai_models", LlmRoute::openai_models},
    {"model_record", LlmRoute::model_record},
    {"anthropic_messages", LlmRoute::anthropic_messages},
    {"gemini_stream_generate_content", LlmRoute::gemini_stream_generate_content},
    {"gemini_generate_content", LlmRoute::gemini_generate_content},
    {"gemini_batch_embed_contents", LlmRoute::gemini_batch_embed_contents},
}};

// A lone string becomes a list of one, so "hi" and ["hi"] read the same. An empty array passes and
// gives an empty list; field is used just for the error text.
std::expected<std::vector<std::string>, std::string> strings_of(const json& value, std::string_view field) {
  if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  if (!value.is_array()) return Failure("\"" + std::string(field) + "\" must be a string or an array of strings");
  std::vector<std::string> texts;
  for (const auto& item : value) {
    if (!item.is_string()) return Failure("\"" + std::string(field) + "\" must hold strings only");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::expected<ScriptedResponse, std::string> streamed_tool_calls(const json& calls) {
  if (!calls.is_array() || calls.empty()) return Failure("\"tool_calls\" must be a non-empty array");
  std::vector<std::string> pieces;
  int index = 0;
  for (const auto& call : calls) {
    if (!call.is_object() || !call.contains("name") || !call["name"].is_string())
      return Failure("each tool call needs a \"name\"");
    // The frame index counts from 0 but the default id from 1: the first call without an id gets
    // index 0 and "call_1". The id has to be built before index++ in the push below.
    std::string id = call.value("id", "call_" + std::to_string(index + 1));
    json arguments = call.value("arguments", json::object());
    // Arguments given as a string go out unchanged, so a script can send text that is not valid
    // JSON; other values are serialized, and missing ones become "{}".
    pieces.push_back(openai_tool_call_frame(index++, id, call["name"].get<std::string>(),
                                            arguments.is_string() ? arguments.get<std::string>() : arguments.dump()));
  }
  pieces.push_back(openai_finish_frame("tool_calls"));
  pieces.push_back(sse_done());
  return sse_response(std::move(pieces));
}

// The first key found decides the kind, in the order text, tool_calls, json, sse, status. An
// answer holding both "text" and "json" is therefore a text stream and its "json" is ignored.
std::expected<ScriptedResponse, std::string> body_of(const json& answer) {
  if (answer.is_string()) {
    return sse_response({openai_text_frame(answer.get<std::string>()), openai_finish_frame("stop"), sse_done()});
  }
  if (!answer.is_object()) return Failure("an answer must be a string or an object");
  if (answer.contains("text")) {
    auto texts = strings_of(answer["text"], "text");
    if (!texts) return Failure(texts.error());
    std::vector<std::string> pieces;
    if (answer.contains("reasoning")) {
      if (!answer["reasoning"].is_string()) return Failure("\"reasoning\" must be a string");
      pieces.push_back(openai_reasoning_frame(answer["reasoning"].get<std::string>()));
    }
    // An empty "text" array adds no frames here, which leaves a stream of just the finish frame
    // and the end marker, after the reasoning if there is any.
    for (const auto& text : *texts) pieces.push_back(openai_text_frame(text));
    pieces.push_back(openai_finish_frame("stop"));
    pieces.push_back(sse_done());
    return sse_response(std::move(pieces));
  }
  if (answer.contains("tool_calls")) return streamed_tool_calls(answer["tool_calls"]);
  // Tested before "status" because a JSON answer may carry a status of its own: {"json": {},
  // "status": 503} ends here, while {"status": 503} alone falls through to the error response.
  if (answer.contains("json")) return json_response(answer["json"].dump(), answer.value("status", 200));
  if (answer.contains("sse")) {
    auto pieces = strings_of(answer["sse"], "sse");
    if (!pieces) return Failure(pieces.error());
    return sse_response(std::move(*pieces));
  }
  if (answer.contains("status")) {
    if (!answer["status"].is_number_integer()) return Failure("\"status\" must be an integer");
    const json& body = answer.contains("body") ? answer["body"] : json("");
    return error_response(answer["status"].get<int>(), body.is_string() ? body.get<std::string>() : body.dump(),
                          answer.value("content_type", "application/json"));
  }
  return Failure("an answer needs one of \"text\", \"tool_calls\", \"json\", \"sse\" or \"status\"");
}

std::expected<ScriptedResponse, std::string> response_of(const json& answer) {
  auto response = body_of(answer);
  // A plain string answer has no place for options and must leave here, since value() below throws
  // on anything but an object.
  if (!response || !answer.is_object()) return response;
  if (auto delay = answer.find("delay_ms"); delay != answer.end()) {
    // The parser stores non-negative integers as unsigned, so 0 and 250 pass while -1, 1.5 and
    // "250" are refused.
    if (!delay->is_number_unsigned()) return Failure("\"delay_ms\" must be a non-negative integer");
    response->delay = std::chrono::milliseconds(delay->get<std::int64_t>());
  }
  if (auto stall = answer.find("stall_after_pieces"); stall != answer.end()) {
    if (!stall->is_number_unsigned()) return Failure("\"stall_after_pieces\" must be a non-negative integer");
    response->stall_after_pieces = stall->get<std::size_t>();
  }
  response->stall_before_head = answer.value("stall_before_head", false);
  response->reset_after_pieces = answer.value("reset_after_pieces", false);
  // Assigned when the key is present and left at its default otherwise, so an explicit false stays
  // distinct from no condition.
  if (auto for_stream = answer.find("for_stream"); for_stream != answer.end()) {
    if (!for_stream->is_boolean()) return Failure("\"for_stream\" must be true or false");
    response->for_streamed_request = for_stream->get<bool>();
  }
  if (auto for_body = answer.find("for_body_containing"); for_body != answer.end()) {
    if (!for_body->is_string()) return Failure("\"for_body_containing\" must be a string");
    response->for_body_containing = for_body->get<std::string>();
  }
  return response;
}

// Appends to answers that earlier routes may already have added. On failure the ones read so far
// stay in the list, and read_llm_script drops them by returning the error.
std::expected<void, std::string> read_route(LlmRoute route, const json& answers, ScriptedAnswers& into) {
  if (!answers.is_array()) return Failure("the answers of a route must be an array");
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto response = response_of(answers[i]);
    if (!response) return Failure("answer " + std::to_string(i + 1) + ": " + response.error());
    std::int64_t repeat = 1;
    if (answers[i].is_object() && answers[i].contains("repeat")) {
      const json& given = answers[i]["repeat"];
      // A value that is not an integer becomes 0, so "3", 2.5, 0 and -1 all meet the same refusal
      // below.
      repeat = given.is_number_integer() ? given.get<std::int64_t>() : 0;
    }
    if (repeat <= 0) return Failure("answer " + std::to_string(i + 1) + ": \"repeat\" must be a positive integer");
    // Copies the response for each repetition: "repeat": 3 gives three consecutive entries, ahead
    // of the next answer in the array.
    for (std::int64_t n = 0; n < repeat; ++n) into.emplace_back(route, *response);
  }
  return {};
}

}  // namespace

std::expected<LlmRoute, std::string> llm_route_named(std::string_view name) {
  std::string known;
  for (const auto& [key, route] : kRouteNames) {
    if (key == name) return route;
    known += (known.empty() ? "" : ", ") + std::string(key);
  }
  return Failure("unknown route \"" + std::string(name) + "\" (known: " + known + ")");
}

std::expected<ScriptedAnswers, std::string> read_llm_script(const json& script) {
  ScriptedAnswers answers;
  if (script.is_array()) {
    if (auto read = read_route(LlmRoute::openai_chat_completions, script, answers); !read) return Failure(read.error());
    return answers;
  }
  if (!script.is_object()) return Failure("a script must be an array of answers or an object of routes");
  // The parsed object iterates in key order, not in the order written, so "anthropic_messages"
  // comes before "openai_models" in the result. Within one route the order of the array is kept.
  for (const auto& [name, route_answers] : script.items()) {
    auto route = llm_route_named(name);
    if (!route) return Failure(route.error());
    if (auto read = read_route(*route, route_answers, answers); !read) return Failure(name + ": " + read.error());
  }
  return answers;
}

}  // namespace ostrel::test
