/*
 * Reads the two tagged contexts of a chat request: each from_payload hands its variant type and
 * tag list to infra::read_tagged, then either passes the error string on as it is or wraps the
 * chosen alternative in its struct.
 */
#include "app/chat_request.hpp"

namespace ostrel::app {

std::expected<ChatExecutionContext, std::string> ChatExecutionContext::from_payload(const IpcJson& value) {
  auto context = infra::read_tagged<decltype(ChatExecutionContext::context)>(
      value, {.name = "ChatExecutionContext", .tag = "kind", .tags = tags});
  if (!context) return std::unexpected(std::move(context.error()));
  return ChatExecutionContext{std::move(*context)};
}

std::expected<ChatFlowContext, std::string> ChatFlowContext::from_payload(const IpcJson& value) {
  auto context =
      infra::read_tagged<decltype(ChatFlowContext::context)>(value, {.name = "ChatFlowContext", .tag = "kind", .tags = tags});
  if (!context) return std::unexpected(std::move(context.error()));
  return ChatFlowContext{std::move(*context)};
}

}  // namespace ostrel::app
