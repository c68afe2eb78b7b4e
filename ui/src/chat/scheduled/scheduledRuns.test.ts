import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createChatSystem } from '../runtime/chatSystem';
import { createTestBridge } from '../runtime/testBridge';
import { testChatSystemDeps } from '../runtime/testChatSystem';

const COMMANDS = [
  'get_app_paths', 'start_chat', 'stop_chat', 'scheduler_list_pending_triggers', 'scheduler_ack_trigger',
  'scheduler_mark_run_started', 'scheduler_finish_run',
];

const trigger = (over: Record<string, unknown> = {}) => ({
  run_id: 'run-1', task_id: 'task-1', task_name: 'Daily digest', prompt: '  Summarise today  ', trigger_source: 'manual',
  scheduled_at: '2026-12-28T09:00:00Z', triggered_at: '2026-12-28T09:00:01Z', ...over,
});

const summary = (id: string, title: string) => ({ id, title, createdAt: 1, updatedAt: 2, messageCount: 0, starred: false });

interface Options {
  pending?: unknown;
  sessions?: ReturnType<typeof summary>[];
  storedChat?: (id: string) => unknown;
}

async function setup(options: Options = {}) {
  const test = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: 3, commands: COMMANDS }),
    get_running_requests: () => [],
    list_chat_sessions: () => options.sessions ?? [],
    reconcile_chat_sessions: () => [],
    get_chat_session: (args) => (options.storedChat ?? (() => null))(args!.sessionId as string),
    save_chat_session: () => null,
    sync_chat_history: () => null,
    stop_chat: () => null,
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
    scheduler_list_pending_triggers: () => {
      if (options.pending instanceof Error) throw options.pending;
      return options.pending ?? [];
    },
    scheduler_ack_trigger: () => null,
    scheduler_mark_run_started: () => null,
    scheduler_finish_run: () => null,
  });
  const deps = testChatSystemDeps(test.bridge, {});
  const system = createChatSystem(deps);
  await system.start();
  await vi.advanceTimersByTimeAsync(0);
  const starts = () => test.callsOf('start_chat').map((c) => c.args!.request as { request_id: string; session_id: string; messages: { content: string }[] });
  const finishes = () => test.callsOf('scheduler_finish_run').map((c) => c.args!.request);
  const fire = async (payload: unknown) => {
    test.emit('scheduler:trigger', payload);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { test, system, log: deps.log, starts, finishes, fire };
}

describe('scheduled runs', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs a pending trigger once in its own conversation, also when it arrives again as an event', async () => {
    const h = await setup({ pending: [trigger()] });
    expect(h.test.callsOf('scheduler_ack_trigger').map((c) => c.args)).toEqual([{ runId: 'run-1' }]);
    expect(h.starts()).toHaveLength(1);
    const request = h.test.lastCall('start_chat').args!.request as Record<string, unknown>;
    expect(request).toMatchObject({ session_id: 'scheduled::task-1', execution_context: { kind: 'scheduled_run', task_id: 'task-1', run_id: 'run-1' } });
    expect(h.starts()[0].messages.at(-1)!.content).toBe('Summarise today');
    expect(h.system.getState().sessionId).toBe('scheduled::task-1');
    expect(h.system.getTitle()).toEqual({ sessionId: 'scheduled::task-1', title: 'Scheduler - Daily digest' });
    // No title is generated for it.
    expect(h.test.callsOf('generate_chat_session_title')).toEqual([]);

    await h.fire(trigger());
    await h.fire({ ...trigger(), run_id: '' });
    expect(h.starts()).toHaveLength(1);
    expect(h.test.callsOf('scheduler_ack_trigger')).toHaveLength(1);

    h.test.lastCall('start_chat').resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.test.lastCall('scheduler_mark_run_started').args).toEqual({
      request: { task_id: 'task-1', run_id: 'run-1', request_id: h.starts()[0].request_id },
    });
  });

  it('finishes a trigger with an empty prompt as failed and makes no conversation', async () => {
    const h = await setup();
    await h.fire(trigger({ prompt: '   ' }));
    expect(h.test.callsOf('scheduler_ack_trigger')).toHaveLength(1);
    expect(h.finishes()).toEqual([{ task_id: 'task-1', run_id: 'run-1', status: 'failed', error: 'Scheduled task prompt is empty' }]);
    expect(h.starts()).toEqual([]);
    expect(h.system.store.cachedSummary('scheduled::task-1')).toBeNull();
  });

  it.each([
    ['a renamed conversation gets its prefix back', [summary('scheduled::task-1', 'My notes')], {}, 'Scheduler - Daily digest'],
    ['a conversation with the prefix keeps its title', [summary('scheduled::task-1', 'Scheduler - Old name')], {}, 'Scheduler - Old name'],
    ['an empty task name gives the task id', [], { task_name: ' ' }, 'Scheduler - task-1'],
    ['a name with the prefix is kept', [], { task_name: 'Scheduler - Digest' }, 'Scheduler - Digest'],
  ])('titles: %s', async (_case, sessions, over, title) => {
    const stored = (id: string) => ({ ...summary(id, sessions[0]?.title ?? ''), messages: [], progressByMessageId: {}, operationSnapshotsByMessageId: {}, contextUsage: null, selectedModelId: null });
    const h = await setup({ sessions, storedChat: stored });
    await h.fire(trigger(over));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.system.store.cachedSummary('scheduled::task-1')?.title).toBe(title);
    expect(h.starts()).toHaveLength(1);
  });

  it('finishes a run whose conversation cannot be loaded as failed with the error', async () => {
    const h = await setup({
      sessions: [summary('scheduled::task-1', 'Scheduler - Daily digest')],
      storedChat: () => {
        throw new Error('disk unreadable');
      },
    });
    await h.fire(trigger());
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts()).toEqual([]);
    expect(h.finishes()).toHaveLength(1);
    expect(h.finishes()[0]).toMatchObject({ task_id: 'task-1', run_id: 'run-1', status: 'failed' });
    expect((h.finishes()[0] as { error: string }).error).not.toBe('');
  });

  it('reports a queued run cancelled before start and a running one stopped', async () => {
    const h = await setup();
    await h.fire(trigger());
    await h.fire(trigger({ run_id: 'run-2' }));
    // One running request per conversation: the second waits.
    expect(h.starts()).toHaveLength(1);
    const queued = h.system.runtime.runEntry('scheduled::task-1').queuedRequestIds[0];
    h.system.runtime.cancelQueuedTask(queued);
    expect(h.finishes()).toEqual([{ task_id: 'task-1', run_id: 'run-2', status: 'cancelled_before_start', error: 'Cancelled before start' }]);

    const running = h.starts()[0].request_id;
    h.test.lastCall('start_chat').resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    await h.system.runtime.stopChat();
    h.test.emit('chat:done', { request_id: running, content: ' [Stopped by user] ' });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.finishes().at(-1)).toEqual({ task_id: 'task-1', run_id: 'run-1', status: 'stopped' });
  });

  it('logs a pending list that fails its check and runs nothing', async () => {
    const h = await setup({ pending: [{ run_id: 'run-1' }] });
    expect(h.log.error).toHaveBeenCalledWith('Failed to load pending scheduler triggers:', expect.any(Error));
    expect(String((h.log.error as ReturnType<typeof vi.fn>).mock.calls.at(-1)![1])).toContain('Invalid scheduler trigger payload list: 0.task_id: ');
    expect(h.starts()).toEqual([]);
  });
});
