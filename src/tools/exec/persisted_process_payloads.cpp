/*
 * Copies a registry record field by field into the two shapes handed to callers, a JSON result and
 * a control plane item. The status result is the general payload with three more fields, so a
 * change to the general one shows up in both. Nothing is checked against the running system here:
 * status, pid and exit code are whatever the record holds.
 */
#include "tools/exec/persisted_process_payloads.hpp"

#include "tools/exec/exec_result_fields.hpp"
#include "tools/exec/policy/exec_unmanaged_process_error.hpp"

namespace ostrel::tools {

using infra::Json;

Json build_persisted_process_payload(const PersistedExecRecord& record, std::string_view action) {
  Json payload = Json::object();
  // Says that the record could be reported, not how the command ended: a record with a failing
  // exit code still gets true.
  payload["success"] = true;
  payload["action"] = action;
  payload["process_id"] = record.process_id;
  payload["status"] = record.status;
  payload["background"] = record.background;
  payload["command"] = record.command;
  payload["args"] = record.args;
  payload["cwd_ref"] = record.cwd_ref;
  payload["cwd"] = record.cwd_path;
  // Absent values are written as null rather than left out, so these keys are there for every
  // record, and an exit code of 0 stays distinct from an unknown one.
  payload["pid"] = record.pid ? Json(*record.pid) : Json(nullptr);
  payload["started_at_ms"] = record.started_at_ms;
  payload["finished_at_ms"] = record.finished_at_ms ? Json(*record.finished_at_ms) : Json(nullptr);
  payload["exit_code"] = record.exit_code ? Json(*record.exit_code) : Json(nullptr);
  payload["stdin_open"] = record.stdin_open;
  payload["env_keys"] = record.env_keys;
  payload["stdout_preview"] = "";
  payload["stderr_preview"] = "";
  payload["stdout_truncated"] = false;
  payload["stderr_truncated"] = false;
  payload["registry_scope"] = exec_scope_registry;
  payload["orphaned"] = record.orphaned;
  payload["recovery_note"] = record.recovery_note ? Json(*record.recovery_note) : Json(nullptr);
  attach_exec_output_fields(payload, record.output_handles);
  return payload;
}

Json build_persisted_process_status_payload(const PersistedExecRecord& record) {
  Json payload = build_persisted_process_payload(record, "status");
  payload["stdout"] = "";
  payload["stderr"] = "";
  payload["message"] = record.orphaned ? build_unmanaged_process_error(record.process_id, record.recovery_note)
                                       : std::string("Recovered exec record is available for inspection only.");
  return payload;
}

// Unlike the JSON payload, the item carries the session id, and it takes the optional values over
// without turning absent ones into null.
ExecProcessControlPlaneItem build_persisted_process_control_plane_item(const PersistedExecRecord& record) {
  ExecProcessControlPlaneItem item;
  item.process_id = record.process_id;
  item.session_id = record.session_id;
  item.status = record.status;
  item.command = record.command;
  item.args = record.args;
  item.cwd_ref = record.cwd_ref;
  item.cwd = record.cwd_path;
  item.pid = record.pid;
  item.started_at_ms = record.started_at_ms;
  item.finished_at_ms = record.finished_at_ms;
  item.exit_code = record.exit_code;
  item.stdin_open = record.stdin_open;
  item.env_keys = record.env_keys;
  item.registry_scope = exec_scope_registry;
  item.orphaned = record.orphaned;
  item.recovery_note = record.recovery_note;
  return item;
}

}  // namespace ostrel::tools
