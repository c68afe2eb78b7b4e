/*
 * Shrinks a receipt by giving up its parts in stages and measuring the written JSON after nearly
 * every stage, stopping at the first size that fits. The work is done on a copy, and each summary
 * level is applied to the outcome of the one before. Whether the summary may be lost altogether is
 * settled once, before anything is removed.
 */
#include "tools/tool_results/receipt_compaction.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"
#include "tools/tool_results/followup_contract.hpp"
#include "tools/tool_results/model_context_compaction.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kDegradedFollowUp =
    "Follow exact_read_plan for the complete contract; preview digest was removed to stay within budget.";

bool regrouped(const Json& summary) {
  return summary.is_object() &&
         (summary.contains("receipt_header") || summary.contains("followup_contract") ||
          summary.contains("preview_digest"));
}

void keep_only(Json& object, std::initializer_list<std::string_view> kept) {
  // `erase` invalidates its iterator, so the loop goes on from the one it returns.
  for (auto it = object.begin(); it != object.end();) {
    if (std::ranges::find(kept, it.key()) == kept.end()) it = object.erase(it);
    else ++it;
  }
}

// The summary may go when nothing in it needs keeping: no contract, or a
// plan that re-reads the whole exactly structured source.
bool summary_may_be_dropped(const ToolResultProtocolReceiptV2& receipt) {
  if (!receipt.result_summary || !tool_result_summary_has_followup_contract(*receipt.result_summary)) return true;
  const auto& plan = receipt.exact_read_plan;
  // A pointer or a limit would bring back only part of the source, so such a plan cannot stand in
  // for the contract.
  return plan && !plan->json_pointer && !plan->array_limit && !plan->char_limit &&
         receipt.preferred_read_quality == ToolResultSourceQuality::exact_structured;
}

}  // namespace

std::size_t receipt_serialized_len(const ToolResultProtocolReceiptV2& receipt) {
  // The JSON writer replaces invalid UTF-8 and never fails, so the "{}" size
  // of an unwritable receipt is not reached here.
  return infra::utf8_char_count(infra::json_dump(write_tool_result_protocol_receipt(receipt)));
}

Json compact_protocol_receipt_result_summary_for_budget(const Json& summary, int level) {
  if (!regrouped(summary)) return compact_value_for_model_context(summary, 1);
  Json compacted = summary;
  if (auto header = compacted.find("receipt_header"); header != compacted.end() && header->is_object()) {
    for (std::string_view key : {"exact_read_plan", "status", "coverage", "returned_count", "total_count"})
      header->erase(std::string(key));
    if (header->empty()) compacted.erase(header);
  }
  compacted.erase("preview_digest");
  if (level <= 0) return compacted;
  if (level == 1) {
    keep_only(compacted, {"receipt_header", "followup_contract"});
    return compacted;
  }
  keep_only(compacted, {"receipt_header"});
  // Indexing adds a null member when the header is missing; the next line makes that an object so
  // the marks below have a place. A header of another type stays as it is, without marks.
  Json& header = compacted["receipt_header"];
  if (header.is_null()) header = Json::object();
  if (header.is_object()) {
    header["contract_degraded"] = true;
    header["exact_read_required"] = true;
    header["follow_up"] = kDegradedFollowUp;
  }
  return compacted;
}

ToolResultProtocolReceiptV2 compact_tool_result_protocol_receipt(const ToolResultProtocolReceiptV2& receipt,
                                                                 std::size_t budget) {
  // Must be judged on the receipt as given. Level 1 removes contract keys that sit at the top
  // level of a regrouped summary, so a later check could find no contract and let the summary go.
  const bool may_drop_summary = summary_may_be_dropped(receipt);
  ToolResultProtocolReceiptV2 out = receipt;
  auto fits = [&] { return receipt_serialized_len(out) <= budget; };
  auto compact_summary = [&](int level) {
    if (out.result_summary)
      out.result_summary = compact_protocol_receipt_result_summary_for_budget(*out.result_summary, level);
  };
  if (fits()) return out;
  compact_summary(0);
  if (fits()) return out;
  if (out.available_capabilities.size() > 2) out.available_capabilities.resize(2);
  if (fits()) return out;
  compact_summary(1);
  out.returned_count.reset();
  out.total_count.reset();
  if (fits()) return out;
  out.available_capabilities.clear();
  if (fits()) return out;
  // The contract cannot be restored by a read, so the receipt is returned over budget rather than
  // without it.
  if (!may_drop_summary) return out;
  // The degraded header tells the model to follow `exact_read_plan`, so it is used only when the
  // receipt has one.
  if (out.exact_read_plan) {
    compact_summary(2);
    if (fits()) return out;
  }
  // Last resort. The size is not measured again, so a receipt whose other fields exceed the budget
  // stays too large.
  out.result_summary.reset();
  return out;
}

std::optional<Json> compact_protocol_receipt_content_for_budget(const Json& content, std::size_t budget) {
  auto receipt = read_tool_result_protocol_receipt(content);
  if (!receipt) return std::nullopt;
  return infra::json_parse(
      infra::json_dump(write_tool_result_protocol_receipt(compact_tool_result_protocol_receipt(*receipt, budget))));
}

}  // namespace ostrel::tools
