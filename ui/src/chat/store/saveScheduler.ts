// Debounces session saves: a deferred save runs 2 s after the last change; a flush
// runs at once; a soon flush runs in a task of its own right after the current one,
// so that a key already waiting is handled before the whole conversation is encoded.
// A pending save becomes a flush when any request for it asked for one.

export type SaveMode = 'defer' | 'flush';
export type SaveRequest = SaveMode | 'soon';

export interface TimerClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const SAVE_DEBOUNCE_MS = 2000;

export function createSaveScheduler(
  clock: TimerClock,
  persist: (sessionId: string, mode: SaveMode) => void,
) {
  const pending = new Map<string, { timer: unknown; mode: SaveMode; soon?: true }>();

  function flush(sessionId: string): void {
    const entry = pending.get(sessionId);
    if (entry) clock.clearTimeout(entry.timer);
    pending.delete(sessionId);
    persist(sessionId, 'flush');
  }

  return {
    schedule(sessionId: string, mode: SaveMode = 'defer'): void {
      const entry = pending.get(sessionId);
      // The soon flush reads the view when it runs: it holds this change too.
      if (entry?.soon) return;
      if (entry) clock.clearTimeout(entry.timer);
      const merged: SaveMode = entry?.mode === 'flush' || mode === 'flush' ? 'flush' : 'defer';
      const timer = clock.setTimeout(() => {
        pending.delete(sessionId);
        persist(sessionId, merged);
      }, SAVE_DEBOUNCE_MS);
      pending.set(sessionId, { timer, mode: merged });
    },
    flush,
    flushSoon(sessionId: string): void {
      const entry = pending.get(sessionId);
      if (entry?.soon) return;
      if (entry) clock.clearTimeout(entry.timer);
      const timer = clock.setTimeout(() => {
        pending.delete(sessionId);
        persist(sessionId, 'flush');
      }, 0);
      pending.set(sessionId, { timer, mode: 'flush', soon: true });
    },
    hasPending(sessionId: string): boolean {
      return pending.has(sessionId);
    },
    // Saves every session with a pending save at once (window hidden, closed, torn down).
    flushAll(extraSessionIds: Iterable<string> = []): void {
      const ids = new Set([...pending.keys(), ...extraSessionIds]);
      for (const id of ids) flush(id);
    },
  };
}

export type SaveScheduler = ReturnType<typeof createSaveScheduler>;
