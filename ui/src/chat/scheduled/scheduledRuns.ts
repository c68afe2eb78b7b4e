// Scheduled runs handed over by the core: each trigger is acknowledged and
// its prompt queued as an ordinary chat request in the task's own
// conversation "scheduled::<task id>", titled "Scheduler - <task name>".
// A run id is handled once per page, whether it came as an event, in the
// pending list at start, or both.
import { logCallFailure, type CallLog } from '../../bridge/connection';
import { checkedScheduledRunContext, type SchedulerApi, type SchedulerTriggerPayload } from '../../drawers/automation/schedulerApi';
import type { EnqueueOptions } from '../runtime/types';

export const SCHEDULED_SESSION_PREFIX = 'scheduled::';
export const SCHEDULER_TITLE_PREFIX = 'Scheduler - ';
export const SCHEDULER_TRIGGER_EVENT = 'scheduler:trigger';
export const EMPTY_PROMPT_ERROR = 'Scheduled task prompt is empty';
export const NOT_ENQUEUED_ERROR = 'Failed to enqueue scheduled conversation';

export const scheduledSessionId = (taskId: string) => `${SCHEDULED_SESSION_PREFIX}${taskId}`;

/** "Scheduler - " and the task name, else the task id, else "Task"; a name that already has the prefix is kept. */
export function scheduledSessionTitle(taskName: string, taskId: string): string {
  const name = taskName.trim() || taskId.trim() || 'Task';
  return name.startsWith(SCHEDULER_TITLE_PREFIX) ? name : `${SCHEDULER_TITLE_PREFIX}${name}`;
}

export interface ScheduledSessionStore {
  cachedRecord(id: string): { title: string } | null;
  cachedSummary(id: string): { title: string } | null;
  ensureSession(id: string, title: string): Promise<unknown>;
  renameSession(id: string, title: string): Promise<void>;
}

export interface ScheduledRunsDeps {
  api: Pick<SchedulerApi, 'ackTrigger' | 'finishRun' | 'listPendingTriggers'>;
  store: ScheduledSessionStore;
  enqueue(options: EnqueueOptions): Promise<string | null>;
  /** Settles once the store has read the conversation list, so a known conversation is never taken for a new one. */
  ready(): Promise<void>;
  log: CallLog;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createScheduledRuns(deps: ScheduledRunsDeps) {
  const { api, store, log } = deps;
  const handled = new Set<string>();

  async function giveTitle(sessionId: string, title: string): Promise<void> {
    const known = store.cachedRecord(sessionId) ?? store.cachedSummary(sessionId);
    if (!known) {
      await store.ensureSession(sessionId, title);
      return;
    }
    if (known.title.startsWith(SCHEDULER_TITLE_PREFIX)) return;
    try {
      await store.renameSession(sessionId, title);
    } catch (error) {
      log.error('Failed to apply scheduler session title prefix:', error);
    }
  }

  async function handleSchedulerTrigger(payload: Partial<SchedulerTriggerPayload> | null | undefined): Promise<void> {
    const runId = text(payload?.run_id);
    const taskId = text(payload?.task_id);
    if (!runId || !taskId || handled.has(runId)) return;
    handled.add(runId);
    api.ackTrigger(runId).catch((error) => log.error('Failed to ack scheduler trigger:', error));

    const prompt = text(payload?.prompt);
    if (!prompt) {
      await api
        .finishRun({ task_id: taskId, run_id: runId, status: 'failed', error: EMPTY_PROMPT_ERROR })
        .catch((error) => log.error('Failed to finish empty scheduled run:', error));
      return;
    }
    const context = checkedScheduledRunContext({ task_id: taskId, run_id: runId });
    const sessionId = scheduledSessionId(taskId);
    const title = scheduledSessionTitle(text(payload?.task_name), taskId);
    await deps.ready();
    await giveTitle(sessionId, title);

    let requestId: string | null;
    try {
      requestId = await deps.enqueue({
        content: prompt,
        targetSessionId: sessionId,
        scheduledRunContext: context,
        sessionTitle: title,
        autoSwitchSession: true,
      });
    } catch (error) {
      await api
        .finishRun({ task_id: taskId, run_id: runId, status: 'failed', error: messageOf(error) })
        .catch((failure) => log.error('Failed to finish scheduled run after enqueue error:', failure));
      return;
    }
    if (!requestId) {
      await api
        .finishRun({ task_id: taskId, run_id: runId, status: 'failed', error: NOT_ENQUEUED_ERROR })
        .catch((error) => log.error('Failed to finish unenqueued scheduled run:', error));
    }
  }

  /** The triggers the core queued while no page took them, handled in list order. */
  async function runPendingTriggers(): Promise<void> {
    let pending: SchedulerTriggerPayload[] = [];
    try {
      pending = await api.listPendingTriggers();
    } catch (error) {
      logCallFailure(log, 'Failed to load pending scheduler triggers:', error);
      return;
    }
    for (const payload of pending) await handleSchedulerTrigger(payload);
  }

  return { handleSchedulerTrigger, runPendingTriggers };
}

export type ScheduledRuns = ReturnType<typeof createScheduledRuns>;
