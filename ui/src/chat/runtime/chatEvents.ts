import type {
  ApprovalEventPayload,
  AskEventPayload,
  ContextUsageEvent,
  DoneEvent,
  ErrorEvent,
  ProgressEvent,
} from '../../generated/records';
import { receivedProgressItem, resolveTextRole, withProgressItem } from '../progress/progressModel';
import { answerCutOff } from '../progress/types';
import { buildContextUsageSnapshot, mergeContextUsage } from './contextUsage';
import type { RequestEnd } from './finishRequest';
import { errorText } from './ports';
import type { RuntimeContext } from './runtimeContext';
import { APPROVAL_CLEARING_TYPES, STOP_MARKER } from './runtimeRecords';

// The handlers of the core's chat events: progress, the end of a request (done or error),
// a question or an approval for the user, and the context usage.

export function createChatEvents(
  rt: RuntimeContext,
  end: Pick<RequestEnd, 'finishRequest' | 'retryAfterCredentialRefresh'>,
) {
  const { deps, contexts, tasks, contextUsage, stopping, stalled } = rt;
  const { view, entry, refresh, refreshSoon, scheduleSave, recordActivity, clearStall, setStatus } = rt;
  const { updateMessage, storeList, publishAll } = rt;
  const { finishRequest, retryAfterCredentialRefresh } = end;
  const { clock } = deps;

  function onProgress(payload: ProgressEvent): void {
    const requestId = payload.request_id;
    const ctx = contexts.get(requestId);
    if (!ctx) return deps.onUnknownRequest?.(requestId);
    if (stopping.has(requestId)) return;
    recordActivity(requestId);
    clearStall(requestId);
    const raw = payload.progress;
    const item = receivedProgressItem(raw, clock.now());
    const v = view(ctx.sessionId);
    const type = (item.type ?? '').trim().toLowerCase();
    if (v.pendingApproval?.request_id === requestId && APPROVAL_CLEARING_TYPES.has(type)) {
      v.pendingApproval = null;
      const e = entry(ctx.sessionId);
      if (e.pendingApprovalRequestId === requestId) e.pendingApprovalRequestId = null;
    }
    v.activeRequestId = requestId;
    v.activeProgress = item;
    const next = withProgressItem(v.activeProgressHistory, item);
    if (next !== v.activeProgressHistory) {
      v.activeProgressHistory = next;
      storeList(ctx.sessionId, ctx.assistantMessageId, next);
    }
    if (item.type === 'text' && item.text && resolveTextRole(item, v.activeProgressHistory) === 'draft') {
      updateMessage(ctx.sessionId, ctx.assistantMessageId, (m) => ({ ...m, content: m.content + item.text }));
    }
    if (!ctx.followed) scheduleSave(ctx.sessionId);
    refreshSoon(ctx.sessionId);
    if (item.toolName && item.result !== undefined) deps.onToolResult?.(ctx.sessionId);
  }

  function onDone(payload: DoneEvent): void {
    if (!contexts.has(payload.request_id)) deps.onUnknownRequestEnded?.(payload.request_id, () => onDone(payload));
    const stopped = (payload.content ?? '').trim() === STOP_MARKER;
    finishRequest(payload.request_id, stopped ? 'stopped' : 'done', {
      finalContent: payload.content,
      cutOff: answerCutOff(payload.cut_off),
    });
  }

  async function onError(payload: ErrorEvent): Promise<void> {
    if (!contexts.has(payload.request_id)) {
      deps.onUnknownRequestEnded?.(payload.request_id, () => void onError(payload));
      finishRequest(payload.request_id, 'error', { errorMessage: payload.error });
      return;
    }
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
    if (!ctx) return deps.onUnknownRequest?.(requestId);
    if (stopping.has(requestId) || !task) return;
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
  }

  function onApproval(payload: ApprovalEventPayload): void {
    const requestId = payload.request_id;
    const ctx = contexts.get(requestId);
    const task = tasks.get(requestId);
    if (!ctx) return deps.onUnknownRequest?.(requestId);
    if (stopping.has(requestId) || !task) return;
    recordActivity(requestId);
    stalled.delete(requestId);
    view(ctx.sessionId).pendingApproval = payload;
    entry(ctx.sessionId).pendingApprovalRequestId = requestId;
    setStatus(task, 'waiting_input');
    publishAll();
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
    // Earlier messages left out or shortened are said beside the answer, once
    // for each count a request's steps report.
    const v = view(ctx.sessionId);
    const cut = snapshot.leftOutMessages;
    const said =
      v.activeRequestId === ctx.requestId &&
      v.activeProgressHistory.some((item) => item.type === 'context_compaction' && item.leftOutMessages === cut);
    if (cut ? !said : succeeded && shrank) {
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
          leftOutMessages: cut,
        },
      ];
      storeList(ctx.sessionId, ctx.assistantMessageId, v.activeProgressHistory);
    }
    scheduleSave(ctx.sessionId);
    refresh();
  }

  return { onProgress, onDone, onError, onAsk, onApproval, onContextUsage };
}
