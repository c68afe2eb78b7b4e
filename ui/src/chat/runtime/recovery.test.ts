import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RunningRequestSnapshot } from '../../generated/records';
import type { ChatMessageRecord, ProgressItem } from '../progress/types';
import { createChatRuntime } from './chatRuntime';
import { createRequestRecovery } from './recovery';
import { createTestBridge } from './testBridge';

const authoring = (status = 'executing'): ProgressItem => ({
  type: 'tool',
  toolName: 'skills',
  toolCallId: 'sk1',
  status,
  step: 1,
  args: { progress_origin: 'authoring' },
});

async function setup(
  running: RunningRequestSnapshot[],
  stored: Record<string, { messages: ChatMessageRecord[]; progress?: Record<string, ProgressItem[]> }> = {},
  sentSoFar: Record<string, ProgressItem[]> = {},
) {
  let live = running;
  const test = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: 3 }),
    get_running_requests: () => live,
    get_running_request_progress: (args) => sentSoFar[args!.requestId as string] ?? [],
    stop_chat: () => null,
  });
  const clock = { now: () => Date.now(), setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  const log = { warn: vi.fn(), error: vi.fn() };
  const saves: string[] = [];
  const runtime = createChatRuntime({
    bridge: test.bridge,
    clock,
    sessions: { currentSessionId: () => 's1', setCurrentSessionId: () => {}, createSession: () => 'x' },
    persist: (id) => saves.push(id),
    newId: (p) => `${p}${Math.random().toString(36).slice(2, 8)}`,
    uiLanguage: () => 'en',
    withAuthRetry: (call) => call(),
    recoverFromAuthError: async () => 'not_auth_error',
    log,
  });
  await runtime.start();
  const hydrate = async (id: string) => {
    const record = stored[id];
    if (!record) throw new Error('not found');
    const v = runtime.view(id);
    v.messages = record.messages;
    v.progressByMessageId = record.progress ?? {};
  };
  for (const id of Object.keys(stored)) await hydrate(id);
  const recovery = createRequestRecovery({ runtime, bridge: test.bridge, clock, log, hydrate, save: (id) => saves.push(id) });
  return { test, runtime, recovery, log, saves, setLive: (next: RunningRequestSnapshot[]) => (live = next) };
}

const conversation = (requestId: string, content = 'partial'): ChatMessageRecord[] => [
  { id: 'u1', role: 'user', content: 'make a skill' },
  { id: 'a1', role: 'assistant', content, requestId },
];

describe('request recovery after a reload', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('re-attaches a running request with its pending approval and keeps streaming into it', async () => {
    const approval = { request_id: 'r1', tool_call_id: 't', tool_name: 'exec', question: 'Run?', proposal: {} };
    const h = await setup(
      [
        { request_id: 'r1', session_id: 's1', started_at: 1000, pending_approval: approval },
        { request_id: 'gone', session_id: 's1', started_at: 1000 },
        { request_id: 'r2', session_id: 'missing', started_at: 1000 },
      ],
      { s1: { messages: conversation('r1'), progress: { a1: [{ type: 'text', text: 'partial', step: 1, timestamp: 1 }] } } },
    );
    await h.recovery.recoverRunningRequests();
    expect(h.runtime.view('s1').pendingApproval).toEqual(approval);
    expect(h.runtime.runEntry('s1')).toMatchObject({ runningRequestId: 'r1', pendingApprovalRequestId: 'r1', runningStatus: 'waiting_input', runningStartedAt: 1000 });
    expect(h.runtime.task('gone')).toBeUndefined();
    expect(h.log.error).toHaveBeenCalledWith('Failed to hydrate session missing during request recovery:', expect.any(Error));

    h.test.emit('chat:progress', { request_id: 'r1', progress: { type: 'text', text: ' more', timestamp: 5 } });
    expect(h.runtime.view('s1').messages[1].content).toBe('partial more');
    // The text streamed before the reload stays in the answer's steps, continued by the new text.
    expect(h.runtime.view('s1').activeProgressHistory.map((item) => item.text)).toEqual(['partial', ' more']);
    h.test.emit('chat:done', { request_id: 'r1', content: 'final' });
    expect(h.runtime.view('s1').messages[1]).toMatchObject({ content: 'final', completionStatus: 'done' });
  });

  it('re-reads what the request sent before the reload from the core, over what the view had saved', async () => {
    const h = await setup(
      [{ request_id: 'r1', session_id: 's1', started_at: 1000 }],
      { s1: { messages: conversation('r1'), progress: { a1: [{ type: 'text', text: 'partial', step: 1, timestamp: 1 }] } } },
      { r1: [{ type: 'text', text: 'partial', step: 1, timestamp: 1 }, { type: 'text', text: ' and unsaved', step: 1, timestamp: 2 }] },
    );
    await h.recovery.recoverRunningRequests();
    h.test.emit('chat:progress', { request_id: 'r1', progress: { type: 'text', text: ' more', step: 1, timestamp: 5 } });
    const v = h.runtime.view('s1');
    expect(v.activeProgressHistory.map((item) => item.text)).toEqual(['partial', ' and unsaved', ' more']);
    expect(v.progressByMessageId.a1.map((item) => item.text)).toEqual(['partial', ' and unsaved', ' more']);
  });

  it('closes an unfinished skill step of a stored conversation at start-up', async () => {
    const h = await setup([], {
      s1: { messages: [...conversation('old', 'done earlier')], progress: { a1: [authoring()] } },
    });
    await h.recovery.recoverRunningRequests();
    const item = h.runtime.view('s1').progressByMessageId.a1[0];
    expect(item).toMatchObject({ status: 'failed', result: { error_code: 'STREAM_INTERRUPTED' } });
    expect(h.saves).toContain('s1');
  });
});

