#pragma once
// The value a tool returns when the user declined its approval, and its
// recogniser. The approval round trip itself arrives with the dispatcher.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::chat {

inline constexpr std::string_view approval_rejected_message = "User rejected the proposed mutation.";

// {"success": false, "status": "rejected", "action", "proposal", "message"}.
infra::Json approval_rejected_payload(std::string_view action, const infra::Json& proposal);

// True for an object with "success" false, a "status" that trimmed is
// "rejected" in any ASCII case, and the rejection message exactly (trimmed).
bool is_approval_rejected_payload(const infra::Json& value);

}  // namespace ostrel::chat
