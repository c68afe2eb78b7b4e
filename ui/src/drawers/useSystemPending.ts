// The sessions the conversation list marks "Pending": from the control-plane
// snapshot of the current session, loaded on start, when the system counter or
// the current session changes, every 12 s and shortly after approval events.
// A core without the snapshot's command leaves the chat runtime's own view.
// While the page has lost its core, or the core refuses its token, the
// periodic loads ask nothing (systemRefresh).
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Invoke, Listen } from '../bridge/bridge';
import type { ConnectionSource } from '../bridge/connection';
import { pageConnection } from '../bridge/page';
import type { CoreCommands } from '../bridge/coreCommands';
import { pageClock, type Clock } from './clock';
import { getControlPlaneSnapshot } from './controlPlaneSnapshot';
import { createSystemLoader } from './systemLoader';
import { createSystemRefresh } from './systemRefresh';

export interface SystemPendingInput {
  invoke: Invoke;
  listen?: Listen;
  commands: CoreCommands;
  inShell: boolean;
  sessionId: string | null;
  systemToken: number;
  /** What the chat runtime knows of waiting approvals, shown while the core has no snapshot. */
  runtimePending: ReadonlySet<string>;
  clock?: Clock;
  connection?: ConnectionSource;
}

const NONE: ReadonlySet<string> = new Set();

export function useSystemPending({
  invoke, listen, commands, inShell, sessionId, systemToken, runtimePending, clock = pageClock, connection = pageConnection,
}: SystemPendingInput): ReadonlySet<string> {
  useSyncExternalStore(commands.subscribe, commands.known);
  const fromSnapshot = inShell && commands.has('get_control_plane_snapshot');
  const [pending, setPending] = useState<ReadonlySet<string>>(NONE);
  const session = useRef(sessionId);
  session.current = sessionId;
  const loader = useRef<ReturnType<typeof createSystemLoader> | null>(null);
  useEffect(() => {
    if (!fromSnapshot) return;
    const created = createSystemLoader({
      commands,
      currentSessionId: () => session.current,
      loadSnapshot: (id) => getControlPlaneSnapshot(invoke, id),
      onPendingSessions: setPending,
      connection,
    });
    loader.current = created;
    const refresh = listen ? createSystemRefresh({ listen, clock, connection, reload: () => void created.run() }) : null;
    void refresh?.start();
    return () => {
      created.stop();
      refresh?.stop();
    };
  }, [fromSnapshot, invoke, listen, commands, clock, connection]);
  useEffect(() => {
    if (fromSnapshot) void loader.current?.run();
  }, [fromSnapshot, sessionId, systemToken]);
  return fromSnapshot ? pending : runtimePending;
}