describe('stalled skill authoring', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function running(items: ProgressItem[]) {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const id = (await h.runtime.enqueueChatMessage({ content: 'go', targetSessionId: 's1' }))!;
    for (const item of items) h.test.emit('chat:progress', { request_id: id, progress: { ...item, timestamp: Date.now() } });
    h.test.emit('chat:progress', { request_id: id, progress: { type: 'text', text: 'streamed so far', timestamp: Date.now() } });
    h.setLive([{ request_id: id, session_id: 's1', started_at: 0 }]);
    const stop = h.recovery.startTimers();
    return { ...h, id, stop };
  }

  it('marks a request silent for 30 s stalled and returns it to running with its next event', async () => {
    const h = await running([authoring()]);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(h.runtime.task(h.id)?.status).toBe('running');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.runtime.task(h.id)?.status).toBe('stalled');
    const assistantId = h.runtime.view('s1').messages[1].id;
    expect(h.runtime.view('s1').progressByMessageId[assistantId][0]).toMatchObject({
      status: 'stalled',
      result: { stalled_code: 'REQUEST_STALLED' },
    });
    h.test.emit('chat:progress', { request_id: h.id, progress: { type: 'text_delta', text: '.', timestamp: Date.now() } });
    expect(h.runtime.task(h.id)?.status).toBe('running');
    h.stop();
  });

  it('ends a stalled request the core no longer runs as interrupted, keeping its text and saying it was cut', async () => {
    const h = await running([authoring()]);
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.runtime.task(h.id)?.status).toBe('stalled');
    h.setLive([]);
    await vi.advanceTimersByTimeAsync(10_000);
    const [, assistant] = h.runtime.view('s1').messages;
    expect(h.runtime.task(h.id)).toBeUndefined();
    expect(assistant).toMatchObject({
      content: 'streamed so far\n\nError: Skill authoring stream ended before it reached a terminal state.',
      completionStatus: 'interrupted',
    });
    expect(h.runtime.view('s1').progressByMessageId[assistant.id][0]).toMatchObject({
      status: 'failed',
      result: { error_code: 'STREAM_INTERRUPTED' },
    });
    h.stop();
  });

  it('never stalls a request while one of its tools runs, however long it is silent', async () => {
    const h = await running([{ type: 'tool', toolName: 'exec', toolCallId: 'e1', status: 'executing', step: 1 }]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.runtime.task(h.id)?.status).toBe('running');
    h.stop();
  });
});

