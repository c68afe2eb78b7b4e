import type { WriteFailedEvent } from '../../generated/records';
import type { ChatSystem } from '../runtime/chatSystem';
import { errorText } from '../runtime/ports';

// What could not be written of each conversation, for the chat to show: this
// page's own saves that failed (the store keeps their copy; they are tried
// again after a wait that doubles from 5 s to a minute, on the next change,
// when the bridge reconnects and when the page is hidden or closes, which
// asks first while one is unsaved), and the writes the core made on its own
// and reported ("chat:write_failed"), shown until dismissed or until a save of
// that conversation goes through again. It comes with the conversation's code
// (a save needs a conversation), which starts it for its chat system.

export const WRITE_FAILED_EVENT = 'chat:write_failed';
export const SAVE_RETRY_FIRST_MS = 5_000;
export const SAVE_RETRY_MAX_MS = 60_000;

export interface SaveProblem {
  /** "chat": a save of this page (the chat or its transcript); else the core's store ("session_state", "tool_result", "memory"). */
  store: string;
  error: string;
  /** This page's save, tried again until it is written; the core's own write is shown until dismissed or a save goes through. */
  retried: boolean;
}

type System = Pick<ChatSystem, 'bridge' | 'store' | 'runtime'>;

let active: SaveProblems | null = null;
let version = 0;
const watchers = new Set<() => void>();
const changed = () => {
  version += 1;
  for (const watcher of [...watchers]) watcher();
};

/** The problems of the chat system last started, and a count of their changes for a view that redraws on them. */
export const activeSaveProblems = () => active;
export const saveProblemsVersion = () => version;
export function watchSaveProblems(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
}

/** Starts following the problems of `system` (once; another system's stop). */
export function ensureSaveProblems(system: System, win: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined = globalThis.window): SaveProblems {
  if (active?.system === system) return active;
  active?.dispose();
  return createSaveProblems(system, win);
}

function createSaveProblems(system: System, win: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined) {
  const { bridge, store, runtime } = system;
  const reported = new Map<string, SaveProblem>();
  const retries = new Map<string, { timer: ReturnType<typeof setTimeout> | null; delay: number }>();
  let disposed = false;

  // An open session's view is saved whole; the cached copy of one without a view is written again;
  // a conversation deleted since has nothing left to write.
  function saveNow(sessionId: string): void {
    if (runtime.hasView(sessionId)) return runtime.flushSave(sessionId);
    const cached = store.cachedRecord(sessionId);
    if (cached) store.saveSession(cached, { touchUpdatedAt: false }).catch(() => undefined);
    else store.noteWrite(sessionId);
  }
  const saveUnsaved = () => {
    for (const id of [...store.failedWrites.keys()]) saveNow(id);
  };

  function retryLater(sessionId: string): void {
    const known = retries.get(sessionId);
    if (known?.timer) return;
    const delay = known ? Math.min(known.delay * 2, SAVE_RETRY_MAX_MS) : SAVE_RETRY_FIRST_MS;
    const timer = setTimeout(() => {
      retries.set(sessionId, { timer: null, delay });
      saveNow(sessionId);
    }, delay);
    retries.set(sessionId, { timer, delay });
  }

  function stopRetrying(sessionId: string): void {
    const known = retries.get(sessionId);
    if (known?.timer) clearTimeout(known.timer);
    retries.delete(sessionId);
  }

  function written(sessionId: string): void {
    if (store.failedWrites.has(sessionId)) {
      retryLater(sessionId);
    } else {
      stopRetrying(sessionId);
      // The session's folder took a write again: what the core could not write goes with the next change.
      reported.delete(sessionId);
    }
    changed();
  }

  function report(payload: unknown): void {
    const told = (payload ?? {}) as Partial<WriteFailedEvent>;
    if (typeof told.session_id !== 'string' || !told.session_id) return;
    reported.set(told.session_id, { store: String(told.store ?? ''), error: String(told.error ?? ''), retried: false });
    changed();
  }

  const onLeave = (event: Event) => {
    saveUnsaved();
    if (event.type !== 'beforeunload' || store.failedWrites.size === 0) return;
    event.preventDefault();
    // Older engines ask only when the close's return value is set.
    Reflect.set(event, 'returnValue', true);
  };
  for (const type of ['beforeunload', 'pagehide']) win?.addEventListener(type, onLeave);
  store.watchWrites(written);
  const stops = [
    () => store.watchWrites(null),
    bridge.onReconnect?.(saveUnsaved) ?? (() => {}),
    () => {
      for (const type of ['beforeunload', 'pagehide']) win?.removeEventListener(type, onLeave);
    },
  ];
  if (store.inShell) void bridge.listen(WRITE_FAILED_EVENT, report).then((stop) => (disposed ? stop() : stops.push(stop)));

  const problems = {
    system,
    /** This page's failed save first: it is what the user's own words depend on. */
    problem(sessionId: string | null): SaveProblem | null {
      if (!sessionId) return null;
      if (store.failedWrites.has(sessionId)) {
        const error = errorText(store.failedWrites.get(sessionId)) || 'Unknown error';
        return { store: 'chat', error, retried: true };
      }
      return reported.get(sessionId) ?? null;
    },
    dismiss(sessionId: string): void {
      if (reported.delete(sessionId)) changed();
    },
    dispose(): void {
      disposed = true;
      for (const stop of stops.splice(0)) stop();
      for (const id of [...retries.keys()]) stopRetrying(id);
      if (active === problems) active = null;
      changed();
    },
  };
  active = problems;
  // The failures that came before this started.
  for (const id of [...store.failedWrites.keys()]) written(id);
  changed();
  return problems;
}

export type SaveProblems = ReturnType<typeof createSaveProblems>;
