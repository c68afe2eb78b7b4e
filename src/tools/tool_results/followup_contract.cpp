/*
 * Classifies receipt keys by fixed names and decides whether a summary carries a follow-up
 * contract.
 */
#include "tools/tool_results/followup_contract.hpp"

#include <algorithm>
#include <array>

namespace ostrel::tools {
namespace {

// The array size must match the list: a larger one would add empty names, which match an empty
// key.
constexpr std::array<std::string_view, 10> contract_keys{
    "has_more",   "first_image_ref",  "follow_up",  "remaining_count",       "image_refs",
    "ready_image_refs", "process_id", "continuation_state_id", "stdin_open", "image_analysis_policy"};

constexpr std::array<std::string_view, 8> preview_keys{"snippet",         "top_urls",       "sections",
                                                       "warnings",        "doc_identities", "stream_preview",
                                                       "command_preview", "top_patent_numbers"};

}  // namespace

bool protocol_receipt_contract_key(std::string_view key) { return std::ranges::find(contract_keys, key) != contract_keys.end(); }

bool protocol_receipt_preview_key(std::string_view key) {
  return key.ends_with("_sample") || std::ranges::find(preview_keys, key) != preview_keys.end();
}

// An empty or non-object `followup_contract` does not settle the answer; the top-level keys are
// still searched. Only a key's presence counts, so `has_more` set to false still gives true.
bool tool_result_summary_has_followup_contract(const infra::Json& summary) {
  if (!summary.is_object()) return false;
  auto contract = summary.find("followup_contract");
  if (contract != summary.end() && contract->is_object() && !contract->empty()) return true;
  for (const auto& member : summary.items()) {
    if (protocol_receipt_contract_key(member.key())) return true;
  }
  return false;
}

}  // namespace ostrel::tools
