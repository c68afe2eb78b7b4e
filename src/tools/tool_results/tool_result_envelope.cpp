#include "tools/tool_results/tool_result_envelope.hpp"

namespace ostrel::tools {

std::expected<ToolResultEnvelopeV2, std::string> read_tool_result_envelope(infra::Json value) {
  return infra::read_json<ToolResultEnvelopeV2>(infra::OrderedJson(std::move(value)));
}

std::expected<ToolResultProtocolReceiptV2, std::string> read_tool_result_protocol_receipt(infra::Json value) {
  return infra::read_json<ToolResultProtocolReceiptV2>(infra::OrderedJson(std::move(value)));
}

}  // namespace ostrel::tools
