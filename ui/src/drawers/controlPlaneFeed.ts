// The page's newest control-plane snapshot. The core broadcasts one at the end
// of its start-up, often before any page is connected, and later only after a
// skill change; so the page asks for the snapshot once, when the core's
// commands are known to include it, and then takes every
// "control-plane-updated" event. A pulled answer that an event overtook is
// dropped, so the newest state always wins. A pull the connection cut (the
// core went while it waited) is made again once the page is back.
import { createContext, useEffect, useRef, useState } from 'react';
import type { Invoke, Listen } from '../bridge/bridge';
import { readThroughLoss, type ConnectionSource } from '../bridge/connection';
import { pageConnection } from '../bridge/page';
import type { CoreCommands } from '../bridge/coreCommands';
import { controlPlaneSnapshotSchema, getControlPlaneSnapshot, SNAPSHOT_LABEL, type ControlPlaneSnapshot } from './controlPlaneSnapshot';
import { checked } from './schemaCheck';
import type { SidebarSkillsSummary } from './skills/skillCards';

export const CONTROL_PLANE_EVENT = 'control-plane-updated';
export const CONTROL_PLANE_COMMAND = 'get_control_plane_snapshot';

export interface ControlPlaneFeedDeps {
  invoke: Invoke;
  listen: Listen;
  commands: Pick<CoreCommands, 'has' | 'known' | 'subscribe'>;
  connection: Pick<ConnectionSource, 'onReconnect'>;
  log?: { error(...args: unknown[]): void };
}

export interface ControlPlaneFeed {
  /** Listens for the core's broadcasts and pulls one snapshot; a second call does nothing. */
  start(): Promise<void>;
  stop(): void;
  latest(): ControlPlaneSnapshot | null;
  /** Called with every newer snapshot. */
  subscribe(listener: (snapshot: ControlPlaneSnapshot) => void): () => void;
}

export function createControlPlaneFeed(deps: ControlPlaneFeedDeps): ControlPlaneFeed {
  const log = deps.log ?? console;
  const listeners = new Set<(snapshot: ControlPlaneSnapshot) => void>();
  let latest: ControlPlaneSnapshot | null = null;
  // Counts the snapshots taken, so a pull answers only when nothing newer came meanwhile.
  let taken = 0;
  let started = false;
  let stopped = false;
  let unlisten: (() => void) | null = null;

  const take = (snapshot: ControlPlaneSnapshot) => {
    if (stopped) return;
    latest = snapshot;
    taken += 1;
    for (const listener of [...listeners]) {
      try {
        listener(snapshot);
      } catch (error) {
        log.error('Control-plane listener failed:', error);
      }
    }
  };

  const commandsKnown = () =>
    deps.commands.known()
      ? Promise.resolve()
      : new Promise<void>((resolve) => {
          const off = deps.commands.subscribe(() => {
            off();
            resolve();
          });
        });

  async function listenForBroadcasts(): Promise<void> {
    try {
      const off = await deps.listen(CONTROL_PLANE_EVENT, (payload) => {
        try {
          take(checked(controlPlaneSnapshotSchema, payload, SNAPSHOT_LABEL));
        } catch (error) {
          log.error('Ignored control-plane update:', error);
        }
      });
      if (stopped) off();
      else unlisten = off;
    } catch (error) {
      log.error('Failed to listen for control-plane updates:', error);
    }
  }

  async function pullOnce(): Promise<void> {
    await commandsKnown();
    if (stopped || !deps.commands.has(CONTROL_PLANE_COMMAND)) return;
    const before = taken;
    try {
      const snapshot = await readThroughLoss(deps.connection.onReconnect, () => getControlPlaneSnapshot(deps.invoke, null));
      if (taken === before) take(snapshot);
    } catch (error) {
      log.error('Failed to load the control-plane snapshot:', error);
    }
  }

  return {
    async start() {
      if (started) return;
      started = true;
      await listenForBroadcasts();
      await pullOnce();
    },
    stop() {
      stopped = true;
      unlisten?.();
      unlisten = null;
      listeners.clear();
    },
    latest: () => latest,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** The page's feed, for the drawers that start from its newest snapshot; none outside the shell. */
export const ControlPlaneFeedContext = createContext<ControlPlaneFeed | null>(null);

export interface PageControlPlaneInput {
  invoke: Invoke;
  listen: Listen;
  commands: ControlPlaneFeedDeps['commands'];
  inShell: boolean;
  /** The skills summary of every newer snapshot, for the sidebar's Skills entry. */
  onSkillsSummary: (summary: SidebarSkillsSummary) => void;
}

/** The page's one feed, started once inside the shell and stopped with the page. */
export function usePageControlPlane({ invoke, listen, commands, inShell, onSkillsSummary }: PageControlPlaneInput): ControlPlaneFeed | null {
  const [feed] = useState(() => (inShell ? createControlPlaneFeed({ invoke, listen, commands, connection: pageConnection }) : null));
  const report = useRef(onSkillsSummary);
  report.current = onSkillsSummary;
  useEffect(() => {
    if (!feed) return;
    const off = feed.subscribe((snapshot) => report.current(snapshot.skills.summary));
    void feed.start();
    return off;
  }, [feed]);
  return feed;
}
