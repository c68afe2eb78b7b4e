import {
  dropAuthoringItemsWithoutMutation,
  dropDraftTextItems,
  isTextItem,
  markOpenToolItemsStopped,
  mergeOverlappingText,
  normalizeProgressEntrySemantics,
  promoteStepTextToProcess,
  resolveTextRole,
  withRecomputedArtifacts,
} from '../progress/progressModel';
import type { ChatAttachment, ChatMessageRecord, ContextUsageSnapshot, ProgressItem } from '../progress/types';
import { buildContextUsageSnapshot, mergeContextUsage } from './contextUsage';
import { errorText, type RuntimeDeps } from './ports';
import type {
  ApprovalEventPayload,
  AskEventPayload,
  AskResult,
  ChatPermissionMode,
  ChatRequestContext,
  ChatSessionView,
  ChatTaskRecord,
  ContextUsageEvent,
  EnqueueOptions,
  FinalStatus,
  GlobalTaskStats,
  ScheduledRunContext,
  SessionRuntimeEntry,
  TaskStatus,
} from './types';
import { PERMISSION_MODES } from './types';

export const DEFAULT_TASK_LIMIT = 3;
export const PUT_BACK_PUMP_MS = 300;
export const QUEUE_POLL_MS = 800;
export const PROGRESS_REFRESH_MS = 80;
export const STOP_MARKER = '[Stopped by user]';
export const CANCELLED_CONTENT = '[Cancelled before start]';
export const UNLOADED_CHAT_TEXT =
  'This conversation could not be loaded, so nothing was added to it. Please try again.';
const STOPPED_TEXT = { zh: '已停止。', en: 'Stopped.', ja: '停止しました。' } as const;
const RUNNING_STATUSES = new Set<TaskStatus>(['running', 'stalled', 'waiting_input']);
const APPROVAL_CLEARING_TYPES = new Set([
  'approval_resolved',
  'ask_user',
  'context_compaction',
  'mutation_receipt',
  'skill_loaded',
  'step_start',
  'step_text',
  'text',
  'text_delta',
  'tool',
]);
const EMPTY_CAUSE_MARKER = 'EMPTY_MODEL_RESPONSE_ROOT_CAUSE:';
const SCHEDULER_STATUS: Record<FinalStatus, string> = {
  done: 'completed',
  error: 'failed',
  interrupted: 'failed',
  stopped: 'stopped',
};

export const CHAT_EVENTS = [
  'chat:progress',
  'chat:done',
  'chat:error',
  'chat:ask',
  'chat:approval_required',
  'chat:context_usage',
] as const;

function emptyView(): ChatSessionView {
  return {
    messages: [],
    folderMounts: [],
    imageAssets: [],
    progressByMessageId: {},
    activeRequestId: null,
    activeProgress: null,
    activeProgressHistory: [],
    pendingAsk: null,
    pendingApproval: null,
    error: null,
    selectedModelId: null,
    selectedModelDirty: false,
    storedChatLoaded: false,
  };
}

function emptyEntry(): SessionRuntimeEntry {
  return {
    runningRequestId: null,
    queuedRequestIds: [],
    pendingAskRequestId: null,
    pendingApprovalRequestId: null,
    runningStatus: null,
    runningStartedAt: null,
    runningWaitingDurationMs: 0,
    runningWaitingStartedAt: null,
  };
}

function normalizeMode(mode: unknown): ChatPermissionMode {
  return PERMISSION_MODES.includes(mode as ChatPermissionMode) ? (mode as ChatPermissionMode) : 'auto_review';
}

function normalizeAttachments(list: Array<Partial<ChatAttachment>> | undefined): ChatAttachment[] {
  const out: ChatAttachment[] = [];
  for (const a of list ?? []) {
    const path = (a.path ?? '').trim();
    if (!path) continue;
    const name = (a.name ?? '').trim() || path.split(/[\\/]/u).filter(Boolean).pop() || 'file';
    out.push({ ...a, id: a.id ?? '', name, path } as ChatAttachment);
  }
  return out;
}

// Whether the error text carries a rate limit: "E_RATE_LIMIT:" followed by JSON.
function isRateLimited(message: string): boolean {
  const at = message.indexOf('E_RATE_LIMIT:');
  if (at < 0) return false;
  try {
    JSON.parse(message.slice(at + 'E_RATE_LIMIT:'.length).trim());
    return true;
  } catch {
    return false;
  }
}

