// The control-plane snapshot as the interface checks it, with the check the
// core's record describes (ui/src/generated/). Only the skills, the hub skills
// and the approvals are read; the other sections are checked and otherwise
// ignored.
import type { Invoke } from '../bridge/bridge';
import { ControlPlaneSnapshotSchema } from '../generated/recordSchemas';
import type { ControlPlaneSnapshot } from '../generated/records';
import { checked, optionalText, requiredText } from './schemaCheck';

export const controlPlaneSnapshotSchema = ControlPlaneSnapshotSchema;
export type { ControlPlaneSnapshot };

export const SNAPSHOT_LABEL = 'control-plane snapshot';

export async function getControlPlaneSnapshot(
  invoke: Invoke,
  sessionId: string | null,
  forceRefreshHubSkills = false,
): Promise<ControlPlaneSnapshot> {
  // Without a session (the Skills drawer) the snapshot carries no session's state.
  const id = sessionId === null ? null : requiredText(sessionId, 'control-plane snapshot sessionId');
  return checked(controlPlaneSnapshotSchema, await invoke<unknown>('get_control_plane_snapshot', { sessionId: id, forceRefreshHubSkills }), SNAPSHOT_LABEL);
}

/** The sessions with an approval waiting, from the snapshot's approval items. */
export function pendingApprovalSessions(snapshot: ControlPlaneSnapshot): Set<string> {
  const ids = new Set<string>();
  for (const item of snapshot.approvals.items) {
    const id = optionalText(item.session_id);
    if (id) ids.add(id);
  }
  return ids;
}
