#pragma once
// What a step shows of the current request's tool work, read from the
// transcript: the request's tool-result records (and a copy with each call's
// input attached), the hints their tools give later steps, the references from
// which results can be read back, and the latest text the user really wrote.
// Pure; absent or mistyped fields simply leave a part out.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"

namespace ostrel::chat {

// The first key whose string value is non-blank, in "result_summary" before
// the record itself; returned trimmed.
std::optional<std::string> tool_result_string_field(const infra::Json& record,
                                                    std::initializer_list<std::string_view> keys);

// The key's value in "result_summary", the record, "raw_payload" or
// "derived", whichever holds it first (a null counts).
std::optional<infra::Json> record_value_for_projection(const infra::Json& record, std::string_view key);

// A non-negative whole number, or a decimal text of digits (one leading "+").
std::optional<std::uint64_t> record_u64_for_projection(const infra::Json& record, std::string_view key);

using ToolInputMap = std::map<std::string, infra::Json>;

// A copy with "tool_input" attached from the map under the trimmed call id,
// unless the record already has one.
infra::Json record_with_tool_input(const infra::Json& record, const ToolInputMap& inputs);

struct CurrentRequestToolRecords {
  std::vector<infra::Json> records;   // as collected
  std::vector<infra::Json> enriched;  // the same with their tool inputs
};

// Tool results of this request in transcript order, without runtime-state
// payloads and state results.
CurrentRequestToolRecords collect_current_request_tool_records(const std::vector<llm::AnthropicMessage>& messages,
                                                               std::string_view request_id);

// The same records kept while a conversation grows: each extension reads
// only the messages past `messages_seen` (the earlier ones must be those
// seen before) and gives what collecting them all afresh gives, a record's
// tool input included when its call comes later.
struct GrowingToolRecords {
  CurrentRequestToolRecords collected;
  ToolInputMap inputs;                      // the first input of each call id seen so far
  std::vector<std::size_t> awaiting_input;  // records whose call id has no input yet
  std::size_t messages_seen = 0;
};
void extend_current_request_tool_records(GrowingToolRecords& growing,
                                         const std::vector<llm::AnthropicMessage>& messages,
                                         std::string_view request_id);

// The hints the records' tools give later steps (`ToolHooks::step_context_hint`,
// such as where an image batch stands), one per distinct text at its latest
// place, oldest first (the built-in tools' hooks where `tools` has none).
std::vector<std::string> collect_step_context_hints(const std::vector<infra::Json>& records, const ToolHandlers* tools);
// The hint of one record (its tool's name after an MCP alias's "__", in any
// case; none for a search's record), and the distinct ones of such hints in
// the order collect_step_context_hints gives them.
std::optional<std::string> record_step_context_hint(const infra::Json& record, const ToolHandlers* tools);
std::vector<std::string> distinct_step_context_hints(const std::vector<std::optional<std::string>>& record_hints);

// The references from which a record's result can be read back, each once:
// its recovery references, then up to eight of its output paths and of its
// path handles.
std::vector<std::string> record_recovery_refs(const infra::Json& record);

// A user message's texts joined and cleaned of internal blocks, trimmed;
// none for another role, a blank text or an internal recovery note.
std::optional<std::string> real_user_text(const llm::AnthropicMessage& message);

// The newest user text that is not an internal recovery note, cleaned of
// internal blocks.
std::optional<std::string> latest_real_user_text(const std::vector<llm::AnthropicMessage>& messages);

// Appends unless an equal text is already listed.
void push_unique(std::vector<std::string>& list, std::string text);

}  // namespace ostrel::chat
