#pragma once
// Which loaded skills the current turn is about, from the conversation: the
// user's words, the resources read and the skills-tool calls and results of
// the current request, and, for a bare "continue", the latest successful
// earlier skill use. Pure; reads only the messages given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"

namespace ostrel::skills {

struct SkillSelectionEvidence {
  std::int32_t score = 0;
  std::set<std::string> reasons;
};
using SkillSelectionEvidenceMap = std::map<std::string, SkillSelectionEvidence>;

// One selected skill; only its name reaches the pack.
struct TurnSkillSelectionEntrySnapshot {
  std::string name;
  std::int32_t score = 0;
  std::vector<std::string> reasons;  // sorted

  bool operator==(const TurnSkillSelectionEntrySnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "TurnSkillSelectionEntrySnapshot"};
  static void describe(auto& f, auto& r) { f.required("name", r.name); }
};

// Adds `weight` and `reason` when the trimmed candidate is exactly a loaded name.
void add_skill_selection_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                                  std::string_view candidate, std::int32_t weight, std::string_view reason);
// Evidence for the value's "skill" text (else its "name" text) and for the
// skill part of its "resource_id" ("<skill>:...").
void add_skill_tool_payload_selection_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                                               const infra::Json& value, std::int32_t weight,
                                               std::string_view reason);

// Tool-use id to input for every "skills" call; a later call of an id wins.
std::map<std::string, infra::Json> skill_tool_uses_by_id(const std::vector<llm::AnthropicMessage>& messages);

// No error flag, and neither the content nor its "raw_payload" says "success": false.
bool is_successful_tool_result(const llm::ToolResultBlock& result);
// The content carries no "request_id" text, or the current request's.
bool tool_result_belongs_to_request(const llm::ToolResultBlock& result, std::string_view request_id);

// The resource ids read in the current request by successful skills-tool results.
std::set<std::string> read_resource_ids_for_request(const std::vector<llm::AnthropicMessage>& messages,
                                                    std::string_view request_id);

// What read_resource_ids_for_request found in the messages seen so far, kept
// from step to step so that a step reads only the messages added since the
// last one. Valid while the conversation only grows: another revision, a
// shorter list or another request starts it afresh.
struct ReadResourceIdsMemo {
  std::uint64_t revision = 0;
  std::string request_id;
  std::size_t messages_seen = 0;
  // The resource each "skills" call id reads, from its latest call.
  std::map<std::string, std::string> read_by_use;
  // Successful results of the request that report no resource themselves, by
  // call id: a call seen later still decides what they read.
  std::map<std::string, std::uint32_t> unreported_results;
  // How many results read each resource.
  std::map<std::string, std::uint32_t> reads;
};

// Brings the memo up to `messages` (of the given revision) and gives what
// read_resource_ids_for_request gives for them.
std::set<std::string> follow_read_resource_ids(ReadResourceIdsMemo& memo,
                                               const std::vector<llm::AnthropicMessage>& messages,
                                               std::uint64_t revision, std::string_view request_id);

// "continue", "again", "继续", ... and no "@skill:".
bool looks_like_skill_continuation_text(std::string_view text);

// The selected skills by score descending, then name; none without a loaded skill.
std::vector<TurnSkillSelectionEntrySnapshot> select_turn_skills(const std::set<std::string>& loaded,
                                                                const std::vector<llm::AnthropicMessage>& messages,
                                                                std::string_view request_id,
                                                                const std::set<std::string>& read_resource_ids);

// What select_turn_skills finds in the request's skills-tool calls and
// results among the messages seen so far, kept from step to step so that a
// step reads only the messages added since the last one. It holds names as
// the messages give them, whether loaded or not, so the loaded skills may
// change between steps. Valid while the conversation only grows: another
// revision, a shorter list or another request starts it afresh.
struct TurnSkillSelectionMemo {
  std::uint64_t revision = 0;
  std::string request_id;
  std::size_t messages_seen = 0;
  // The skill names the input of each "skills" call id gives, from its latest call.
  std::map<std::string, std::vector<std::string>> input_names_by_use;
  // The request's successful results under each call id: a call seen later
  // still decides which skills their input names.
  std::map<std::string, std::uint32_t> results_by_use;
  // How often the request's successful results name each skill through
  // their call's input, and through their own content.
  std::map<std::string, std::uint64_t> input_mentions;
  std::map<std::string, std::uint64_t> result_mentions;
};

// Brings the memo up to `messages` (of the given revision) and gives what
// select_turn_skills gives for them.
std::vector<TurnSkillSelectionEntrySnapshot> follow_turn_skill_selection(
    TurnSkillSelectionMemo& memo, const std::set<std::string>& loaded,
    const std::vector<llm::AnthropicMessage>& messages, std::uint64_t revision, std::string_view request_id,
    const std::set<std::string>& read_resource_ids);

// Characters to tokens: (x + 3) / 4, saturating.
std::uint64_t registry_tokens_for_chars(std::uint64_t chars);

}  // namespace ostrel::skills
