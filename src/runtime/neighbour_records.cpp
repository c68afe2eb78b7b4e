/*
 * Keeps the history summary count strictly rising and serves MCP tool calls from a shared,
 * unchanging map, where a null pointer means an empty set.
 */
#include "runtime/neighbour_records.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

bool HistorySummaryState::push_evicted_span_summary(std::string_view summary,
                                                     std::uint64_t message_count) {
  std::string_view trimmed = infra::trim_whitespace(summary);
  // With a stored count of 10, a count of 10 is turned away and 11 accepted.
  if (trimmed.empty() || summarized_message_count >= message_count) return false;
  evicted_span_summaries.emplace_back(trimmed);
  summarized_message_count = message_count;
  return true;
}

}  // namespace ostrel::runtime

namespace ostrel::runtime {

std::string_view transport_kind(const McpTransportConfig& transport) {
  return std::holds_alternative<McpStdioTransport>(transport) ? "stdio" : "streamable_http";
}

ResolvedMcpToolCalls::ResolvedMcpToolCalls(std::map<std::string, ResolvedMcpToolCall> calls)
    : calls_(std::make_shared<const std::map<std::string, ResolvedMcpToolCall>>(std::move(calls))) {}

const ResolvedMcpToolCall* ResolvedMcpToolCalls::find(std::string_view alias) const {
  if (!calls_) return nullptr;
  auto found = calls_->find(std::string(alias));
  return found == calls_->end() ? nullptr : &found->second;
}

bool ResolvedMcpToolCalls::operator==(const ResolvedMcpToolCalls& other) const {
  // Copies share the pointer, which spares them a comparison of whole schemas.
  if (calls_ == other.calls_) return true;
  // A null map equals an empty one. Past this line both pointers are non-null.
  if (size() == 0 || other.size() == 0) return size() == other.size();
  return *calls_ == *other.calls_;
}

}  // namespace ostrel::runtime
