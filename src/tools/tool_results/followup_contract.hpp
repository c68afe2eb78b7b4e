#pragma once
// The members of a result summary that the model needs to go on with a
// result (the follow-up contract) and those that only preview its data.
// Exact byte comparison: no trimming, no case folding.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

bool protocol_receipt_contract_key(std::string_view key);

// Keys ending in "_sample" and a few fixed preview keys.
bool protocol_receipt_preview_key(std::string_view key);

// An object whose `followup_contract` is a non-empty object, or that has a
// contract key at its top level (whatever its value).
bool tool_result_summary_has_followup_contract(const infra::Json& summary);

}  // namespace ostrel::tools
