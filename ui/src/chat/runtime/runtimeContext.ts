import { createCoreCommands, type CoreCommands } from '../../bridge/coreCommands';
import { createSchedulerApi, type SchedulerApi } from '../../drawers/automation/schedulerApi';
import { withRecomputedArtifacts } from '../progress/progressModel';
import type { ChatMessageRecord, ContextUsageSnapshot, ProgressItem } from '../progress/types';
import type { RuntimeDeps } from './ports';
import { DEFAULT_TASK_LIMIT, PROGRESS_REFRESH_MS, RUNNING_STATUSES, emptyEntry, emptyView } from './runtimeRecords';
import type {
  ChatPermissionMode,
  ChatRequestContext,
  ChatSessionView,
  ChatTaskRecord,
  ScheduledRunContext,
  SessionRuntimeEntry,
  TaskStatus,
} from './types';

// The state the chat runtime's parts share (views, run entries, requests and their tasks)
// and the small steps on it that every part takes. The queue, the event handlers, the
// request end and the user actions each receive this one object.
export interface RuntimeContext {
  deps: RuntimeDeps;
  views: Map<string, ChatSessionView>;
  entries: Map<string, SessionRuntimeEntry>;
  contexts: Map<string, ChatRequestContext>;
  tasks: Map<string, ChatTaskRecord>;
  scheduled: Map<string, ScheduledRunContext>;
  contextUsage: Map<string, ContextUsageSnapshot>;
  permissionModes: Map<string, ChatPermissionMode>;
  stopping: Set<string>;
  // Requests whose `start_chat` has not answered yet: the core may not list them.
  starting: Set<string>;
  stalled: Set<string>;
  retried: Set<string>;
  activity: Map<string, number>;
  refreshTimers: Map<string, unknown>;
  // The request ids waiting to start, oldest first.
  queue: string[];
  limit: number;
  // The core's commands, from the answer that also carries the limit.
  commands: CoreCommands;
  // The scheduled runs' reports, checked before they are sent.
  schedulerReports: Pick<SchedulerApi, 'markRunStarted' | 'finishRun'>;
  pendingModelId: string | null;
  input: string;
  disposed: boolean;

  view(id: string): ChatSessionView;
  entry(id: string): SessionRuntimeEntry;
  publish(): void;
  refresh(): void;
  refreshSoon(sessionId: string): void;
  scheduleSave(sessionId: string): void;
  flushSave(sessionId: string): void;
  // Flushes in the next task: a turn's end, where keys may wait behind the whole conversation's encoding.
  flushSaveSoon(sessionId: string): void;
  recordActivity(requestId: string): void;
  runningCount(): number;
  clearStall(requestId: string): void;
  setStatus(task: ChatTaskRecord, status: TaskStatus): void;
  updateMessage(sessionId: string, messageId: string, change: (m: ChatMessageRecord) => ChatMessageRecord): void;
  storeList(sessionId: string, messageId: string, list: ProgressItem[]): void;
  removeFromQueues(requestId: string, sessionId: string): void;
  clearRequestFromView(requestId: string, sessionId: string): void;
  putBack(requestId: string, sessionId: string): void;
  syncEntries(): void;
  publishAll(): void;
  storedChatMissing(sessionId: string): boolean;
}

