import { logCallFailure } from '../../bridge/connection';
import { CANCELLED_BEFORE_START_LINE } from '../../errors/coreLines';
import type { ChatMessageRecord } from '../progress/types';
import type { FinishRequest } from './finishRequest';
import { PageTextError } from '../../i18n/pageText';
import { chatErrorOf, errorText } from './ports';
import type { RequestQueue } from './requestQueue';
import type { RuntimeContext } from './runtimeContext';
import {
  STOP_MARKER,
  normalizeAttachments,
  readRunningSnapshots,
} from './runtimeRecords';
import type { AskResult, ChatSessionView, EnqueueOptions } from './types';

// What the user does in the current session: answers a question or an approval, stops the
// running request, cancels a queued one, sends a message, replaces the messages.
export function createUserActions(
  rt: RuntimeContext,
  requests: Pick<RequestQueue, 'pump' | 'enqueueChatMessage'>,
  finishRequest: FinishRequest,
) {
  const { deps, contexts, tasks, scheduled, stopping, retried, activity } = rt;
  const { view, entry, refresh, scheduleSave, flushSave, recordActivity, setStatus, updateMessage } = rt;
  const { removeFromQueues, publishAll, storedChatMissing } = rt;
  const { pump, enqueueChatMessage } = requests;
  const { bridge, sessions, log } = deps;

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
      v.error = chatErrorOf(error);
      publishAll();
      return;
    }
    if (v.pendingAsk?.tool_call_id === ask.tool_call_id) v.pendingAsk = null;
    const e = entry(sessionId);
    if (!v.pendingAsk) e.pendingAskRequestId = null;
    recordActivity(requestId);
    const task = tasks.get(requestId);
    if (task) setStatus(task, 'running');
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
        publishAll();
        return;
      }
      v.error = chatErrorOf(error);
      refresh();
      throw error;
    }
    settle();
    recordActivity(requestId);
    const task = tasks.get(requestId);
    if (task) setStatus(task, 'running');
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
      v.error = chatErrorOf(error);
      publishAll();
      return;
    }
    await endIfCoreDoesNotRunIt(requestId);
  }

  // The core accepts a stop of a request it does not run (it restarted, or the
  // request ended unheard) and then sends no "chat:done": such a request ends here.
  async function endIfCoreDoesNotRunIt(requestId: string): Promise<void> {
    try {
      const running = await readRunningSnapshots(bridge);
      if (running.some((snapshot) => snapshot.request_id === requestId)) return;
    } catch (error) {
      // One the connection cut is settled once the page is back (settleLostRequests).
      logCallFailure(log, 'Failed to check a stopped request:', error);
      return;
    }
    if (stopping.has(requestId) && !rt.starting.has(requestId)) finishRequest(requestId, 'stopped', { finalContent: STOP_MARKER });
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
    updateMessage(sessionId, task.assistantMessageId, (m) => ({ ...m, content: CANCELLED_BEFORE_START_LINE }));
    tasks.delete(requestId);
    if (ctx) contexts.delete(requestId);
    const run = scheduled.get(requestId);
    if (run) {
      scheduled.delete(requestId);
      if (rt.commands.has('scheduler_finish_run')) {
        rt.schedulerReports
          .finishRun({
            task_id: run.task_id,
            run_id: run.run_id,
            status: 'cancelled_before_start',
            error: 'Cancelled before start',
          })
          .catch((error) => log.error('Failed to finish cancelled scheduled run:', error));
      }
    }
    flushSave(sessionId);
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
      v.error = chatErrorOf(new PageTextError('chat.notLoaded'));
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
    const typed = rt.input;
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
          v.error = chatErrorOf(error);
        }
        rt.input = '';
        refresh();
        return true;
      }
    }
    try {
      await enqueueChatMessage({ ...options, content, targetSessionId: current?.[0] });
      // Text typed while the stored chat was loading stays in the field.
      if (rt.input === typed) rt.input = '';
      refresh();
      return true;
    } catch (error) {
      if (current) current[1].error = chatErrorOf(error);
      else log.error('Failed to enqueue message:', error);
      refresh();
      return false;
    }
  }

  return { submitAskResponse, submitApprovalResponse, stopChat, cancelQueuedTask, setMessages, handleSubmit };
}
