// Debounces session saves: a deferred save runs 2 s after the last change; a flush
// runs at once. A pending save becomes a flush when any request for it asked for one.

export type SaveMode = 'defer' | 'flush';

export interface TimerClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const SAVE_DEBOUNCE_MS = 2000;

export function createSaveScheduler(
  clock: TimerClock,
  persist: (sessionId: string, mode: SaveMode) => void,
) {
  const pending = new Map<string, { timer: unknown; mode: SaveMode }>();

  function flush(sessionId: string): void {
    const entry = pending.get(sessionId);
    if (entry) clock.clearTimeout(entry.timer);
    pending.delete(sessionId);
    persist(sessionId, 'flush');
  }

  return {
    schedule(sessionId: string, mode: SaveMode = 'defer'): void {
      const entry = pending.get(sessionId);
      if (entry) clock.clearTimeout(entry.timer);
      const merged: SaveMode = entry?.mode === 'flush' || mode === 'flush' ? 'flush' : 'defer';
      const timer = clock.setTimeout(() => {
        pending.delete(sessionId);
        persist(sessionId, merged);
      }, SAVE_DEBOUNCE_MS);
      pending.set(sessionId, { timer, mode: merged });
    },
    flush,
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
