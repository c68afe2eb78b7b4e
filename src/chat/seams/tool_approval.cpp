/*
 * Builds the JSON a declined tool call answers with, and recognises such an answer again from its
 * fields. Both directions share approval_rejected_message, so a change to that text changes what
 * is written and what is recognised together, and payloads stored with the earlier text stop
 * matching.
 */
#include "chat/seams/tool_approval.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

infra::Json approval_rejected_payload(std::string_view action, const infra::Json& proposal) {
  return infra::Json{{"success", false},
                     {"status", "rejected"},
                     {"action", std::string(action)},
                     {"proposal", proposal},
                     {"message", std::string(approval_rejected_message)}};
}

// Needs all three marks: success is the boolean false, status is "rejected" in any ASCII case, and
// the trimmed message equals the shared text exactly. The action and proposal are not looked at.
bool is_approval_rejected_payload(const infra::Json& value) {
  if (!value.is_object()) return false;
  auto success = value.find("success");
  if (success == value.end() || !success->is_boolean() || success->get<bool>()) return false;
  auto status = value.find("status");
  if (status == value.end() || !status->is_string() ||
      !infra::equals_ignore_ascii_case(infra::trim_whitespace(status->get_ref<const std::string&>()), "rejected"))
    return false;
  auto message = value.find("message");
  return message != value.end() && message->is_string() &&
         infra::trim_whitespace(message->get_ref<const std::string&>()) == approval_rejected_message;
}

}  // namespace ostrel::chat
