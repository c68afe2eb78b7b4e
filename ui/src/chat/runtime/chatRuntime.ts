import type { ContextUsageSnapshot } from '../progress/types';
import { createChatEvents } from './chatEvents';
import { createRequestEnd } from './finishRequest';
import type { RuntimeDeps } from './ports';
import { createRequestQueue } from './requestQueue';
import { createRuntimeContext } from './runtimeContext';
import { CHAT_EVENTS, RUNNING_STATUSES, normalizeMode } from './runtimeRecords';
import { createUserActions } from './userActions';
import type {
  ChatPermissionMode,
  ChatSessionView,
  ChatTaskRecord,
  GlobalTaskStats,
  SessionRuntimeEntry,
} from './types';


// The chat runtime: one shared context and the parts that work on it (the request queue,
// the chat event handlers, the end of a request, the user actions), wired here, and the
// face the chat system, the store and the tests use.
export function createChatRuntime(deps: RuntimeDeps) {
  const { bridge, clock } = deps;
  const rt = createRuntimeContext(deps);
  const { views, entries, contexts, tasks, contextUsage, permissionModes, stopping, stalled, activity } = rt;
  const { refreshTimers, view, entry, publish, refresh, scheduleSave, flushSave, storeList } = rt;
  const { syncEntries, publishAll } = rt;
  // The queue starts requests that the request end finishes, and the end pumps the queue
  // again: the queue reaches the end through this late-bound call.
  const requests = createRequestQueue(rt, (requestId, status, details) =>
    end.finishRequest(requestId, status, details),
  );
  const end = createRequestEnd(rt, requests);
  const events = createChatEvents(rt, end);
  const actions = createUserActions(rt, requests, end.finishRequest);
  let unlisteners: Array<() => void> = [];

  async function start(): Promise<void> {
    const handlers: Record<(typeof CHAT_EVENTS)[number], (payload: never) => unknown> = {
      'chat:progress': events.onProgress,
      'chat:done': events.onDone,
      'chat:error': events.onError,
      'chat:ask': events.onAsk,
      'chat:approval_required': events.onApproval,
      'chat:context_usage': events.onContextUsage,
    };
    await Promise.all(
      CHAT_EVENTS.map(async (event) => {
        const off = await bridge.listen(event, (payload) => void handlers[event](payload as never));
        if (rt.disposed) off();
        else unlisteners.push(off);
      }),
    );
    // Read on its own: nothing waits for the limit, the pump runs again when it arrives.
    void requests.readTaskLimit();
  }

  function dispose(): void {
    rt.disposed = true;
    for (const off of unlisteners) off();
    unlisteners = [];
    requests.stopPolling();
    for (const timer of refreshTimers.values()) clock.clearTimeout(timer);
    refreshTimers.clear();
  }

  return {
    start,
    dispose,
    enqueueChatMessage: requests.enqueueChatMessage,
    handleSubmit: actions.handleSubmit,
    setMessages: actions.setMessages,
    handleInputChange(value: string) {
      rt.input = value;
      refresh();
    },
    submitAskResponse: actions.submitAskResponse,
    /** The core's commands, known once the start-up answer arrived. */
    commands: rt.commands,
    cancelAsk: () => actions.submitAskResponse({ kind: 'cancelled' }),
    submitApprovalResponse: actions.submitApprovalResponse,
    stopChat: actions.stopChat,
    cancelQueuedTask: actions.cancelQueuedTask,
    setPendingModelId(id: string | null) {
      rt.pendingModelId = id;
    },
    pendingModelId: () => rt.pendingModelId,
    setPermissionMode(sessionId: string, mode: unknown) {
      permissionModes.set(sessionId, normalizeMode(mode));
      publish();
    },
    /** Takes the modes remembered from an earlier page, before anything is shown. */
    restorePermissionModes(modes: Record<string, unknown>) {
      for (const [id, mode] of Object.entries(modes)) permissionModes.set(id, normalizeMode(mode));
    },
    permissionMode: (sessionId: string | null): ChatPermissionMode =>
      (sessionId && permissionModes.get(sessionId)) || 'auto_review',
    replaceRequest: end.replaceRequest,
    registerRequest: requests.registerRequest,
    scheduleSave,
    flushSave,
    refresh,
    // Forgets everything the runtime holds for a deleted session.
    forgetSession(sessionId: string) {
      views.delete(sessionId);
      entries.delete(sessionId);
      contextUsage.delete(sessionId);
      permissionModes.delete(sessionId);
      const timer = refreshTimers.get(sessionId);
      if (timer !== undefined) clock.clearTimeout(timer);
      refreshTimers.delete(sessionId);
    },
    hasView: (sessionId: string) => views.has(sessionId),
    viewIds: () => [...views.keys()],
    dropContextUsage(sessionId: string) {
      contextUsage.delete(sessionId);
    },
    setContextUsage(sessionId: string, snapshot: ContextUsageSnapshot | null) {
      if (snapshot) contextUsage.set(sessionId, snapshot);
      else contextUsage.delete(sessionId);
    },
    clearStalled: () => stalled.clear(),
    requestContext: (requestId: string) => contexts.get(requestId),
    // Read access for the components, the store and the tests.
    get input() {
      return rt.input;
    },
    view: (sessionId: string): ChatSessionView => view(sessionId),
    runEntry: (sessionId: string): SessionRuntimeEntry => {
      syncEntries();
      return entry(sessionId);
    },
    task: (requestId: string): ChatTaskRecord | undefined => tasks.get(requestId),
    queue: (): readonly string[] => rt.queue,
    contextUsage: (sessionId: string) => contextUsage.get(sessionId) ?? null,
    isStopping: (requestId: string) => stopping.has(requestId),
    globalTaskStats(): GlobalTaskStats {
      const all = [...tasks.values()];
      return {
        running: all.filter((t) => RUNNING_STATUSES.has(t.status)).length,
        queued: all.filter((t) => t.status === 'queued').length,
        limit: rt.limit,
      };
    },
    // Internal pieces the recovery and stall checks build on.
    internals: {
      contexts,
      tasks,
      stalled,
      activity,
      entries,
      views,
      starting: rt.starting,
      finishRequest: end.finishRequest,
      storeList,
      publishAll,
    },
  };
}

export type ChatRuntime = ReturnType<typeof createChatRuntime>;
