import type { Unread } from '../../bridge/bridge';
import { logCallFailure, readThroughLoss } from '../../bridge/connection';
import type { AppPaths } from '../../generated/records';
import type { ChatMessageRecord } from '../progress/types';
import { buildChatRequest, newTaskRecord } from './chatRequest';
import type { FinishRequest } from './finishRequest';
import { PageTextError } from '../../i18n/pageText';
import { errorText } from './ports';
import type { RuntimeContext } from './runtimeContext';
import {
  PUT_BACK_PUMP_MS,
  QUEUE_POLL_MS,
  normalizeAttachments,
  normalizeMode,
} from './runtimeRecords';
import type { ChatRequestContext, EnqueueOptions } from './types';

// The request queue: new messages become requests, the pump starts queued requests up to
// the task limit (one per session at a time), and a request the core turns away as busy
// goes back into the queue.
export function createRequestQueue(rt: RuntimeContext, finishRequest: FinishRequest) {
  const { deps, contexts, tasks, scheduled, permissionModes } = rt;
  const { view, entry, refresh, scheduleSave, recordActivity, runningCount, setStatus, putBack, publishAll } = rt;
  const { storedChatMissing } = rt;
  const { bridge, clock, sessions, log } = deps;
  let pumping = false;
  let pollTimer: unknown = null;

  function pumpLater(ms: number): void {
    clock.setTimeout(() => pump(), ms);
  }

  // Puts a request that had left the queue back at its end, to be tried again shortly.
  function requeue(requestId: string, sessionId: string): void {
    putBack(requestId, sessionId);
    const task = tasks.get(requestId);
    if (task) task.status = 'queued';
    scheduleSave(sessionId);
    publishAll();
    pumpLater(PUT_BACK_PUMP_MS);
  }

  function ensurePoll(): void {
    if (pollTimer !== null || rt.queue.length === 0 || rt.disposed) return;
    pollTimer = clock.setTimeout(() => {
      pollTimer = null;
      pump();
    }, QUEUE_POLL_MS);
  }

  function pump(): void {
    if (pumping || rt.disposed) return;
    pumping = true;
    try {
      while (runningCount() < rt.limit) {
        const next = rt.queue.find((id) => {
          const task = tasks.get(id);
          return task?.status === 'queued' && !entry(task.sessionId).runningRequestId;
        });
        if (!next) break;
        rt.queue = rt.queue.filter((id) => id !== next);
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
    const request = buildChatRequest(
      ctx,
      view(ctx.sessionId).messages,
      scheduled.get(ctx.requestId),
      deps.contentForModel,
    );
    if (!contexts.has(requestId)) return;
    rt.starting.add(requestId);
    try {
      await deps.withAuthRetry(() => bridge.invoke('start_chat', { request }));
      rt.starting.delete(requestId);
      // Stored at once, now that the core runs it: another page showing the chat learns of the turn and follows it.
      if (contexts.has(requestId)) rt.flushSaveSoon(ctx.sessionId);
      const run = scheduled.get(requestId);
      if (contexts.has(requestId) && run && rt.commands.has('scheduler_mark_run_started')) {
        rt.schedulerReports
          .markRunStarted({ task_id: run.task_id, run_id: run.run_id, request_id: requestId })
          .catch((error) => log.error('Failed to mark scheduled run started:', error));
      }
    } catch (error) {
      rt.starting.delete(requestId);
      if (!contexts.has(requestId)) return;
      const text = errorText(error);
      if (text.includes('E_SESSION_BUSY') || text.includes('E_GLOBAL_LIMIT')) {
        rt.clearRequestFromView(requestId, ctx.sessionId);
        requeue(requestId, ctx.sessionId);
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
    tasks.set(ctx.requestId, newTaskRecord(ctx, clock.now()));
    entry(ctx.sessionId).queuedRequestIds.push(ctx.requestId);
    rt.queue.push(ctx.requestId);
    publishAll();
    pump();
  }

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
    if (sessionId && options.autoSwitchSession && sessionId !== sessions.currentSessionId() && sessions.switchTo) {
      await sessions.switchTo(sessionId);
    }
    if (!sessionId) {
      sessionId = sessions.createSession();
      sessions.setCurrentSessionId(sessionId);
      view(sessionId).storedChatLoaded = true;
    } else {
      const loading = sessions.loadStoredChat?.(sessionId);
      if (loading) await loading;
    }
    if (storedChatMissing(sessionId)) throw new PageTextError('chat.notLoaded');
    const v = view(sessionId);
    entry(sessionId);
    const first = !v.messages.some((m) => m.role === 'user');
    const permissionMode = normalizeMode(options.permissionMode ?? permissionModes.get(sessionId));
    const model = v.selectedModelId ?? (first ? rt.pendingModelId : null);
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

  async function readTaskLimit(): Promise<void> {
    try {
      // The core's commands come with it: one the connection cut is read again once the page is back.
      const paths = await readThroughLoss(bridge.onReconnect, () => bridge.invoke<Unread<AppPaths> | null>('get_app_paths'));
      rt.commands.learn(paths);
      const raw = paths?.max_concurrent_tasks;
      let value = NaN;
      if (typeof raw === 'number' && Number.isFinite(raw)) value = Math.floor(raw);
      else if (typeof raw === 'string' && /^\s*\d+\s*$/u.test(raw)) value = parseInt(raw, 10);
      if (value > 0) rt.limit = value;
    } catch (error) {
      logCallFailure(log, 'Failed to read max concurrent task limit:', error);
    }
    pump();
  }

  function stopPolling(): void {
    if (pollTimer !== null) clock.clearTimeout(pollTimer);
    pollTimer = null;
  }

  return { pump, pumpLater, requeue, registerRequest, enqueueChatMessage, readTaskLimit, stopPolling };
}

export type RequestQueue = ReturnType<typeof createRequestQueue>;
