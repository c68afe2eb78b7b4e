/*
 * Converts attachments to and from infra::Json, going through IpcJson both ways because the record
 * functions work on that type.
 */
#include "app/tool_result_attachment.hpp"

namespace ostrel::app {

infra::Json to_json_value(const ToolResultAttachment& attachment) { return infra::Json(to_payload(attachment)); }

std::expected<ToolResultAttachment, std::string> read_tool_result_attachment(const infra::Json& value) {
  return infra::read_json<ToolResultAttachment>(IpcJson(value));
}

}  // namespace ostrel::app
