// The system summary: which sessions wait for an approval, from the
// control-plane snapshot of the current session. Without a current session,
// or while the core does not list the snapshot's command, the set is empty
// and nothing is asked.
import type { ConnectionSource } from '../bridge/connection';
import type { CoreCommands } from '../bridge/coreCommands';
import type { ControlPlaneSnapshot } from './controlPlaneSnapshot';
import { pendingApprovalSessions } from './controlPlaneSnapshot';
import { createSequencedLoader, type SequencedLoader } from './sequencedLoader';

export interface SystemLoaderDeps {
  commands: Pick<CoreCommands, 'has'>;
  currentSessionId: () => string | null;
  loadSnapshot: (sessionId: string) => Promise<ControlPlaneSnapshot>;
  onPendingSessions: (ids: ReadonlySet<string>) => void;
  connection: Pick<ConnectionSource, 'onReconnect'>;
  log?: { error(...args: unknown[]): void };
}

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((id) => b.has(id));

export function createSystemLoader(deps: SystemLoaderDeps): SequencedLoader {
  let shown: ReadonlySet<string> = new Set();
  return createSequencedLoader<Set<string>>({
    load: async () => {
      const sessionId = deps.currentSessionId()?.trim();
      if (!sessionId || !deps.commands.has('get_control_plane_snapshot')) return new Set();
      return pendingApprovalSessions(await deps.loadSnapshot(sessionId));
    },
    apply: (ids) => {
      if (sameSet(shown, ids)) return;
      shown = ids;
      deps.onPendingSessions(ids);
    },
    failureText: 'Failed to load system snapshot:',
    connection: deps.connection,
    log: deps.log,
  });
}
