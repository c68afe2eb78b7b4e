import { logCallFailure } from '../../bridge/connection';
import { ANSWER_STREAM_ENDED_LINE, CORE_STOPPED_LINE } from '../../errors/coreLines';
import type { RunningRequestSnapshot } from '../../generated/records';
import {
  failUnfinishedSkillItems,
  hasUnfinishedSkillItem,
  INTERRUPTED_REASON,
  isMidAnswer,
  receivedProgressItem,
  stallUnfinishedSkillItems,
  withProgressItem,
  STALLED_REASON,
} from '../progress/progressModel';
import type { ProgressItem } from '../progress/types';
import type { ChatRuntime } from './chatRuntime';
import type { RuntimeDeps } from './ports';
import { RUNNING_STATUSES, STOP_MARKER, readRunningSnapshots } from './runtimeRecords';

export const STALL_CHECK_MS = 5000;
export const STALL_AFTER_MS = 30_000;
export const STALL_RECONCILE_MS = 10_000;

export interface RecoveryDeps {
  runtime: ChatRuntime;
  bridge: RuntimeDeps['bridge'];
  clock: RuntimeDeps['clock'];
  log: RuntimeDeps['log'];
  // Loads a stored session into its view; the runtime's store hands it in.
  hydrate(sessionId: string): Promise<void>;
  save(sessionId: string): void;
}