function shownErrorText(message: string): string {
  const at = message.indexOf(EMPTY_CAUSE_MARKER);
  if (at < 0) return message;
  const cause = message.slice(at + EMPTY_CAUSE_MARKER.length).trim();
  return cause || message;
}

export function createChatRuntime(deps: RuntimeDeps) {
  const { bridge, clock, sessions, log } = deps;
  const views = new Map<string, ChatSessionView>();
  const entries = new Map<string, SessionRuntimeEntry>();
  const contexts = new Map<string, ChatRequestContext>();
  const tasks = new Map<string, ChatTaskRecord>();
  const scheduled = new Map<string, ScheduledRunContext>();
  const contextUsage = new Map<string, ContextUsageSnapshot>();
  const permissionModes = new Map<string, ChatPermissionMode>();
  const stopping = new Set<string>();
  const stalled = new Set<string>();
  const retried = new Set<string>();
  const activity = new Map<string, number>();
  let queue: string[] = [];
  let limit = DEFAULT_TASK_LIMIT;
  let pumping = false;
  let pollTimer: unknown = null;
  let pendingModelId: string | null = null;
  let input = '';
  let unlisteners: Array<() => void> = [];
  let disposed = false;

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
    if (refreshTimers.has(sessionId) || sessions.currentSessionId() !== sessionId || disposed) return;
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
    queue = queue.filter((id) => id !== requestId);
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
    if (!queue.includes(requestId)) queue.push(requestId);
  }

  function pumpLater(ms: number): void {
    clock.setTimeout(() => pump(), ms);
  }

  function ensurePoll(): void {
    if (pollTimer !== null || queue.length === 0 || disposed) return;
    pollTimer = clock.setTimeout(() => {
      pollTimer = null;
      pump();
    }, QUEUE_POLL_MS);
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

  // ---- the queue pump ----

  function pump(): void {
    if (pumping || disposed) return;
    pumping = true;
    try {
      while (runningCount() < limit) {
        const next = queue.find((id) => {
          const task = tasks.get(id);
          return task?.status === 'queued' && !entry(task.sessionId).runningRequestId;
        });
        if (!next) break;
        queue = queue.filter((id) => id !== next);
        const task = tasks.get(next);
        if (!task || task.status !== 'queued') continue;
        const e = entry(task.sessionId);
        e.queuedRequestIds = e.queuedRequestIds.filter((id) => id !== next);
        e.runningRequestId = next;
        setStatus(task, 'running');
        publishAll();
        void startRequest(next);
      }
    } finally {
      pumping = false;
    }
    ensurePoll();
  }

  function buildChatRequest(ctx: ChatRequestContext): Record<string, unknown> {
    const v = view(ctx.sessionId);
    const at = v.messages.findIndex((m) => m.id === ctx.assistantMessageId);
    const source = at >= 0 ? v.messages.slice(0, at) : ctx.baseMessages;
    const format = deps.contentForModel ?? ((m: { content: string }) => m.content);
    const request: Record<string, unknown> = {
      request_id: ctx.requestId,
      session_id: ctx.sessionId,
      permission_mode: ctx.permissionMode,
      messages: source.map((m) => {
        const out: Record<string, unknown> = { role: m.role, content: format(m) };
        if (m.attachments?.length) {
          out.attachments = m.attachments.map((a) => ({
            name: a.name,
            path: a.path,
            size: a.size,
            mimeType: a.mimeType,
          }));
        }
        return out;
      }),
    };
    if (ctx.uiLanguage) request.ui_language = ctx.uiLanguage;
    if (ctx.selectedModelId) request.model_id = ctx.selectedModelId;
    const flow = ctx.flowContext;
    if (flow) {
      request.flow_context = flow;
      if (flow.kind === 'skill_flow' && flow.mode === 'repair_package') {
        const has = (key: string) => typeof flow[key] === 'string' && (flow[key] as string).trim() !== '';
        request.flow_expectation = {
          mode: 'repair_package',
          source: flow.source,
          has_package_path: has('package_path'),
          has_original_package_path: has('original_package_path'),
          has_repaired_package_path: has('repaired_package_path'),
        };
      }
    }
    const run = scheduled.get(ctx.requestId);
    if (run) request.execution_context = { kind: 'scheduled_run', task_id: run.task_id, run_id: run.run_id };
    return request;
  }

  async function startRequest(requestId: string): Promise<void> {
    const ctx = contexts.get(requestId);
    if (!ctx) return;
    const v = view(ctx.sessionId);
    v.activeRequestId = requestId;
    v.activeProgress = null;
    v.activeProgressHistory = [];
    v.error = null;
    recordActivity(requestId);
    refresh();
    scheduleSave(ctx.sessionId);
    const request = buildChatRequest(ctx);
    if (!contexts.has(requestId)) return;
    try {
      await deps.withAuthRetry(() => bridge.invoke('start_chat', { request }));
      const run = scheduled.get(requestId);
      if (contexts.has(requestId) && run) {
        bridge
          .invoke('scheduler_mark_run_started', {
            request: { task_id: run.task_id, run_id: run.run_id, request_id: requestId },
          })
          .catch((error) => log.error('Failed to mark scheduled run started:', error));
      }
    } catch (error) {
      if (!contexts.has(requestId)) return;
      const text = errorText(error);
      if (text.includes('E_SESSION_BUSY') || text.includes('E_GLOBAL_LIMIT')) {
        const task = tasks.get(requestId);
        const e = entry(ctx.sessionId);
        if (e.runningRequestId === requestId) e.runningRequestId = null;
        putBack(requestId, ctx.sessionId);
        if (v.activeRequestId === requestId) {
          v.activeRequestId = null;
          v.activeProgress = null;
          v.activeProgressHistory = [];
        }
        if (task) task.status = 'queued';
        scheduleSave(ctx.sessionId);
        refresh();
        publishAll();
        pumpLater(PUT_BACK_PUMP_MS);
        return;
      }
      finishRequest(requestId, 'error', { errorMessage: text });
    }
  }

  // ---- enqueueing ----

  // Makes a request known (context and task record before start_chat, so the core's
  // first events find them) and queues it.
  function registerRequest(ctx: ChatRequestContext): void {
    contexts.set(ctx.requestId, ctx);
    tasks.set(ctx.requestId, {
      requestId: ctx.requestId,
      sessionId: ctx.sessionId,
      assistantMessageId: ctx.assistantMessageId,
      status: 'queued',
      createdAt: clock.now(),
      waitingDurationMs: 0,
    });
    entry(ctx.sessionId).queuedRequestIds.push(ctx.requestId);
    queue.push(ctx.requestId);
    publishAll();
    pump();
  }

  // The store holds a chat for the session that its view has not received: anything
  // added to the view would be saved over it.
  const storedChatMissing = (sessionId: string) =>
    !view(sessionId).storedChatLoaded && (sessions.hasStoredChat?.(sessionId) ?? false);

  // Runs synchronously up to the request's registration unless the target's stored chat
  // (or the start-up) must be waited for first.
  async function enqueueChatMessage(options: EnqueueOptions): Promise<string | null> {
    const content = (options.content ?? '').trim();
    const attachments = normalizeAttachments(options.attachments);
    const snippets = (options.contextSnippets ?? []).filter((s) => (s.text ?? '').trim() !== '');
    if (!content && attachments.length === 0 && snippets.length === 0) return null;

    const startingUp = sessions.startingUp?.();
    if (startingUp) await startingUp;
    let sessionId = (options.targetSessionId ?? '').trim() || sessions.currentSessionId();
    if (!sessionId) {
      sessionId = sessions.createSession();
      sessions.setCurrentSessionId(sessionId);
      view(sessionId).storedChatLoaded = true;
    } else {
      const loading = sessions.loadStoredChat?.(sessionId);
      if (loading) await loading;
    }
    if (storedChatMissing(sessionId)) throw new Error(UNLOADED_CHAT_TEXT);
    const v = view(sessionId);
    entry(sessionId);
    const first = !v.messages.some((m) => m.role === 'user');
    const permissionMode = normalizeMode(options.permissionMode ?? permissionModes.get(sessionId));
    const model = v.selectedModelId ?? (first ? pendingModelId : null);
    if (first) v.selectedModelId = model;

    const user: ChatMessageRecord = { id: deps.newId('user-'), role: 'user', content };
    if (attachments.length) user.attachments = attachments;
    if (snippets.length) user.contextSnippets = snippets;
    const requestId = deps.newId('req-');
    const assistant: ChatMessageRecord = { id: deps.newId('assistant-'), role: 'assistant', content: '', requestId };
    v.messages = [...v.messages, user, assistant];
    v.error = null;
    if (options.scheduledRunContext) scheduled.set(requestId, { ...options.scheduledRunContext });

    registerRequest({
      requestId,
      sessionId,
      assistantMessageId: assistant.id,
      userMessageId: user.id,
      baseMessages: v.messages.slice(0, -1),
      askSeen: false,
      flowContext: options.flowContext,
      permissionMode,
      selectedModelId: model,
      uiLanguage: options.uiLanguage,
    });
    if (first && !options.scheduledRunContext && !options.sessionTitle && deps.onFirstMessage) {
      deps.onFirstMessage(sessionId, user, options.uiLanguage ?? 'en');
    } else {
      scheduleSave(sessionId);
    }
    refresh();
    return requestId;
  }

  // ---- events ----

  function onProgress(payload: { request_id: string; progress: ProgressItem }): void {
    const requestId = payload.request_id;
    const ctx = contexts.get(requestId);
    if (stopping.has(requestId) || !ctx) return;
    recordActivity(requestId);
    clearStall(requestId);
    const raw = payload.progress;
    const timestamp =
      typeof raw.timestamp === 'number' && Number.isFinite(raw.timestamp) ? raw.timestamp : clock.now();
    const item = normalizeProgressEntrySemantics({ ...raw, timestamp });
    const v = view(ctx.sessionId);
    const type = (item.type ?? '').trim().toLowerCase();
    if (v.pendingApproval?.request_id === requestId && APPROVAL_CLEARING_TYPES.has(type)) {
      v.pendingApproval = null;
      const e = entry(ctx.sessionId);
      if (e.pendingApprovalRequestId === requestId) e.pendingApprovalRequestId = null;
    }
    v.activeRequestId = requestId;
    v.activeProgress = item;
    if (!isTextItem(item) && item.type !== 'step_start' && typeof item.step === 'number') {
      const promoted = promoteStepTextToProcess(v.activeProgressHistory, item.step);
      if (promoted !== v.activeProgressHistory) {
        v.activeProgressHistory = promoted;
        storeList(ctx.sessionId, ctx.assistantMessageId, promoted);
      }
    }
    if (item.type !== 'step_start') {
      v.activeProgressHistory = [...v.activeProgressHistory, item];
      storeList(ctx.sessionId, ctx.assistantMessageId, v.activeProgressHistory);
    }
    if (item.type === 'text' && item.text && resolveTextRole(item, v.activeProgressHistory) === 'draft') {
      updateMessage(ctx.sessionId, ctx.assistantMessageId, (m) => ({ ...m, content: m.content + item.text }));
    }
    scheduleSave(ctx.sessionId);
    refreshSoon(ctx.sessionId);
    if (item.toolName && item.result !== undefined) deps.onToolResult?.(ctx.sessionId);
  }

  function onDone(payload: { request_id: string; content: string }): void {
    const stopped = (payload.content ?? '').trim() === STOP_MARKER;
    finishRequest(payload.request_id, stopped ? 'stopped' : 'done', { finalContent: payload.content });
  }

  async function onError(payload: { request_id: string; error: string }): Promise<void> {
    try {
      if (await retryAfterCredentialRefresh(payload.request_id, payload.error)) return;
      finishRequest(payload.request_id, 'error', { errorMessage: payload.error });
    } catch (error) {
      finishRequest(payload.request_id, 'error', { errorMessage: errorText(error) || payload.error });
    }
  }

  function onAsk(payload: AskEventPayload): void {
    const requestId = payload.request_id;
    const ctx = contexts.get(requestId);
    const task = tasks.get(requestId);
    if (stopping.has(requestId) || !ctx || !task) return;
    ctx.askSeen = true;
    recordActivity(requestId);
    stalled.delete(requestId);
    const v = view(ctx.sessionId);
    const e = entry(ctx.sessionId);
    if (v.pendingApproval?.request_id === requestId) v.pendingApproval = null;
    if (e.pendingApprovalRequestId === requestId) e.pendingApprovalRequestId = null;
    v.pendingAsk = payload;
    e.pendingAskRequestId = requestId;
    setStatus(task, 'waiting_input');
    publishAll();
    refresh();
  }

  function onApproval(payload: ApprovalEventPayload): void {
    const requestId = payload.request_id;
    const ctx = contexts.get(requestId);
    const task = tasks.get(requestId);
    if (stopping.has(requestId) || !ctx || !task) return;
    recordActivity(requestId);
    stalled.delete(requestId);
    view(ctx.sessionId).pendingApproval = payload;
    entry(ctx.sessionId).pendingApprovalRequestId = requestId;
    setStatus(task, 'waiting_input');
    publishAll();
    refresh();
  }

  function onContextUsage(payload: ContextUsageEvent): void {
    const ctx = contexts.get(payload.request_id);
    if (!ctx) return;
    recordActivity(ctx.requestId);
    clearStall(ctx.requestId);
    const snapshot = mergeContextUsage(
      contextUsage.get(ctx.sessionId),
      buildContextUsageSnapshot(payload, clock.now()),
    );
    contextUsage.set(ctx.sessionId, snapshot);
    const shrank =
      snapshot.estimatedTokensBefore > 0 &&
      snapshot.estimatedTokensAfter > 0 &&
      snapshot.estimatedTokensAfter < snapshot.estimatedTokensBefore;
    const succeeded =
      snapshot.autocompactTriggered &&
      (snapshot.autocompactStatus === 'success' || snapshot.autocompactStatus === 'fallback');
    if (succeeded && shrank) {
      const v = view(ctx.sessionId);
      v.activeRequestId = ctx.requestId;
      v.activeProgressHistory = [
        ...v.activeProgressHistory,
        {
          type: 'context_compaction',
          step: snapshot.step,
          timestamp: clock.now(),
          beforeTokens: snapshot.estimatedTokensBefore,
          afterTokens: snapshot.estimatedTokensAfter,
          triggerTokens: snapshot.triggerTokens,
          budgetTokens: snapshot.budgetTokens,
        },
      ];
      storeList(ctx.sessionId, ctx.assistantMessageId, v.activeProgressHistory);
    }
    scheduleSave(ctx.sessionId);
    refresh();
  }

  // ---- finishing ----

  interface FinishDetails {
    finalContent?: string;
    errorMessage?: string;
    preserveAssistantContent?: boolean;
  }

  function finishRequest(requestId: string, status: FinalStatus, details: FinishDetails = {}): void {
    stopping.delete(requestId);
    activity.delete(requestId);
    stalled.delete(requestId);
    retried.delete(requestId);
    const ctx = contexts.get(requestId);
    if (!ctx) return;
    const { sessionId, assistantMessageId } = ctx;
    const v = view(sessionId);
    const task = tasks.get(requestId);
    let summary: ChatMessageRecord['executionSummary'];
    if (task) {
      setStatus(task, status);
      if (details.errorMessage) task.error = details.errorMessage;
      if (task.startedAt !== undefined && task.finishedAt !== undefined) {
        const total = Math.max(0, task.finishedAt - task.startedAt);
        const waiting = Math.max(0, task.waitingDurationMs);
        summary = {
          status,
          startedAt: task.startedAt,
          finishedAt: task.finishedAt,
          activeDurationMs: Math.max(0, total - waiting),
          waitingDurationMs: waiting,
          totalDurationMs: total,
        };
      }
    }

    let list: ProgressItem[] = [];
    if (v.activeRequestId === requestId) {
      list = [...v.activeProgressHistory];
      if (status === 'stopped') list = markOpenToolItemsStopped(list);
      if (list.length) storeList(sessionId, assistantMessageId, list);
    }
    if (list.length === 0) {
      list = v.progressByMessageId[assistantMessageId] ?? [];
      if (status === 'stopped' && list.length) {
        list = markOpenToolItemsStopped(list);
        storeList(sessionId, assistantMessageId, list);
      }
    }
    if (status === 'done' && list.length) {
      const kept = dropAuthoringItemsWithoutMutation(list);
      if (kept !== list) {
        list = kept;
        storeList(sessionId, assistantMessageId, list);
      }
    }
    const asked = ctx.askSeen || list.some((item) => item.toolName === 'ask');

    const lang = deps.uiLanguage();
    updateMessage(sessionId, assistantMessageId, (m) => {
      let content = m.content;
      const final = details.finalContent;
      if (final !== undefined) {
        if (status === 'done') content = asked ? mergeOverlappingText(content, final) : final;
        else if (status === 'stopped') {
          if (!content.trim()) {
            content = final.trim() && final.trim() !== STOP_MARKER ? final : STOPPED_TEXT[lang] ?? STOPPED_TEXT.en;
          }
        }
      }
      if (status === 'error' || status === 'interrupted') {
        const message = details.errorMessage || 'Unknown error';
        const keep = details.preserveAssistantContent && content.trim() !== '';
        if (!keep) content = isRateLimited(message) ? '' : `Error: ${shownErrorText(message)}`;
      }
      return {
        ...m,
        content,
        completionStatus: status,
        executionSummary: summary ?? m.executionSummary,
      };
    });
    if (status === 'error') {
      const message = details.errorMessage || 'Unknown error';
      v.error = { message, rateLimited: isRateLimited(message) || undefined };
    } else {
      v.error = null;
    }
    if (status === 'done' && list.length) {
      const withoutDraft = dropDraftTextItems(list);
      if (withoutDraft !== list) storeList(sessionId, assistantMessageId, withoutDraft);
    }

    clearRequestFromView(requestId, sessionId);
    removeFromQueues(requestId, sessionId);
    tasks.delete(requestId);
    contexts.delete(requestId);
    const run = scheduled.get(requestId);
    if (run) {
      scheduled.delete(requestId);
      const request: Record<string, unknown> = {
        task_id: run.task_id,
        run_id: run.run_id,
        status: SCHEDULER_STATUS[status],
      };
      if (details.errorMessage) request.error = details.errorMessage;
      bridge
        .invoke('scheduler_finish_run', { request })
        .catch((error) => log.error('Failed to finish scheduled run:', error));
    }
    flushSave(sessionId);
    refresh();
    publishAll();
    pump();
  }

  async function retryAfterCredentialRefresh(requestId: string, error: string): Promise<boolean> {
    const eligible = () => {
      const task = tasks.get(requestId);
      return (
        !retried.has(requestId) &&
        !stopping.has(requestId) &&
        contexts.has(requestId) &&
        task !== undefined &&
        RUNNING_STATUSES.has(task.status)
      );
    };
    if (!eligible()) return false;
    const sessionId = contexts.get(requestId)!.sessionId;
    if ((await deps.recoverFromAuthError(error)) !== 'refreshed') return false;
    if (!eligible() || contexts.get(requestId)!.sessionId !== sessionId) return false;
    const ctx = contexts.get(requestId)!;
    const task = tasks.get(requestId)!;
    retried.add(requestId);
    activity.delete(requestId);
    stalled.delete(requestId);
    clearRequestFromView(requestId, sessionId);
    const v = view(sessionId);
    const map = { ...v.progressByMessageId };
    delete map[ctx.assistantMessageId];
    v.progressByMessageId = map;
    if (contextUsage.get(sessionId)?.requestId === requestId) contextUsage.delete(sessionId);
    updateMessage(sessionId, ctx.assistantMessageId, (m) => {
      const {
        completionStatus: _status,
        toolInvocations: _tools,
        artifacts: _artifacts,
        ...rest
      } = m;
      return { ...rest, content: '' };
    });
    v.error = null;
    putBack(requestId, sessionId);
    task.status = 'queued';
    scheduleSave(sessionId);
    refresh();
    publishAll();
    pumpLater(PUT_BACK_PUMP_MS);
    return true;
  }

  // Drops a request an edit removed: the core stops it, but it is not finished.
  function replaceRequest(requestId: string): void {
    const task = tasks.get(requestId);
    const ctx = contexts.get(requestId);
    const live = task && (RUNNING_STATUSES.has(task.status) || stopping.has(requestId));
    if (live) {
      bridge.invoke('stop_chat', { requestId }).catch((error) => log.error('Failed to stop replaced request:', error));
    }
    const sessionId = ctx?.sessionId ?? task?.sessionId;
    if (sessionId) {
      removeFromQueues(requestId, sessionId);
      clearRequestFromView(requestId, sessionId);
    } else {
      queue = queue.filter((id) => id !== requestId);
    }
    for (const set of [stopping, stalled, retried]) set.delete(requestId);
    activity.delete(requestId);
    tasks.delete(requestId);
    contexts.delete(requestId);
    scheduled.delete(requestId);
  }

  // ---- user actions ----

  function currentView(): [string, ChatSessionView] | null {
    const id = sessions.currentSessionId();
    return id ? [id, view(id)] : null;
  }

  async function submitAskResponse(result: AskResult): Promise<void> {
    const current = currentView();
    const ask = current?.[1].pendingAsk;
    if (!current || !ask) return;
    const [sessionId, v] = current;
    const requestId = ask.request_id;
    try {
      await bridge.invoke('submit_ask_response', { requestId, toolCallId: ask.tool_call_id, result });
    } catch (error) {
      if (v.pendingAsk?.tool_call_id === ask.tool_call_id) v.pendingAsk = null;
      const e = entry(sessionId);
      if (e.pendingAskRequestId === requestId) e.pendingAskRequestId = null;
      v.error = { message: errorText(error) };
      refresh();
      publishAll();
      return;
    }
    if (v.pendingAsk?.tool_call_id === ask.tool_call_id) v.pendingAsk = null;
    const e = entry(sessionId);
    if (!v.pendingAsk) e.pendingAskRequestId = null;
    recordActivity(requestId);
    const task = tasks.get(requestId);
    if (task) setStatus(task, 'running');
    refresh();
    publishAll();
  }

  async function submitApprovalResponse(approved: boolean, rememberForSession = false): Promise<void> {
    const current = currentView();
    const approval = current?.[1].pendingApproval;
    if (!current || !approval) return;
    const [sessionId, v] = current;
    const requestId = approval.request_id;
    const settle = () => {
      if (v.pendingApproval?.tool_call_id === approval.tool_call_id) v.pendingApproval = null;
      const e = entry(sessionId);
      if (e.pendingApprovalRequestId === requestId) e.pendingApprovalRequestId = null;
    };
    try {
      await bridge.invoke('submit_approval_response', {
        requestId,
        toolCallId: approval.tool_call_id,
        approved,
        rememberForSession,
      });
    } catch (error) {
      if (errorText(error).toLowerCase().includes('no pending approval for request')) {
        settle();
        refresh();
        publishAll();
        return;
      }
      v.error = { message: errorText(error) };
      refresh();
      throw error;
    }
    settle();
    recordActivity(requestId);
    const task = tasks.get(requestId);
    if (task) setStatus(task, 'running');
    refresh();
    publishAll();
  }

  async function stopChat(): Promise<void> {
    const current = currentView();
    if (!current) return;
    const [sessionId, v] = current;
    const requestId = entry(sessionId).runningRequestId;
    if (!requestId || stopping.has(requestId)) return;
    stopping.add(requestId);
    publishAll();
    try {
      await bridge.invoke('stop_chat', { requestId });
    } catch (error) {
      stopping.delete(requestId);
      v.error = { message: errorText(error) };
      refresh();
      publishAll();
    }
  }

  function cancelQueuedTask(requestId: string): void {
    const task = tasks.get(requestId);
    const ctx = contexts.get(requestId);
    if (!task || task.status !== 'queued') return;
    const sessionId = task.sessionId;
    removeFromQueues(requestId, sessionId);
    setStatus(task, 'stopped');
    activity.delete(requestId);
    retried.delete(requestId);
    updateMessage(sessionId, task.assistantMessageId, (m) => ({ ...m, content: CANCELLED_CONTENT }));
    tasks.delete(requestId);
    if (ctx) contexts.delete(requestId);
    const run = scheduled.get(requestId);
    if (run) {
      scheduled.delete(requestId);
      bridge
        .invoke('scheduler_finish_run', {
          request: {
            task_id: run.task_id,
            run_id: run.run_id,
            status: 'cancelled_before_start',
            error: 'Cancelled before start',
          },
        })
        .catch((error) => log.error('Failed to finish cancelled scheduled run:', error));
    }
    flushSave(sessionId);
    refresh();
    publishAll();
    pump();
  }

  // Replaces the current session's messages (an export adds its file message this way).
  function setMessages(
    next: ChatMessageRecord[] | ((current: ChatMessageRecord[]) => ChatMessageRecord[]),
  ): void {
    const current = currentView();
    if (!current) return;
    const [sessionId, v] = current;
    if (storedChatMissing(sessionId)) {
      v.error = { message: UNLOADED_CHAT_TEXT };
      refresh();
      return;
    }
    v.messages = typeof next === 'function' ? next(v.messages.map((m) => structuredClone(m))) : [...next];
    v.error = null;
    scheduleSave(sessionId);
    refresh();
  }

  // Answers whether the message was taken (queued, or given as the answer to an open question).
  async function handleSubmit(options: EnqueueOptions = {}, isSessionLoading = false): Promise<boolean> {
    if (isSessionLoading) return false;
    const typed = input;
    const content = (options.content ?? typed).trim();
    const attachments = normalizeAttachments(options.attachments);
    const snippets = (options.contextSnippets ?? []).filter((s) => (s.text ?? '').trim() !== '');
    if (!content && attachments.length === 0 && snippets.length === 0) return false;
    const current = currentView();
    if (current) {
      const [, v] = current;
      if (v.pendingApproval) return false;
      if (v.pendingAsk) {
        if (!content || v.pendingAsk.kind === 'single_select') return false;
        try {
          await submitAskResponse({ kind: 'free_text', value: content });
        } catch (error) {
          v.error = { message: errorText(error) };
        }
        input = '';
        refresh();
        return true;
      }
    }
    try {
      await enqueueChatMessage({ ...options, content, targetSessionId: current?.[0] });
      // Text typed while the stored chat was loading stays in the field.
      if (input === typed) input = '';
      refresh();
      return true;
    } catch (error) {
      if (current) current[1].error = { message: errorText(error) };
      else log.error('Failed to enqueue message:', error);
      refresh();
      return false;
    }
  }

  async function readTaskLimit(): Promise<void> {
    try {
      const paths = await bridge.invoke<Record<string, unknown>>('get_app_paths');
      const raw = paths?.max_concurrent_tasks;
      let value = NaN;
      if (typeof raw === 'number' && Number.isFinite(raw)) value = Math.floor(raw);
      else if (typeof raw === 'string' && /^\s*\d+\s*$/u.test(raw)) value = parseInt(raw, 10);
      if (value > 0) limit = value;
    } catch (error) {
      log.error('Failed to read max concurrent task limit:', error);
    }
    pump();
  }

  async function start(): Promise<void> {
    const handlers: Record<(typeof CHAT_EVENTS)[number], (payload: never) => unknown> = {
      'chat:progress': onProgress,
      'chat:done': onDone,
      'chat:error': onError,
      'chat:ask': onAsk,
      'chat:approval_required': onApproval,
      'chat:context_usage': onContextUsage,
    };
    await Promise.all(
      CHAT_EVENTS.map(async (event) => {
        const off = await bridge.listen(event, (payload) => void handlers[event](payload as never));
        if (disposed) off();
        else unlisteners.push(off);
      }),
    );
    // Read on its own: nothing waits for the limit, the pump runs again when it arrives.
    void readTaskLimit();
  }

  function dispose(): void {
    disposed = true;
    for (const off of unlisteners) off();
    unlisteners = [];
    if (pollTimer !== null) clock.clearTimeout(pollTimer);
    pollTimer = null;
    for (const timer of refreshTimers.values()) clock.clearTimeout(timer);
    refreshTimers.clear();
  }

  return {
    start,
    dispose,
    enqueueChatMessage,
    handleSubmit,
    setMessages,
    handleInputChange(value: string) {
      input = value;
      refresh();
    },
    submitAskResponse,
    cancelAsk: () => submitAskResponse({ kind: 'cancelled' }),
    submitApprovalResponse,
    stopChat,
    cancelQueuedTask,
    setPendingModelId(id: string | null) {
      pendingModelId = id;
    },
    pendingModelId: () => pendingModelId,
    setPermissionMode(sessionId: string, mode: unknown) {
      permissionModes.set(sessionId, normalizeMode(mode));
      publish();
    },
    permissionMode: (sessionId: string | null): ChatPermissionMode =>
      (sessionId && permissionModes.get(sessionId)) || 'auto_review',
    replaceRequest,
    registerRequest,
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
      return input;
    },
    view: (sessionId: string): ChatSessionView => view(sessionId),
    runEntry: (sessionId: string): SessionRuntimeEntry => {
      syncEntries();
      return entry(sessionId);
    },
    task: (requestId: string): ChatTaskRecord | undefined => tasks.get(requestId),
    queue: (): readonly string[] => queue,
    contextUsage: (sessionId: string) => contextUsage.get(sessionId) ?? null,
    isStopping: (requestId: string) => stopping.has(requestId),
    globalTaskStats(): GlobalTaskStats {
      const all = [...tasks.values()];
      return {
        running: all.filter((t) => RUNNING_STATUSES.has(t.status)).length,
        queued: all.filter((t) => t.status === 'queued').length,
        limit,
      };
    },
    // Internal pieces the recovery and stall checks build on.
    internals: { contexts, tasks, stalled, activity, entries, views, finishRequest, storeList, publishAll },
  };
}

export type ChatRuntime = ReturnType<typeof createChatRuntime>;
