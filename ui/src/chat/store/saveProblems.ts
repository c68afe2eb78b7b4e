import type { Bridge } from '../../bridge/bridge';
import type { WriteFailedEvent } from '../../generated/records';
import type { RuntimeClock } from '../runtime/ports';
import type { SessionStore } from './sessionStore';

// What could not be written of each conversation, for the chat to show: this
// page's own saves that failed (the store keeps their copy; they are tried
// again after a wait that doubles from 5 s to a minute, on the next change and
// when the bridge reconnects), and the writes the core made on its own and
// reported ("chat:write_failed"), shown until dismissed or until a save of
// that conversation goes through again. Loaded with the first failure: the
// page starts without it.

export const SAVE_RETRY_FIRST_MS = 5_000;
export const SAVE_RETRY_MAX_MS = 60_000;

export interface SaveProblem {
  /** "chat": a save of this page (the chat or its transcript); else the core's store ("session_state", "tool_result", "memory"). */
  store: string;
  error: string;
  /** This page's save, tried again until it is written; the core's own write is shown until dismissed or a save goes through. */
  retried: boolean;
}

export interface SaveProblemDeps {
  bridge: Bridge;
  clock: RuntimeClock;
  store: SessionStore;
  /** Saves the session now (its view, or the cached copy). */
  flush(sessionId: string): void;
  /** A session's problem appeared, changed or went. */
  changed(): void;
}

export function createSaveProblems(deps: SaveProblemDeps) {
  const { bridge, clock, store } = deps;
  const reported = new Map<string, SaveProblem>();
  const retries = new Map<string, { timer: unknown; delay: number }>();

  function retryLater(sessionId: string): void {
    const known = retries.get(sessionId);
    if (known?.timer) return;
    const delay = known ? Math.min(known.delay * 2, SAVE_RETRY_MAX_MS) : SAVE_RETRY_FIRST_MS;
    const timer = clock.setTimeout(() => {
      retries.set(sessionId, { timer: null, delay });
      deps.flush(sessionId);
    }, delay);
    retries.set(sessionId, { timer, delay });
  }

  function stopRetrying(sessionId: string): void {
    const known = retries.get(sessionId);
    if (known?.timer) clock.clearTimeout(known.timer);
    retries.delete(sessionId);
  }

  function written(sessionId: string): void {
    if (store.unsavedError(sessionId) !== null) {
      retryLater(sessionId);
    } else {
      stopRetrying(sessionId);
      // The session's folder took a write again: what the core could not write goes with the next change.
      reported.delete(sessionId);
    }
    deps.changed();
  }

  const stops = [
    store.onSaveProblem(written),
    bridge.onReconnect?.(() => {
      for (const id of store.unsavedSessionIds()) deps.flush(id);
    }) ?? (() => {}),
  ];
  // The failures that came before this module did.
  for (const id of store.unsavedSessionIds()) written(id);

  return {
    /** A "chat:write_failed" the core sent. */
    report(payload: unknown): void {
      const told = (payload ?? {}) as Partial<WriteFailedEvent>;
      if (typeof told.session_id !== 'string' || !told.session_id) return;
      reported.set(told.session_id, { store: String(told.store ?? ''), error: String(told.error ?? ''), retried: false });
      deps.changed();
    },
    /** This page's failed save first: it is what the user's own words depend on. */
    problem(sessionId: string | null): SaveProblem | null {
      if (!sessionId) return null;
      const unsaved = store.unsavedError(sessionId);
      return unsaved !== null ? { store: 'chat', error: unsaved, retried: true } : (reported.get(sessionId) ?? null);
    },
    dismiss(sessionId: string): void {
      if (reported.delete(sessionId)) deps.changed();
    },
    dispose(): void {
      for (const stop of stops.splice(0)) stop();
      for (const id of [...retries.keys()]) stopRetrying(id);
    },
  };
}

export type SaveProblems = ReturnType<typeof createSaveProblems>;