// Re-attaches the requests the core still runs after a reload, ends those it no
// longer runs once the bridge is back, marks silent skill authoring and answers
// silent mid-text as stalled, and closes skill steps that no live request will finish.
export function createRequestRecovery(deps: RecoveryDeps) {
  const { runtime, bridge, clock, log } = deps;
  const { contexts, tasks, stalled, activity, entries, views, finishRequest, storeList, publishAll } =
    runtime.internals;
  let recovered = false;
  let reconciling = false;

  function progressOf(requestId: string): ProgressItem[] {
    const ctx = contexts.get(requestId)!;
    const v = runtime.view(ctx.sessionId);
    if (v.activeRequestId === requestId && v.activeProgressHistory.length) return v.activeProgressHistory;
    return v.progressByMessageId[ctx.assistantMessageId] ?? [];
  }

  function storeProgress(requestId: string, list: ProgressItem[]): void {
    const ctx = contexts.get(requestId)!;
    const v = runtime.view(ctx.sessionId);
    storeList(ctx.sessionId, ctx.assistantMessageId, list);
    if (v.activeRequestId === requestId) {
      v.activeProgressHistory = list;
      v.activeProgress = list[list.length - 1] ?? null;
    }
  }

  function hasPendingInput(requestId: string): boolean {
    const ctx = contexts.get(requestId)!;
    const v = runtime.view(ctx.sessionId);
    const e = runtime.runEntry(ctx.sessionId);
    return (
      v.pendingAsk?.request_id === requestId ||
      v.pendingApproval?.request_id === requestId ||
      e.pendingAskRequestId === requestId ||
      e.pendingApprovalRequestId === requestId
    );
  }

  const runningSnapshots = () => readRunningSnapshots(bridge);

  function sweepSession(sessionId: string): boolean {
    if (!recovered) return false;
    const v = views.get(sessionId);
    if (!v) return false;
    const live = new Set([...contexts.values()].map((c) => c.assistantMessageId));
    let changed = false;
    for (const [messageId, list] of Object.entries(v.progressByMessageId)) {
      if (live.has(messageId)) continue;
      const closed = failUnfinishedSkillItems(list, { ...INTERRUPTED_REASON, timestamp: clock.now() });
      if (closed !== list) {
        storeList(sessionId, messageId, closed);
        changed = true;
      }
    }
    const e = entries.get(sessionId);
    const idle = !e?.runningRequestId && !e?.pendingAskRequestId && !e?.pendingApprovalRequestId;
    if (idle && !v.pendingAsk && !v.pendingApproval && hasUnfinishedSkillItem(v.activeProgressHistory)) {
      const closed = failUnfinishedSkillItems(v.activeProgressHistory, { ...INTERRUPTED_REASON, timestamp: clock.now() });
      v.activeProgressHistory = closed;
      v.activeProgress = closed[closed.length - 1] ?? null;
      const owner = v.activeRequestId ? contexts.get(v.activeRequestId)?.assistantMessageId : undefined;
      const target = owner ?? [...v.messages].reverse().find((m) => m.role === 'assistant')?.id;
      if (target) storeList(sessionId, target, closed);
      v.activeRequestId = null;
      changed = true;
    }
    return changed;
  }

  function sweepOrphanedSkillProgress(sessionId?: string): boolean {
    const ids = sessionId ? [sessionId] : [...views.keys()];
    let changed = false;
    for (const id of ids) changed = sweepSession(id) || changed;
    if (changed) publishAll();
    return changed;
  }

  function saveAll(): void {
    for (const id of views.keys()) deps.save(id);
  }

  async function recoverRunningRequests(): Promise<void> {
    try {
      const snapshots = await runningSnapshots();
      const sessionIds = [...new Set(snapshots.map((s) => s.session_id).filter(Boolean))];
      const hydrated = new Set<string>();
      await Promise.all(
        sessionIds.map(async (id) => {
          try {
            await deps.hydrate(id);
            hydrated.add(id);
          } catch (error) {
            logCallFailure(log, `Failed to hydrate session ${id} during request recovery:`, error);
          }
        }),
      );
      let any = false;
      for (const snap of snapshots) {
        if (!snap.request_id || !snap.session_id || !hydrated.has(snap.session_id)) continue;
        // Attached at once after the answer: the events sent after it come after it.
        any = attach(snap, await progressSoFar(snap.request_id)) || any;
      }
      if (any) publishAll();
      recovered = true;
      if (sweepOrphanedSkillProgress()) saveAll();
    } catch (error) {
      recovered = true;
      logCallFailure(log, 'Failed to recover running requests:', error);
    }
  }

  // What the core says the request has sent so far; null when it cannot say.
  async function progressSoFar(requestId: string): Promise<ProgressItem[] | null> {
    try {
      const answer = await bridge.invoke<unknown>('get_running_request_progress', { requestId });
      if (!Array.isArray(answer)) return null;
      const now = clock.now();
      return (answer as ProgressItem[]).reduce<ProgressItem[]>((list, raw) => withProgressItem(list, receivedProgressItem(raw, now)), []);
    } catch (error) {
      logCallFailure(log, `Failed to read the progress of request ${requestId}:`, error);
      return null;
    }
  }

  function attach(snap: RunningRequestSnapshot, progress: ProgressItem[] | null, followed = false): boolean {
    const requestId = snap.request_id;
    const sessionId = snap.session_id;
    const v = runtime.view(sessionId);
    let at = -1;
    for (let i = v.messages.length - 1; i >= 0; i -= 1) {
      if (v.messages[i].role === 'assistant' && v.messages[i].requestId === requestId) {
        at = i;
        break;
      }
    }
    if (at < 0) return false;
    const assistant = v.messages[at];
    const user = v.messages
      .slice(0, at)
      .reverse()
      .find((m) => m.role === 'user');
    const stored = v.progressByMessageId[assistant.id] ?? [];
    const waiting = Boolean(snap.pending_ask || snap.pending_approval);
    const previous = tasks.get(requestId);
    const now = clock.now();
    const startedAt = snap.started_at ?? previous?.startedAt ?? now;
    contexts.set(requestId, {
      requestId,
      sessionId,
      assistantMessageId: assistant.id,
      userMessageId: user?.id ?? '',
      baseMessages: v.messages.slice(0, at),
      askSeen:
        Boolean(snap.pending_ask) ||
        v.pendingAsk?.request_id === requestId ||
        stored.some((item) => item.toolName === 'ask'),
      permissionMode: 'auto_review',
      selectedModelId: v.selectedModelId,
      ...(followed ? { followed } : {}),
    });
    tasks.set(requestId, {
      requestId,
      sessionId,
      assistantMessageId: assistant.id,
      status: waiting ? 'waiting_input' : 'running',
      createdAt: previous?.createdAt ?? startedAt,
      startedAt,
      waitingDurationMs: previous?.waitingDurationMs ?? 0,
      waitingStartedAt: waiting ? previous?.waitingStartedAt ?? now : undefined,
    });
    const e = runtime.runEntry(sessionId);
    e.runningRequestId = requestId;
    e.queuedRequestIds = e.queuedRequestIds.filter((id) => id !== requestId);
    e.pendingAskRequestId = snap.pending_ask ? requestId : null;
    e.pendingApprovalRequestId = snap.pending_approval ? requestId : null;
    v.activeRequestId = requestId;
    // The steps and text sent so far stay (as the core kept them, else as the view
    // stored them); what arrives now continues them.
    const history = progress && progress.length > 0 ? progress : stored;
    if (history !== stored) storeList(sessionId, assistant.id, history);
    v.activeProgressHistory = history;
    v.activeProgress = history[history.length - 1] ?? null;
    v.pendingAsk = snap.pending_ask ?? null;
    v.pendingApproval = snap.pending_approval ?? null;
    v.error = null;
    activity.set(requestId, now);
    // The request may have ended while the page asked about it: its end, heard before the
    // page held its context, is handed on now, after the callers have published the attach.
    const end = endsHeardEarly.get(requestId);
    if (end) {
      endsHeardEarly.delete(requestId);
      queueMicrotask(end);
    }
    return true;
  }

  // The ends of requests heard while the page held no context for them, newest last; a few are
  // kept, as a request is looked up soon after its first event.
  const endsHeardEarly = new Map<string, () => void>();
  const ENDS_KEPT = 32;

  function heardUnknownRequestEnd(requestId: string, replay: () => void): void {
    endsHeardEarly.delete(requestId);
    endsHeardEarly.set(requestId, replay);
    for (const oldest of endsHeardEarly.keys()) {
      if (endsHeardEarly.size <= ENDS_KEPT) break;
      endsHeardEarly.delete(oldest);
    }
  }

  // Another page's requests this page shows: a session is looked at once at a time (once more when
  // asked meanwhile), and a request id whose message no view holds is not looked for again until a
  // stored chat is shown.
  const following = new Set<string>();
  const followAgain = new Set<string>();
  const notShown = new Set<string>();

  const foreignMessage = (sessionId: string, requestId?: string) =>
    views.get(sessionId)?.messages.some(
      (m) => m.role === 'assistant' && m.requestId && !m.completionStatus && !contexts.has(m.requestId) &&
        (requestId === undefined || m.requestId === requestId),
    ) ?? false;

  /**
   * Follows the requests another page runs in a session whose stored chat this page shows (its
   * assistant message is here, unfinished): attached with the progress the core kept, as after a
   * reload, so that their events stream here too.
   */
  async function followOtherPages(sessionId: string): Promise<void> {
    if (!foreignMessage(sessionId)) return;
    if (following.has(sessionId)) {
      followAgain.add(sessionId);
      return;
    }
    following.add(sessionId);
    try {
      const snapshots = (await runningSnapshots()).filter((snap) => snap.session_id === sessionId && !contexts.has(snap.request_id));
      let any = false;
      for (const snap of snapshots) {
        const progress = await progressSoFar(snap.request_id);
        if (!contexts.has(snap.request_id) && foreignMessage(sessionId, snap.request_id)) any = attach(snap, progress, true) || any;
      }
      if (any) publishAll();
    } catch (error) {
      logCallFailure(log, `Failed to follow the requests of session ${sessionId}:`, error);
    } finally {
      following.delete(sessionId);
      if (followAgain.delete(sessionId)) void followOtherPages(sessionId);
    }
  }

  /** A stored chat was copied into a view: its other pages' requests are followed, and unknown ones looked for again. */
  function storedChatShown(sessionId: string): void {
    notShown.clear();
    void followOtherPages(sessionId);
  }

  /** An event of a request this page holds no context for: followed when a shown chat holds its message. */
  function heardUnknownRequest(requestId: string): void {
    if (notShown.has(requestId)) return;
    for (const id of views.keys()) {
      if (foreignMessage(id, requestId)) {
        void followOtherPages(id);
        return;
      }
    }
    notShown.add(requestId);
  }

  function detectStalledRequests(): void {
    const now = clock.now();
    let any = false;
    for (const [requestId, ctx] of contexts) {
      const task = tasks.get(requestId);
      if (!task || task.status !== 'running' || runtime.isStopping(requestId) || hasPendingInput(requestId)) continue;
      const last = activity.get(requestId);
      if (last === undefined || now - last < STALL_AFTER_MS || stalled.has(requestId)) continue;
      const list = progressOf(requestId);
      if (hasUnfinishedSkillItem(list)) {
        storeProgress(requestId, stallUnfinishedSkillItems(list, { ...STALLED_REASON, timestamp: now }));
      } else if (!isMidAnswer(list)) continue;
      stalled.add(requestId);
      task.status = 'stalled';
      if (!ctx.followed) deps.save(ctx.sessionId);
      any = true;
    }
    if (any) publishAll();
  }

  async function reconcileStalledRequests(): Promise<void> {
    if (reconciling) return;
    const viewsHoldUnfinished = [...views.values()].some(
      (v) =>
        hasUnfinishedSkillItem(v.activeProgressHistory) ||
        Object.values(v.progressByMessageId).some((list) => hasUnfinishedSkillItem(list)),
    );
    if (stalled.size === 0 && !viewsHoldUnfinished) return;
    reconciling = true;
    try {
      const live = new Set((await runningSnapshots()).map((s) => s.request_id));
      for (const requestId of [...stalled]) {
        if (live.has(requestId)) continue;
        if (!contexts.has(requestId)) {
          stalled.delete(requestId);
          continue;
        }
        if (hasPendingInput(requestId)) continue;
        const list = progressOf(requestId);
        if (hasUnfinishedSkillItem(list)) {
          storeProgress(requestId, failUnfinishedSkillItems(list, { ...INTERRUPTED_REASON, timestamp: clock.now() }));
          finishRequest(requestId, 'interrupted', {
            errorMessage: INTERRUPTED_REASON.message,
            preserveAssistantContent: true,
          });
        } else if (isMidAnswer(list)) {
          finishRequest(requestId, 'interrupted', {
            errorMessage: ANSWER_STREAM_ENDED_LINE,
            preserveAssistantContent: true,
          });
        } else stalled.delete(requestId);
      }
      if (sweepOrphanedSkillProgress()) saveAll();
    } catch (error) {
      logCallFailure(log, 'Failed to reconcile stalled requests:', error);
    } finally {
      reconciling = false;
    }
  }

  // After the bridge comes back: a request the page runs that the core does not
  // (it restarted, or the request ended while the page could not hear) ends here,
  // "stopped" when the user had asked for that, else "interrupted" with its text
  // kept. Only requests whose start the core had answered before the question are
  // judged; one whose start is still on its way may not be listed yet.
  async function settleLostRequests(): Promise<void> {
    const isLive = (id: string) => RUNNING_STATUSES.has(tasks.get(id)?.status ?? 'queued') && !runtime.internals.starting.has(id);
    const judged = [...contexts.keys()].filter(isLive);
    if (judged.length === 0) return;
    let live: Set<string>;
    try {
      live = new Set((await runningSnapshots()).map((s) => s.request_id));
    } catch (error) {
      logCallFailure(log, 'Failed to check the running requests after a reconnect:', error);
      return;
    }
    for (const requestId of judged) {
      if (live.has(requestId) || !contexts.has(requestId) || !isLive(requestId)) continue;
      if (runtime.isStopping(requestId)) {
        finishRequest(requestId, 'stopped', { finalContent: STOP_MARKER });
        continue;
      }
      const list = progressOf(requestId);
      if (hasUnfinishedSkillItem(list))
        storeProgress(requestId, failUnfinishedSkillItems(list, { ...INTERRUPTED_REASON, timestamp: clock.now() }));
      finishRequest(requestId, 'interrupted', { errorMessage: CORE_STOPPED_LINE, preserveAssistantContent: true });
    }
    if (sweepOrphanedSkillProgress()) saveAll();
  }

  // Starts the periodic checks; answers a function that stops them.
  function startTimers(): () => void {
    let stopped = false;
    const loop = (ms: number, work: () => unknown) => {
      const tick = () => {
        if (stopped) return;
        void work();
        clock.setTimeout(tick, ms);
      };
      clock.setTimeout(tick, ms);
    };
    void reconcileStalledRequests();
    loop(STALL_CHECK_MS, detectStalledRequests);
    // A core the page has lost, or that refuses its token, is not asked: the requests it ran are
    // settled once the page is back (settleLostRequests).
    const connected = () => (bridge.connectionState?.() ?? 'connected') === 'connected';
    loop(STALL_RECONCILE_MS, () => connected() && reconcileStalledRequests());
    return () => {
      stopped = true;
    };
  }

  return {
    recoverRunningRequests,
    storedChatShown,
    heardUnknownRequest,
    heardUnknownRequestEnd,
    detectStalledRequests,
    reconcileStalledRequests,
    settleLostRequests,
    sweepOrphanedSkillProgress,
    startTimers,
  };
}
