import { hasVisibleText } from '../../text/blank';
import {
  dropAuthoringItemsWithoutMutation,
  dropDraftTextItems,
  markOpenToolItemsStopped,
  mergeOverlappingText,
} from '../progress/progressModel';
import type { AnswerCutOff, ChatMessageRecord, ProgressItem } from '../progress/types';
import { STOPPED_LINE } from '../../errors/coreLines';
import { failedTurnContent } from '../components/failedTurnContent';
import type { RequestQueue } from './requestQueue';
import type { RuntimeContext } from './runtimeContext';
import {
  RUNNING_STATUSES,
  SCHEDULER_STATUS,
  STOP_MARKER,
  isRateLimited,
  shownErrorText,
} from './runtimeRecords';
import { noteTurnEndedHere } from './turnEndsHere';
import type { FinalStatus } from './types';

// How a request ends: finished with its final status (the message, its progress, the
// scheduled run and the queue all learn of it), started once more after a refreshed
// sign-in, or dropped because an edit removed it.

export interface FinishDetails {
  finalContent?: string;
  /** A done answer the model server stopped at its output limit. */
  cutOff?: AnswerCutOff;
  errorMessage?: string;
  preserveAssistantContent?: boolean;
}

export type FinishRequest = (requestId: string, status: FinalStatus, details?: FinishDetails) => void;

export function createRequestEnd(rt: RuntimeContext, requests: Pick<RequestQueue, 'pump' | 'requeue'>) {
  const { deps, contexts, tasks, scheduled, contextUsage, stopping, stalled, retried, activity } = rt;
  const { sessions } = deps;
  const { view, setStatus, updateMessage, storeList, removeFromQueues, clearRequestFromView } = rt;
  const { flushSaveSoon, publishAll } = rt;
  const { pump, requeue } = requests;
  const { bridge, log } = deps;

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

    updateMessage(sessionId, assistantMessageId, (m) => {
      let content = m.content;
      const final = details.finalContent;
      if (final !== undefined) {
        if (status === 'done') content = asked ? mergeOverlappingText(content, final) : final;
        else if (status === 'stopped') {
          // Stored in English like the core's lines; the message list words it in the page's language.
          if (!content.trim()) content = final.trim() && final.trim() !== STOP_MARKER ? final : STOPPED_LINE;
        }
      }
      if (status === 'error' || status === 'interrupted') {
        const message = details.errorMessage || 'Unknown error';
        const keep = details.preserveAssistantContent && hasVisibleText(content);
        // The text that streamed before the failure stays, with the failure after it: an
        // answer cut short reads as cut short, not as complete.
        if (keep) content = failedTurnContent(content, shownErrorText(message));
        else content = isRateLimited(message) ? '' : failedTurnContent(status === 'error' ? content : '', shownErrorText(message));
      }
      const { cutOff: _earlier, ...rest } = m;
      const cutOff = status === 'done' ? details.cutOff : undefined;
      return {
        ...rest,
        content,
        completionStatus: status,
        ...(cutOff ? { cutOff } : {}),
        executionSummary: summary ?? m.executionSummary,
      };
    });
    if (sessions.currentSessionId() === sessionId) noteTurnEndedHere(assistantMessageId);
    if (status === 'error') {
      const message = details.errorMessage || 'Unknown error';
      v.error = { message, rateLimited: isRateLimited(message) || undefined };
    } else {
      v.error = null;
    }
    // A turn that failed after streaming keeps that text in its content: the draft items would show it twice.
    if ((status === 'done' || status === 'error') && list.length) {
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
      const request: { task_id: string; run_id: string; status: string; error?: string } = {
        task_id: run.task_id,
        run_id: run.run_id,
        status: SCHEDULER_STATUS[status],
      };
      if (details.errorMessage) request.error = details.errorMessage;
      if (rt.commands.has('scheduler_finish_run')) {
        rt.schedulerReports
          .finishRun(request)
          .catch((error) => log.error('Failed to finish scheduled run:', error));
      }
    }
    // A turn another page runs is stored by that page (which may yet send it again, as after a
    // refreshed sign-in); this page shows what that page stores next.
    if (!ctx.followed) flushSaveSoon(sessionId);
    publishAll();
    pump();
  }

  async function retryAfterCredentialRefresh(requestId: string, error: string): Promise<boolean> {
    const eligible = () => {
      const task = tasks.get(requestId);
      return (
        !contexts.get(requestId)?.followed &&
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
        cutOff: _cutOff,
        toolInvocations: _tools,
        artifacts: _artifacts,
        ...rest
      } = m;
      return { ...rest, content: '' };
    });
    v.error = null;
    requeue(requestId, sessionId);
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
      rt.queue = rt.queue.filter((id) => id !== requestId);
    }
    for (const set of [stopping, stalled, retried]) set.delete(requestId);
    activity.delete(requestId);
    tasks.delete(requestId);
    contexts.delete(requestId);
    scheduled.delete(requestId);
  }

  return { finishRequest, retryAfterCredentialRefresh, replaceRequest };
}

export type RequestEnd = ReturnType<typeof createRequestEnd>;
