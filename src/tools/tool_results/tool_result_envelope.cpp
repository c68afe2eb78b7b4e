#include "tools/tool_results/tool_result_envelope.hpp"

#include <array>
#include <utility>

namespace ostrel::tools {

namespace {

template <class Record>
using FreeValue = std::pair<const char*, std::optional<infra::Json> Record::*>;

// The fields that hold any JSON value (summaries and payloads, the large
// parts of a result) are moved across instead of copied twice, into the
// reader's ordered form and back. They accept every value, so reading null
// in their place decides nothing else.
template <class Record, std::size_t N>
std::expected<Record, std::string> read_moving_free_values(infra::Json value,
                                                           const std::array<FreeValue<Record>, N>& fields) {
  std::array<std::optional<infra::Json>, N> taken;
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto found = value.find(fields[i].first);
      if (found == value.end() || found->is_null()) continue;
      taken[i] = std::move(*found);
      *found = nullptr;
    }
  }
  auto read = infra::read_json<Record>(infra::OrderedJson(value));
  if (!read) return read;
  for (std::size_t i = 0; i < N; ++i) {
    if (taken[i]) (*read).*fields[i].second = std::move(taken[i]);
  }
  return read;
}

}  // namespace

std::expected<ToolResultEnvelopeV2, std::string> read_tool_result_envelope(infra::Json value) {
  static constexpr std::array<FreeValue<ToolResultEnvelopeV2>, 3> free{{
      {"result_summary", &ToolResultEnvelopeV2::result_summary},
      {"raw_payload", &ToolResultEnvelopeV2::raw_payload},
      {"derived", &ToolResultEnvelopeV2::derived},
  }};
  return read_moving_free_values(std::move(value), free);
}

std::expected<ToolResultProtocolReceiptV2, std::string> read_tool_result_protocol_receipt(infra::Json value) {
  static constexpr std::array<FreeValue<ToolResultProtocolReceiptV2>, 1> free{{
      {"result_summary", &ToolResultProtocolReceiptV2::result_summary},
  }};
  return read_moving_free_values(std::move(value), free);
}

infra::OrderedJson write_tool_result_protocol_receipt(const ToolResultProtocolReceiptV2& receipt) {
  infra::OrderedJson written = infra::write_record(receipt);
  if (receipt.request_id.empty()) written.erase("request_id");
  if (receipt.payload_tier.empty()) written.erase("payload_tier");
  if (receipt.available_capabilities.empty()) written.erase("available_capabilities");
  return written;
}

}  // namespace ostrel::tools
