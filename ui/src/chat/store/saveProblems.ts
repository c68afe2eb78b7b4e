import type { WriteFailedEvent } from '../../generated/records';
import type { ChatSystem } from '../runtime/chatSystem';

// What could not be written of each conversation, as the core tells every
// window ("chat:write_failed": the stored chat a page saved, its transcript,
// the writes the core made on its own), for the chat to show. A stored chat
// that could not be written is kept in the store's cached copy (the view holds
// it too) and written again from that copy, its transcript with it: after a wait that doubles from 5 s
// to a minute, when the bridge reconnects and when the page is hidden or
// closes, which asks first while one is unsaved; the next change saves it as
// well. A conversation saved again ("chat-session-saved") has its notes
// cleared: its folder takes writes again. It comes with the conversation's
// code (a save needs a conversation), which starts it for its chat system.

export const WRITE_FAILED_EVENT = 'chat:write_failed';
// The store's CHAT_SESSION_SAVED_EVENT, named here so that this code alone holds what it uses.
const SAVED_EVENT = 'chat-session-saved';
export const SAVE_RETRY_FIRST_MS = 5_000;
export const SAVE_RETRY_MAX_MS = 60_000;

export interface SaveProblem {
  /** What could not be written: "chat" (tried again until written), "transcript", "session_state", "tool_result", "memory". */
  store: string;
  error: string;
}

type System = Pick<ChatSystem, 'bridge' | 'store' | 'saveAgain'>;
type Win = Pick<Window, 'addEventListener' | 'removeEventListener'>;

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
export function ensureSaveProblems(system: System, win: Win | undefined = globalThis.window): SaveProblems {
  if (active?.system === system) return active;
  active?.dispose();
  return createSaveProblems(system, win);
}

function createSaveProblems(system: System, win: Win | undefined) {
  const { bridge, store } = system;
  // The latest note of each conversation; its stored chat's note wins over the others.
  const notes = new Map<string, SaveProblem>();
  const unsaved = new Map<string, string>();
  const retries = new Map<string, { timer: ReturnType<typeof setTimeout> | null; delay: number }>();
  const stops: Array<() => void> = [];
  let disposed = false;

  // Written again from the cached copy, which is what the failed save wrote
  // (or newer), with its transcript; a conversation deleted since has nothing left to write.
  function saveAgain(sessionId: string): void {
    void system.saveAgain(sessionId).then((written) => {
      if (!written) saved({ sessionId });
    });
  }
  const saveAllAgain = () => {
    for (const id of [...unsaved.keys()]) saveAgain(id);
  };

  function retryLater(sessionId: string): void {
    const known = retries.get(sessionId);
    if (known?.timer) return;
    const delay = known ? Math.min(known.delay * 2, SAVE_RETRY_MAX_MS) : SAVE_RETRY_FIRST_MS;
    const timer = setTimeout(() => {
      retries.set(sessionId, { timer: null, delay });
      saveAgain(sessionId);
    }, delay);
    retries.set(sessionId, { timer, delay });
  }

  function failed(payload: unknown): void {
    const told = (payload ?? {}) as Partial<WriteFailedEvent>;
    const id = told.session_id;
    if (typeof id !== 'string' || !id) return;
    const note = { store: String(told.store ?? ''), error: String(told.error ?? '') };
    if (note.store === 'chat') {
      unsaved.set(id, note.error);
      retryLater(id);
    }
    notes.set(id, note);
    changed();
  }

  function saved(payload: unknown): void {
    const id = (payload as { sessionId?: unknown } | null)?.sessionId;
    if (typeof id !== 'string') return;
    const known = retries.get(id);
    if (known?.timer) clearTimeout(known.timer);
    retries.delete(id);
    unsaved.delete(id);
    if (notes.delete(id)) changed();
  }

  const onLeave = (event: Event) => {
    saveAllAgain();
    if (event.type !== 'beforeunload' || unsaved.size === 0) return;
    event.preventDefault();
    // Older engines ask only when the close's return value is set.
    Reflect.set(event, 'returnValue', true);
  };
  for (const type of ['beforeunload', 'pagehide']) win?.addEventListener(type, onLeave);
  stops.push(
    bridge.onReconnect?.(saveAllAgain) ?? (() => {}),
    () => {
      for (const type of ['beforeunload', 'pagehide']) win?.removeEventListener(type, onLeave);
    },
  );
  if (store.inShell) {
    for (const [event, handle] of [
      [WRITE_FAILED_EVENT, failed],
      [SAVED_EVENT, saved],
    ] as const) {
      void bridge.listen(event, handle).then((stop) => (disposed ? stop() : stops.push(stop)));
    }
  }

  const problems = {
    system,
    /** The note of the conversation: its stored chat's while that is unsaved, else the latest. */
    problem(sessionId: string | null): SaveProblem | null {
      if (!sessionId) return null;
      const error = unsaved.get(sessionId);
      return error !== undefined ? { store: 'chat', error } : (notes.get(sessionId) ?? null);
    },
    /** Some conversation holds what no write has stored yet. */
    hasUnsaved: () => unsaved.size > 0,
    /** Hides a note of what the core wrote on its own; an unsaved chat's stays until it is written. */
    dismiss(sessionId: string): void {
      if (notes.delete(sessionId)) changed();
    },
    dispose(): void {
      disposed = true;
      for (const stop of stops.splice(0)) stop();
      for (const { timer } of retries.values()) if (timer) clearTimeout(timer);
      retries.clear();
      if (active === problems) active = null;
      changed();
    },
  };
  active = problems;
  changed();
  return problems;
}

export type SaveProblems = ReturnType<typeof createSaveProblems>;
