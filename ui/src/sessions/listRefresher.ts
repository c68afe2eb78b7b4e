import type { Bridge } from '../bridge/bridge';
import type { SessionSummary } from '../chat/store/records';
import { summariesDiffer } from './listModel';

export const LIST_POLL_MS = 2000;
export const AFTER_CHAT_END_MS = 400;

export interface ListRefresherDeps {
  bridge: Bridge;
  clock: { setTimeout(cb: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  listSummaries(force: boolean): Promise<SessionSummary[]>;
  onList(list: SessionSummary[]): void;
  log: { error(...args: unknown[]): void };
}

// Keeps the conversation list fresh: a forced read at once, the store's cache every
// 2 s, and a forced read 400 ms after a request ends.
export function createListRefresher(deps: ListRefresherDeps) {
  let shown: SessionSummary[] = [];
  let poll: unknown = null;
  let afterEnd: unknown = null;
  let stopped = false;
  const unlisten: Array<() => void> = [];

  async function refresh(force: boolean): Promise<void> {
    try {
      const list = await deps.listSummaries(force);
      if (stopped || !summariesDiffer(shown, list)) return;
      shown = list;
      deps.onList(list);
    } catch (error) {
      deps.log.error('Failed to refresh session summaries:', error);
    }
  }

  function schedulePoll(): void {
    poll = deps.clock.setTimeout(() => {
      if (stopped) return;
      void refresh(false).finally(() => !stopped && schedulePoll());
    }, LIST_POLL_MS);
  }

  function onChatEnd(): void {
    if (afterEnd !== null) deps.clock.clearTimeout(afterEnd);
    afterEnd = deps.clock.setTimeout(() => {
      afterEnd = null;
      void refresh(true);
    }, AFTER_CHAT_END_MS);
  }

  async function start(): Promise<void> {
    for (const event of ['chat:done', 'chat:error']) {
      const off = await deps.bridge.listen(event, onChatEnd);
      if (stopped) off();
      else unlisten.push(off);
    }
    void refresh(true);
    schedulePoll();
  }

  return {
    start,
    refresh,
    stop(): void {
      stopped = true;
      for (const off of unlisten) off();
      for (const timer of [poll, afterEnd]) if (timer !== null) deps.clock.clearTimeout(timer);
    },
  };
}