describe('a stalled answer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks a core the page lost or that refuses its token nothing about it, and asks again once it is back', async () => {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const id = (await h.runtime.enqueueChatMessage({ content: 'go', targetSessionId: 's1' }))!;
    h.test.emit('chat:progress', { request_id: id, progress: { type: 'text', text: 'Half an ', step: 1, timestamp: Date.now() } });
    h.setLive([{ request_id: id, session_id: 's1', started_at: 0 }]);
    const stop = h.recovery.startTimers();
    await vi.advanceTimersByTimeAsync(35_000);
    expect(h.runtime.runEntry('s1').runningStatus).toBe('stalled');
    for (const down of ['lost', 'refused'] as const) {
      h.test.setConnection(down);
      const asked = h.test.callsOf('get_running_requests').length;
      await vi.advanceTimersByTimeAsync(60_000);
      expect(h.test.callsOf('get_running_requests')).toHaveLength(asked);
    }
    h.test.setConnection('connected');
    const asked = h.test.callsOf('get_running_requests').length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.test.callsOf('get_running_requests').length).toBeGreaterThan(asked);
    expect(h.runtime.runEntry('s1').runningStatus).toBe('stalled');
    stop();
  });

  it('marks an answer silent mid-text for 30 s stalled, and back to running with its next text', async () => {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const id = (await h.runtime.enqueueChatMessage({ content: 'go', targetSessionId: 's1' }))!;
    h.test.emit('chat:progress', { request_id: id, progress: { type: 'tool', toolName: 'exec', toolCallId: 'e1', status: 'completed', step: 1, timestamp: Date.now() } });
    h.test.emit('chat:progress', { request_id: id, progress: { type: 'text', text: 'Half an ', step: 2, timestamp: Date.now() } });
    h.setLive([{ request_id: id, session_id: 's1', started_at: 0 }]);
    const stop = h.recovery.startTimers();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(h.runtime.runEntry('s1').runningStatus).toBe('running');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.runtime.runEntry('s1').runningStatus).toBe('stalled');
    h.test.emit('chat:progress', { request_id: id, progress: { type: 'text', text: 'answer', step: 2, timestamp: Date.now() } });
    expect(h.runtime.runEntry('s1').runningStatus).toBe('running');

    // Silent again, and then the core no longer runs it: it ends, keeping its text, marked as cut.
    await vi.advanceTimersByTimeAsync(35_000);
    h.setLive([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.runtime.task(id)).toBeUndefined();
    expect(h.runtime.view('s1').messages[1]).toMatchObject({
      content: 'Half an answer\n\nError: The answer stream ended before the answer was complete.',
      completionStatus: 'interrupted',
    });
    stop();
  });
});

describe('a core that no longer runs what the page runs', () => {
  // A request of session s1 that the core started and that streamed `text`.
  async function started(h: Awaited<ReturnType<typeof setup>>, text: string): Promise<string> {
    const id = (await h.runtime.enqueueChatMessage({ content: 'go', targetSessionId: 's1' }))!;
    h.test.lastCall('start_chat').resolve(id);
    await Promise.resolve();
    if (text) h.test.emit('chat:progress', { request_id: id, progress: { type: 'text', text, step: 1, timestamp: Date.now() } });
    return id;
  }

  it.each([
    ['streamed text is kept, marked as cut', 'Half an answer',
      'Half an answer\n\nError: The core stopped running this request before the answer was complete.'],
    ['nothing streamed says why', '', 'Error: The core stopped running this request before the answer was complete.'],
  ])('ends a running request the core does not list after a reconnect as interrupted: %s', async (_name, text, shown) => {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const id = await started(h, text);
    await h.recovery.settleLostRequests();
    expect(h.runtime.task(id)).toBeUndefined();
    expect(h.runtime.view('s1').messages[1]).toMatchObject({ content: shown, completionStatus: 'interrupted' });
    expect(h.runtime.view('s1').error).toBeNull();
    expect(h.runtime.globalTaskStats().running).toBe(0);
    expect(h.runtime.runEntry('s1').runningRequestId).toBeNull();
  });

  it('leaves a request the core still lists, and one whose start has not been answered yet', async () => {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const listed = await started(h, 'Still going');
    h.setLive([{ request_id: listed, session_id: 's1', started_at: 0 }]);
    const pending = (await h.runtime.enqueueChatMessage({ content: 'other', targetSessionId: 's2' }))!;
    await h.recovery.settleLostRequests();
    expect(h.runtime.task(listed)?.status).toBe('running');
    expect(h.runtime.task(pending)?.status).toBe('running');
    h.test.emit('chat:progress', { request_id: listed, progress: { type: 'text', text: ' on', step: 1, timestamp: Date.now() } });
    expect(h.runtime.view('s1').messages[1].content).toBe('Still going on');
  });

  it('ends a request being stopped as stopped, and Stop ends one the core does not know', async () => {
    const h = await setup([]);
    await h.recovery.recoverRunningRequests();
    const id = await started(h, 'Partial words');
    await h.runtime.stopChat();
    expect(h.test.lastCall('stop_chat').args).toEqual({ requestId: id });
    expect(h.runtime.task(id)).toBeUndefined();
    expect(h.runtime.view('s1').messages[1]).toMatchObject({ content: 'Partial words', completionStatus: 'stopped' });

    // A stop the core knows waits for its "chat:done".
    const next = await started(h, '');
    h.setLive([{ request_id: next, session_id: 's1', started_at: 0 }]);
    await h.runtime.stopChat();
    expect(h.runtime.isStopping(next)).toBe(true);
    h.test.emit('chat:done', { request_id: next, content: '[Stopped by user]' });
    expect(h.runtime.view('s1').messages[3]).toMatchObject({ content: 'Stopped.', completionStatus: 'stopped' });
  });
});
