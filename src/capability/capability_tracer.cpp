/*
 * Records capability traces in the session and copies them to disk. Each append changes the list
 * in memory first and then writes the whole trimmed list, so a successful write leaves the file
 * equal to memory.
 */
#include "capability/capability_tracer.hpp"

#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::capability {

static_assert(infra::is_session_record_name(capability_traces_file_name), "a session record missing from the read-only list");

void CapabilityTracer::append(runtime::SessionState& session, runtime::CapabilityTraceStatus status,
                              std::optional<std::string> detail) const {
  auto& traces = session.capability_traces;
  traces.push_back({name, action, request_id, step, status, std::move(detail)});
  // Drops the oldest entries from the front: at 201 traces, one is erased and 200 remain.
  if (traces.size() > max_capability_traces)
    traces.erase(traces.begin(), traces.end() - static_cast<std::ptrdiff_t>(max_capability_traces));

  // A session without a folder keeps its traces in memory only.
  if (session.session_dir.empty()) return;
  infra::OrderedJson list = infra::OrderedJson::array();
  for (const auto& trace : traces) list.push_back(infra::write_record(trace));
  auto written = infra::write_file_atomic(session.session_dir / capability_traces_file_name,
                                          infra::json_dump(list, 2));
  // The caller gets no sign of a failed write. The next append writes the full list again, so the
  // file can catch up.
  if (!written)
    infra::log_args("INFO", "[skill-authoring] Failed to persist internal capability traces: {}", written.error());
}

}  // namespace ostrel::capability
