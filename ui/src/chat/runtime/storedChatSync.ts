import type { StoredChatSession } from '../store/records';
import type { SaveScheduler } from '../store/saveScheduler';
import { CHAT_SESSION_SAVED_EVENT, type SessionStore } from '../store/sessionStore';
import type { ChatRuntime } from './chatRuntime';
import type { ChatBridge } from './ports';
import type { SessionActions } from './sessionActions';

export interface StoredChatSyncDeps {
  bridge: ChatBridge;
  store: SessionStore;
  runtime: ChatRuntime;
  actions: Pick<SessionActions, 'showStoredChat'>;
  scheduler: Pick<SaveScheduler, 'hasPending' | 'flush'>;
  log: { error(...args: unknown[]): void };
}

interface SavedPayload {
  sessionId?: unknown;
  revision?: unknown;
  title?: unknown;
  starred?: unknown;
}

// Several pages may show one chat: when another page stored more of it than
// this page holds, the chat is read again and shown, unless this page is
// running a request in it or has a save of it waiting. Those saves are merged
// by the core with what the other page stored, which brings the chat back here.
export function createStoredChatSync(deps: StoredChatSyncDeps) {
  const { bridge, store, runtime, actions, scheduler, log } = deps;
  const reading = new Map<string, Promise<void>>();
  const readAgain = new Set<string>();

  // A request this page runs or waits on in the session; one still queued is
  // not (its messages are in the stored chat once saved, and it is sent with
  // what the stored chat holds before it).
  function busy(sessionId: string): boolean {
    const v = runtime.view(sessionId);
    const e = runtime.runEntry(sessionId);
    return Boolean(
      v.activeRequestId ||
        v.pendingAsk ||
        v.pendingApproval ||
        e.runningRequestId ||
        e.pendingAskRequestId ||
        e.pendingApprovalRequestId,
    );
  }

  // The stored chat holds the messages of every request this page has in the session.
  function holdsOwnRequests(sessionId: string, record: StoredChatSession): boolean {
    const ids = new Set(record.messages.map((m) => m.id));
    return [...runtime.internals.contexts.values()]
      .filter((ctx) => ctx.sessionId === sessionId)
      .every((ctx) => ids.has(ctx.assistantMessageId) && (!ctx.userMessageId || ids.has(ctx.userMessageId)));
  }

  async function readStoredChat(sessionId: string): Promise<void> {
    const shown = runtime.hasView(sessionId) && runtime.view(sessionId).storedChatLoaded;
    if (shown && busy(sessionId)) return;
    // Written first: the core merges it, and its answer asks for this read again.
    if (shown && scheduler.hasPending(sessionId)) {
      scheduler.flush(sessionId);
      return;
    }
    const record = await store.reloadRecord(sessionId);
    if (!record || !shown) return;
    if (busy(sessionId) || scheduler.hasPending(sessionId) || !holdsOwnRequests(sessionId, record)) return;
    actions.showStoredChat(sessionId, record);
  }

  function refresh(sessionId: string): Promise<void> {
    const running = reading.get(sessionId);
    if (running) {
      readAgain.add(sessionId);
      return running;
    }
    const run = readStoredChat(sessionId)
      .catch((error) => log.error(`Failed to read session ${sessionId} again:`, error))
      .finally(() => {
        reading.delete(sessionId);
        if (readAgain.delete(sessionId)) void refresh(sessionId);
      });
    reading.set(sessionId, run);
    return run;
  }

  // Listens until the answered function is called.
  async function listen(): Promise<() => void> {
    const offStale = store.onStale((id) => void refresh(id));
    try {
      const offSaved = await bridge.listen<SavedPayload>(CHAT_SESSION_SAVED_EVENT, (payload) => {
        const id = typeof payload?.sessionId === 'string' ? payload.sessionId : '';
        const revision = typeof payload?.revision === 'number' ? payload.revision : 0;
        const title = typeof payload?.title === 'string' ? payload.title : undefined;
        const starred = typeof payload?.starred === 'boolean' ? payload.starred : undefined;
        if (id) void store.storedChatSaved(id, revision, { title, starred });
      });
      return () => {
        offSaved();
        offStale();
      };
    } catch (error) {
      log.error('Failed to listen for saved chats:', error);
      return offStale;
    }
  }

  return { refresh, listen };
}
