#pragma once
// Lenient reading of the JSON value inside a language model's reply: code
// fences, prose around one object and stray unescaped quotes are tolerated.
// Every try reads within the bounds of json_parse_within. Never throws; safe
// on any thread.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

enum class JsonParseErrorKind { EmptyResponse, InvalidJson };

struct JsonParseError {
  using Kind = JsonParseErrorKind;
  Kind kind = Kind::InvalidJson;
  // InvalidJson: the first 300 characters of the cleaned reply.
  std::string excerpt;

  // "response is empty" / "response is not valid JSON: {excerpt}". It starts
  // with "response", so a caller names only whose response it was
  // ("Tool auto-review " + message()).
  std::string message() const;
};

std::expected<Json, JsonParseError> parse_llm_json(std::string_view text);

}  // namespace ostrel::infra