export function createRuntimeContext(deps: RuntimeDeps): RuntimeContext {
  const { clock, sessions } = deps;
  const views = new Map<string, ChatSessionView>();
  const entries = new Map<string, SessionRuntimeEntry>();
  const contexts = new Map<string, ChatRequestContext>();
  const tasks = new Map<string, ChatTaskRecord>();
  const scheduled = new Map<string, ScheduledRunContext>();
  const contextUsage = new Map<string, ContextUsageSnapshot>();
  const permissionModes = new Map<string, ChatPermissionMode>();
  const stopping = new Set<string>();
  const starting = new Set<string>();
  const stalled = new Set<string>();
  const retried = new Set<string>();
  const activity = new Map<string, number>();

  const view = (id: string) => {
    let v = views.get(id);
    if (!v) {
      const initial = sessions.initialView?.(id);
      v = { ...emptyView(), ...initial?.view };
      views.set(id, v);
      if (initial?.contextUsage && !contextUsage.has(id)) contextUsage.set(id, initial.contextUsage);
    }
    return v;
  };
  const entry = (id: string) => {
    let e = entries.get(id);
    if (!e) {
      e = emptyEntry();
      entries.set(id, e);
    }
    return e;
  };
  const publish = () => deps.onPublish?.();
  const refresh = publish;
  const refreshTimers = new Map<string, unknown>();
  // Progress can arrive many times a second: the current session's view is redrawn at
  // most once per 80 ms.
  function refreshSoon(sessionId: string): void {
    if (refreshTimers.has(sessionId) || sessions.currentSessionId() !== sessionId || rt.disposed) return;
    refreshTimers.set(
      sessionId,
      clock.setTimeout(() => {
        refreshTimers.delete(sessionId);
        if (sessions.currentSessionId() === sessionId) refresh();
      }, PROGRESS_REFRESH_MS),
    );
  }
  const scheduleSave = (sessionId: string) => deps.persist(sessionId, 'defer');
  const flushSave = (sessionId: string) => deps.persist(sessionId, 'flush');
  const flushSaveSoon = (sessionId: string) => deps.persist(sessionId, 'soon');
  const recordActivity = (requestId: string) => activity.set(requestId, clock.now());
  const runningCount = () => [...tasks.values()].filter((t) => RUNNING_STATUSES.has(t.status)).length;

  function clearStall(requestId: string): void {
    stalled.delete(requestId);
    const task = tasks.get(requestId);
    if (task?.status === 'stalled') task.status = 'running';
  }

  function setStatus(task: ChatTaskRecord, status: TaskStatus): void {
    const now = clock.now();
    if (task.status === 'waiting_input' && status !== 'waiting_input' && task.waitingStartedAt !== undefined) {
      task.waitingDurationMs += Math.max(0, now - task.waitingStartedAt);
      task.waitingStartedAt = undefined;
    }
    if (status === 'waiting_input' && task.status !== 'waiting_input') task.waitingStartedAt = now;
    if (status === 'running' && task.startedAt === undefined) task.startedAt = now;
    if (status === 'done' || status === 'error' || status === 'interrupted' || status === 'stopped') {
      task.finishedAt = now;
    }
    task.status = status;
  }

  function updateMessage(sessionId: string, messageId: string, change: (m: ChatMessageRecord) => ChatMessageRecord) {
    const v = view(sessionId);
    v.messages = v.messages.map((m) => (m.id === messageId ? change(m) : m));
  }

  function storeList(sessionId: string, messageId: string, list: ProgressItem[]): void {
    const v = view(sessionId);
    const map = { ...v.progressByMessageId };
    if (list.length) map[messageId] = list;
    else delete map[messageId];
    v.progressByMessageId = map;
    updateMessage(sessionId, messageId, (m) => withRecomputedArtifacts(m, map[messageId]));
  }

  function removeFromQueues(requestId: string, sessionId: string): void {
    rt.queue = rt.queue.filter((id) => id !== requestId);
    const e = entry(sessionId);
    e.queuedRequestIds = e.queuedRequestIds.filter((id) => id !== requestId);
  }

  function clearRequestFromView(requestId: string, sessionId: string): void {
    const v = view(sessionId);
    if (v.activeRequestId === requestId) {
      v.activeRequestId = null;
      v.activeProgress = null;
      v.activeProgressHistory = [];
    }
    if (v.pendingAsk?.request_id === requestId) v.pendingAsk = null;
    if (v.pendingApproval?.request_id === requestId) v.pendingApproval = null;
    const e = entry(sessionId);
    if (e.runningRequestId === requestId) e.runningRequestId = null;
    if (e.pendingAskRequestId === requestId) e.pendingAskRequestId = null;
    if (e.pendingApprovalRequestId === requestId) e.pendingApprovalRequestId = null;
  }

  function putBack(requestId: string, sessionId: string): void {
    const e = entry(sessionId);
    if (!e.queuedRequestIds.includes(requestId)) e.queuedRequestIds.push(requestId);
    if (!rt.queue.includes(requestId)) rt.queue.push(requestId);
  }

  // ---- publishing ----

  function syncEntries(): void {
    for (const e of entries.values()) {
      const task = e.runningRequestId ? tasks.get(e.runningRequestId) : undefined;
      e.runningStatus = task?.status ?? null;
      e.runningStartedAt = task?.startedAt ?? null;
      e.runningWaitingDurationMs = task?.waitingDurationMs ?? 0;
      e.runningWaitingStartedAt = task?.waitingStartedAt ?? null;
    }
  }

  function publishAll(): void {
    syncEntries();
    publish();
  }

  // The store holds a chat for the session that its view has not received: anything
  // added to the view would be saved over it.
  const storedChatMissing = (sessionId: string) =>
    !view(sessionId).storedChatLoaded && (sessions.hasStoredChat?.(sessionId) ?? false);

  const rt: RuntimeContext = {
    deps,
    views,
    entries,
    contexts,
    tasks,
    scheduled,
    contextUsage,
    permissionModes,
    stopping,
    starting,
    stalled,
    retried,
    activity,
    refreshTimers,
    queue: [],
    limit: DEFAULT_TASK_LIMIT,
    commands: createCoreCommands(),
    // Only sent for runs the core handed over, so always inside the shell.
    schedulerReports: createSchedulerApi((command, args) => deps.bridge.invoke(command, args), () => true),
    pendingModelId: null,
    input: '',
    disposed: false,
    view,
    entry,
    publish,
    refresh,
    refreshSoon,
    scheduleSave,
    flushSave,
    flushSaveSoon,
    recordActivity,
    runningCount,
    clearStall,
    setStatus,
    updateMessage,
    storeList,
    removeFromQueues,
    clearRequestFromView,
    putBack,
    syncEntries,
    publishAll,
    storedChatMissing,
  };
  return rt;
}
