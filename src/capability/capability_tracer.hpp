#pragma once
// Internal capability traces: a tracer stamps its capability, action, request
// and step on every trace it appends to the session. The session keeps the
// last 200 and mirrors them to "internal_capability_traces.json" in its folder.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/session_state.hpp"

namespace ostrel::capability {

inline constexpr std::size_t max_capability_traces = 200;
inline constexpr const char* capability_traces_file_name = "internal_capability_traces.json";

struct CapabilityTracer {
  std::string name;
  std::string action;
  std::string request_id;
  std::uint32_t step = 0;

  // Appends, trims to the last 200 and rewrites the session's trace file
  // atomically; a failed write is logged and the traces stay in memory, as
  // they do for a session without a folder.
  void append(runtime::SessionState& session, runtime::CapabilityTraceStatus status,
              std::optional<std::string> detail) const;
};

}  // namespace ostrel::capability
