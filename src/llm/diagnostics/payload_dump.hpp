#pragma once
// Debug dumps of request bodies: in the debug log profile every body a
// streamed step sends is written (pretty JSON) into the dump folder, a one-line
// summary of sizes, hashes and lanes is appended to its "index.jsonl", and the
// folder is trimmed. Nothing happens in the other profiles; no failure reaches
// the caller (each is one "api.error" warning event).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct DumpRequest {
  std::string provider;        // "openai", "anthropic" or "gemini"
  std::string endpoint_group;  // "openai_chat_completions", ...
  std::string session_id;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::optional<std::filesystem::path> folder;  // the session's "payload_dumps"
  std::optional<infra::Json> turn_diagnostics;  // copied when an object
};

void maybe_dump_chat_payload(const DumpRequest& request, const infra::Json& payload);
// Whether maybe_dump_chat_payload writes anything for the request (a caller
// holding only the body's text builds the value only then).
bool chat_payload_dump_wanted(const DumpRequest& request);

// Appends the summary record of `payload` to "index.jsonl".
std::expected<void, std::string> append_payload_dump_index(const DumpRequest& request, std::string_view file_name,
                                                           std::string_view created_at_utc,
                                                           const infra::Json& payload);

// "function"."name" when the definition has a "function" holding "name", else
// its own "name"; only a string counts.
std::optional<std::string> payload_tool_definition_name(const infra::Json& definition);

// The string "text" members of the entries, in order.
std::vector<std::string> collect_payload_dump_texts(const infra::Json& entries);

}  // namespace ostrel::llm
