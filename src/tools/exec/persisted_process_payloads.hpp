#pragma once
// How the exec tool and the control plane describe a background process that
// is known only from the registry (after a restart, or once it left the live
// table): its last recorded state, marked as coming from the registry. Pure;
// never fails.
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/exec/exec_control_plane_items.hpp"
#include "tools/exec/process_registry.hpp"

namespace ostrel::tools {

// The record as a result object for `action`; absent values are null, no
// previews, and no session id.
infra::Json build_persisted_process_payload(const PersistedExecRecord& record, std::string_view action);

// The status result: empty "stdout" and "stderr", and a message that says the
// record can only be inspected (or, for an orphaned process, that it can no
// longer be controlled).
infra::Json build_persisted_process_status_payload(const PersistedExecRecord& record);

ExecProcessControlPlaneItem build_persisted_process_control_plane_item(const PersistedExecRecord& record);

}  // namespace ostrel::tools
