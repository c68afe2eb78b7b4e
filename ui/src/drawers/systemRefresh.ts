// When the system summary loads again: every 12 s, and 120 ms after a chat
// event that may change what waits for approval. The 120 ms timer is not
// restarted by further events while it is pending, so a burst gives one load.
// Nothing is asked while the page has lost its core or the core refuses the
// page's token; a load put off then runs as soon as the connection is back.
import type { Listen, Unread } from '../bridge/bridge';
import { whileConnected, type ConnectionSource } from '../bridge/connection';
import type { ProgressEvent, StepProgress } from '../generated/records';
import type { Clock } from './clock';

export const SYSTEM_POLL_MS = 12_000;
export const SYSTEM_EVENT_DELAY_MS = 120;
const APPROVAL_PROGRESS_TYPES = new Set(['approval_required', 'approval_resolved']);

/** "chat:progress" counts only when its item is an approval being asked or answered. */
export function isApprovalProgress(payload: unknown): boolean {
  const item = (payload as Unread<ProgressEvent> | null)?.progress as Unread<StepProgress> | null | undefined;
  return typeof item?.type === 'string' && APPROVAL_PROGRESS_TYPES.has(item.type.trim().toLowerCase());
}

export interface SystemRefreshDeps {
  listen: Listen;
  clock: Clock;
  connection: ConnectionSource;
  /** One load (each load numbers itself); called on every trigger while connected. */
  reload: () => void;
  log?: { error(...args: unknown[]): void };
}

export interface SystemRefresh {
  start(): Promise<void>;
  /** Releases the timers and listeners; a listener that registers later is released at once. */
  stop(): void;
}

export function createSystemRefresh(deps: SystemRefreshDeps): SystemRefresh {
  const log = deps.log ?? console;
  let stopped = false;
  let poll: unknown = null;
  let pending: unknown = null;
  const unlisten: Array<() => void> = [];
  const loads = whileConnected(deps.connection, deps.reload);

  const schedulePoll = () => {
    poll = deps.clock.setTimeout(() => {
      poll = null;
      if (stopped) return;
      loads.tick();
      schedulePoll();
    }, SYSTEM_POLL_MS);
  };
  const soon = () => {
    if (stopped || pending !== null) return;
    pending = deps.clock.setTimeout(() => {
      pending = null;
      if (!stopped) loads.tick();
    }, SYSTEM_EVENT_DELAY_MS);
  };
  const handlers: Array<[string, (payload: unknown) => void]> = [
    ['chat:approval_required', soon],
    ['chat:done', soon],
    ['chat:error', soon],
    ['chat:progress', (payload) => isApprovalProgress(payload) && soon()],
  ];

  return {
    async start() {
      schedulePoll();
      try {
        for (const [event, handler] of handlers) {
          const off = await deps.listen(event, handler);
          if (stopped) {
            off();
            return;
          }
          unlisten.push(off);
        }
      } catch (error) {
        log.error('Failed to listen for workbench system refresh events:', error);
      }
    },
    stop() {
      stopped = true;
      loads.stop();
      for (const off of unlisten.splice(0)) off();
      for (const timer of [poll, pending]) if (timer !== null) deps.clock.clearTimeout(timer);
      poll = pending = null;
    },
  };
}
