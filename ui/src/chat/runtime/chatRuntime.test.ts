import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessageRecord } from '../progress/types';
import { compactionLabel } from '../components/StreamingResponse';
import { createChatRuntime } from './chatRuntime';
import type { AuthRecovery } from './ports';
import { createTestBridge } from './testBridge';
import type { UiLanguage } from './types';

interface Setup {
  limit?: unknown;
  /** The commands the core lists at start-up; by default the ones this double answers. */
  commands?: string[];
  language?: UiLanguage;
  recovery?: AuthRecovery;
}

// start_chat calls stay pending until the test answers them, like the core's command
// that returns once the request is registered.
async function setup(options: Setup = {}) {
  const answered = ['get_app_paths', 'start_chat', 'stop_chat', 'scheduler_finish_run', 'scheduler_mark_run_started'];
  const test = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: options.limit ?? 3, commands: options.commands ?? answered }),
    stop_chat: () => null,
    // The core runs every request it was asked to start.
    get_running_requests: () =>
      test.callsOf('start_chat').map((call) => {
        const request = (call.args as { request: { request_id: string; session_id: string } }).request;
        return { request_id: request.request_id, session_id: request.session_id, started_at: 0 };
      }),
    scheduler_finish_run: () => null,
    scheduler_mark_run_started: () => null,
  });
  let current: string | null = 's1';
  let ids = 0;
  const saves: Array<[string, string]> = [];
  const runtime = createChatRuntime({
    bridge: test.bridge,
    clock: { now: () => Date.now(), setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
    sessions: {
      currentSessionId: () => current,
      setCurrentSessionId: (id) => {
        current = id;
      },
      createSession: () => 'created',
    },
    persist: (id, mode) => saves.push([id, mode]),
    newId: (prefix) => `${prefix}${++ids}`,
    uiLanguage: () => options.language ?? 'en',
    withAuthRetry: (call) => call(),
    recoverFromAuthError: async () => options.recovery ?? 'not_auth_error',
    log: { warn: vi.fn(), error: vi.fn() },
  });
  await runtime.start();
  const send = async (sessionId: string, content = 'hi', extra = {}) =>
    (await runtime.enqueueChatMessage({ content, targetSessionId: sessionId, ...extra }))!;
  const started = () => test.callsOf('start_chat').map((c) => (c.args!.request as { request_id: string }).request_id);
  const assistant = (sessionId: string) => runtime.view(sessionId).messages.filter((m) => m.role === 'assistant').pop()!;
  const progress = (requestId: string, item: Record<string, unknown>) =>
    test.emit('chat:progress', { request_id: requestId, progress: { timestamp: Date.now(), ...item } });
  const done = (requestId: string, content: string) => test.emit('chat:done', { request_id: requestId, content });
  return { test, runtime, saves, send, started, assistant, progress, done, setCurrent: (id: string) => (current = id) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('chat request queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs one request per session and lets other sessions start meanwhile', async () => {
    const h = await setup();
    const first = await h.send('s1');
    const second = await h.send('s1');
    const other = await h.send('s2');
    expect(h.started()).toEqual([first, other]);
    expect(h.runtime.task(second)?.status).toBe('queued');
    expect(h.runtime.runEntry('s1')).toMatchObject({ runningRequestId: first, queuedRequestIds: [second], runningStatus: 'running' });
    expect(h.runtime.globalTaskStats()).toEqual({ running: 2, queued: 1, limit: 3 });
    h.done(first, 'answer');
    expect(h.started()).toEqual([first, other, second]);
  });

  it('holds a fourth session at a limit of 3 and starts it in the pump of a finish', async () => {
    const h = await setup({ limit: '3' });
    const ids: string[] = [];
    for (const s of ['a', 'b', 'c', 'd']) ids.push(await h.send(s));
    expect(h.started()).toEqual(ids.slice(0, 3));
    h.done(ids[1], 'x');
    expect(h.started()).toEqual([...ids.slice(0, 3), ids[3]]);
  });

  it.each([
    [2.7, 2],
    ['1', 1],
    [0, 3],
    ['two', 3],
    [null, 3],
  ])('reads a task limit of %o as %i', async (raw, expected) => {
    const h = await setup({ limit: raw });
    expect(h.runtime.globalTaskStats().limit).toBe(expected);
  });

  it('puts a request refused with E_GLOBAL_LIMIT behind those queued after it', async () => {
    const h = await setup({ limit: 1 });
    const first = await h.send('a');
    const second = await h.send('b');
    h.test.lastCall('start_chat').reject(new Error('E_GLOBAL_LIMIT: too many'));
    await settle();
    expect(h.runtime.task(first)?.status).toBe('queued');
    expect(h.runtime.queue()).toEqual([second, first]);
    expect(h.assistant('a').content).toBe('');
    await vi.advanceTimersByTimeAsync(300);
    expect(h.started()).toEqual([first, second]);
  });

  it('ends a request with an error when start_chat fails otherwise', async () => {
    const h = await setup();
    const id = await h.send('a');
    h.test.lastCall('start_chat').reject(new Error('E_NO_MODEL: configure a model'));
    await settle();
    expect(h.runtime.task(id)).toBeUndefined();
    expect(h.assistant('a')).toMatchObject({ content: 'Error: E_NO_MODEL: configure a model', completionStatus: 'error' });
    expect(h.runtime.view('a').error?.message).toBe('E_NO_MODEL: configure a model');
  });

  it('polls the queue every 800 ms while requests wait', async () => {
    const h = await setup({ limit: 1 });
    await h.send('a');
    const waiting = await h.send('b');
    // The core's view of the limit changed without an event: the poll picks it up.
    h.runtime.internals.tasks.get(h.started()[0])!.status = 'done';
    await vi.advanceTimersByTimeAsync(800);
    expect(h.started()).toContain(waiting);
  });

  it('sends the conversation without the placeholder, with attachments, model and flow expectation', async () => {
    const h = await setup();
    h.runtime.setPendingModelId('m-1');
    await h.runtime.enqueueChatMessage({
      content: ' look ',
      targetSessionId: 's1',
      attachments: [{ path: ' /tmp/a.pdf ', size: 3, mimeType: 'application/pdf' }, { path: '  ' }],
      flowContext: { kind: 'skill_flow', mode: 'repair_package', source: 'drawer', package_path: '/p', repaired_package_path: ' ' },
      uiLanguage: 'ja',
      permissionMode: 'bogus',
    });
    expect(h.test.lastCall('start_chat').args).toEqual({
      request: {
        request_id: 'req-2',
        session_id: 's1',
        ui_language: 'ja',
        permission_mode: 'auto_review',
        model_id: 'm-1',
        messages: [{ role: 'user', content: 'look', attachments: [{ name: 'a.pdf', path: '/tmp/a.pdf', size: 3, mimeType: 'application/pdf' }] }],
        flow_context: { kind: 'skill_flow', mode: 'repair_package', source: 'drawer', package_path: '/p', repaired_package_path: ' ' },
        flow_expectation: {
          mode: 'repair_package',
          source: 'drawer',
          has_package_path: true,
          has_original_package_path: false,
          has_repaired_package_path: false,
        },
      },
    });
  });

  it('answers null for an empty message', async () => {
    const h = await setup();
    expect(await h.runtime.enqueueChatMessage({ content: '  ', attachments: [{ path: ' ' }] })).toBeNull();
  });
});

describe('streaming and finishing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps step_start out of progress and text after a tool of its step out of the answer', async () => {
    const h = await setup();
    const id = await h.send('s1');
    h.progress(id, { type: 'step_start', step: 1 });
    h.progress(id, { type: 'text', text: 'Let me look. ', step: 1 });
    h.progress(id, { type: 'tool', toolName: 'files', toolCallId: 'c1', step: 1, status: 'executing' });
    h.progress(id, { type: 'text', text: 'late process text', step: 1 });
    h.progress(id, { type: 'text', text: 'The answer.', step: 2 });
    const list = h.runtime.view('s1').progressByMessageId[h.assistant('s1').id];
    expect(list.map((i) => [i.type, i.textRole])).toEqual([
      ['text', 'process'],
      ['tool', undefined],
      ['text', undefined],
      ['text', undefined],
    ]);
    // The first text was appended while it still looked like the answer.
    expect(h.assistant('s1').content).toBe('Let me look. The answer.');
    h.done(id, 'The answer.');
    expect(h.assistant('s1')).toMatchObject({ content: 'The answer.', completionStatus: 'done' });
    expect(h.runtime.view('s1').progressByMessageId[h.assistant('s1').id].map((i) => i.type)).toEqual([
      'text',
      'tool',
      'text',
    ]);
    expect(h.saves.at(-1)).toEqual(['s1', 'soon']);
  });

  it.each<[string, UiLanguage, string, string]>([
    ['no text streamed', 'en', '', 'Stopped.'],
    // Stored in English on every page, as the core's lines are; the message list words it.
    ['no text streamed, Chinese', 'zh', '', 'Stopped.'],
    ['no text streamed, Japanese', 'ja', '', 'Stopped.'],
    ['streamed text stays', 'en', 'partial answer', 'partial answer'],
  ])('a stop with %s', async (_name, language, streamed, expected) => {
    const h = await setup({ language });
    const id = await h.send('s1');
    if (streamed) h.progress(id, { type: 'text', text: streamed });
    await h.runtime.stopChat();
    expect(h.test.lastCall('stop_chat').args).toEqual({ requestId: id });
    expect(h.runtime.isStopping(id)).toBe(true);
    h.progress(id, { type: 'text', text: ' dropped while stopping' });
    h.done(id, ' [Stopped by user] ');
    expect(h.assistant('s1')).toMatchObject({ content: expected, completionStatus: 'stopped' });
  });

  it('says beside the answer how many earlier messages a request left out to fit, once while it stays so', async () => {
    const h = await setup();
    const id = await h.send('s1');
    const usage = (step: number, left: number, shortened: number) =>
      h.test.emit('chat:context_usage', {
        request_id: id, step, attempt: 1, usage_pct: 100, display_usage_pct: 100, budget_tokens: 24576,
        trigger_tokens: 22118, estimated_tokens_before: 30000, estimated_tokens_after: 9000,
        estimated_total_tokens_before: 42000, estimated_total_tokens_after: 21000, tool_schema_estimated_tokens: 12000,
        autocompact_triggered: true, autocompact_status: 'failed', total_prompt_over_budget: false,
        left_out_messages: left, shortened_messages: shortened,
      });
    usage(1, 0, 0);
    usage(1, 6, 1);
    usage(2, 6, 1);
    usage(3, 8, 0);
    const said = h.runtime
      .view('s1')
      .progressByMessageId[h.assistant('s1').id].filter((item) => item.type === 'context_compaction');
    expect(said.map((item) => [item.step, item.leftOutMessages])).toEqual([
      [1, 7],
      [3, 8],
    ]);
    expect(said.map((item) => compactionLabel(item, 'en'))).toEqual([
      "Earlier messages left out or cut to fit the model's window: 7",
      "Earlier messages left out or cut to fit the model's window: 8",
    ]);
    expect(compactionLabel({ type: 'context_compaction', leftOutMessages: 2 }, 'ja')).toBe(
      'モデルのウィンドウに収めるため以前のメッセージを省略・短縮：2 件',
    );
    expect(compactionLabel({ type: 'context_compaction' }, 'en')).toBe('Context auto-compacted');
  });

  it('marks open tool steps stopped when the user stops', async () => {
    const h = await setup();
    const id = await h.send('s1');
    h.progress(id, { type: 'tool', toolCallId: 'c1', status: 'executing', step: 1 });
    h.done(id, '[Stopped by user]');
    expect(h.runtime.view('s1').progressByMessageId[h.assistant('s1').id][0].status).toBe('stopped');
  });

  it.each([
    ['a rate limit leaves the message empty', 'E_RATE_LIMIT: {"retry_after":30}', '', true],
    ['an empty-response cause is shown alone', 'Model failed EMPTY_MODEL_RESPONSE_ROOT_CAUSE:  context too long ', 'Error: context too long', undefined],
    ['a rate limit marker without JSON is a plain error', 'E_RATE_LIMIT: soon', 'Error: E_RATE_LIMIT: soon', undefined],
  ])('%s', async (_name, error, content, rateLimited) => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.emit('chat:error', { request_id: id, error });
    await settle();
    expect(h.assistant('s1')).toMatchObject({ content, completionStatus: 'error' });
    expect(h.runtime.view('s1').error).toEqual({ message: error, rateLimited });
  });

  it('retries once after a refreshed credential with the message reset', async () => {
    const h = await setup({ recovery: 'refreshed' });
    const id = await h.send('s1');
    h.progress(id, { type: 'text', text: 'half' });
    h.test.emit('chat:error', { request_id: id, error: 'HTTP 401' });
    await settle();
    expect(h.runtime.task(id)?.status).toBe('queued');
    expect(h.assistant('s1').content).toBe('');
    expect(h.runtime.view('s1').progressByMessageId).toEqual({});
    await vi.advanceTimersByTimeAsync(300);
    expect(h.started()).toEqual([id, id]);
    h.test.emit('chat:error', { request_id: id, error: 'HTTP 401' });
    await settle();
    expect(h.assistant('s1')).toMatchObject({ content: 'Error: HTTP 401', completionStatus: 'error' });
  });

  it.each([
    ['the output limit', { cut_off: 'output_limit' }, 'output_limit'],
    ['a stream closed mid-answer', { cut_off: 'stream_closed' }, 'stream_closed'],
    ['a reason this page does not know', { cut_off: 'something_else' }, undefined],
    ['nothing', {}, undefined],
  ])('keeps with a done answer that %s cut it', async (_name, extra, cutOff) => {
    const h = await setup();
    const id = await h.send('s1');
    h.progress(id, { type: 'text', textRole: 'draft', text: 'Half an' });
    h.test.emit('chat:done', { request_id: id, content: 'Half an', ...extra });
    expect(h.assistant('s1')).toMatchObject({ content: 'Half an', completionStatus: 'done' });
    expect(h.assistant('s1').cutOff).toBe(cutOff);
  });

  it('joins a streamed answer with the final one after a question without repeating it', async () => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.emit('chat:ask', { request_id: id, tool_call_id: 't1', question: 'Which?', options: [], kind: 'free_text' });
    expect(h.runtime.task(id)?.status).toBe('waiting_input');
    h.progress(id, { type: 'text', text: 'Intro. The overlapping sentence goes right here' });
    h.done(id, 'The overlapping sentence goes right here, and then the rest.');
    expect(h.assistant('s1').content).toBe('Intro. The overlapping sentence goes right here, and then the rest.');
  });

  it('drops events of unknown requests', async () => {
    const h = await setup();
    h.progress('req-unknown', { type: 'text', text: 'x' });
    h.done('req-unknown', 'x');
    expect(h.runtime.view('s1').messages).toEqual([]);
  });
});

describe('questions, approvals and cancelling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const ask = (id: string, kind: string) => ({ request_id: id, tool_call_id: 't1', question: 'Q', options: [{ id: 'o1', label: 'A' }], kind });

  it.each([
    ['single_select', false],
    ['free_text', true],
    ['multi_select', true],
  ])('typing while a %s question waits answers it: %s', async (kind, answers) => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.emit('chat:ask', ask(id, kind));
    const submitted = h.runtime.handleSubmit({ content: 'my answer' });
    const calls = h.test.callsOf('submit_ask_response');
    calls.forEach((c) => c.resolve(null));
    await submitted;
    expect(calls.map((c) => c.args)).toEqual(
      answers ? [{ requestId: id, toolCallId: 't1', result: { kind: 'free_text', value: 'my answer' } }] : [],
    );
    // Typing never becomes a second message while a question waits.
    expect(h.runtime.view('s1').messages).toHaveLength(2);
  });

  it('a successful answer returns the request to running and counts the wait', async () => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.emit('chat:ask', ask(id, 'free_text'));
    vi.advanceTimersByTime(5000);
    const answered = h.runtime.submitAskResponse({ kind: 'selected', value: 'o1' });
    h.test.lastCall('submit_ask_response').resolve(null);
    await answered;
    expect(h.runtime.task(id)).toMatchObject({ status: 'running', waitingDurationMs: 5000 });
    expect(h.runtime.view('s1').pendingAsk).toBeNull();
    expect(h.runtime.runEntry('s1').pendingAskRequestId).toBeNull();
  });

  it('treats "no pending approval" as settled and passes other failures on', async () => {
    const h = await setup();
    const id = await h.send('s1');
    const approval = { request_id: id, tool_call_id: 't2', tool_name: 'exec', question: 'Run?', proposal: {} };
    h.test.emit('chat:approval_required', approval);
    expect(h.runtime.runEntry('s1').pendingApprovalRequestId).toBe(id);
    await h.runtime.handleSubmit({ content: 'ignored while an approval waits' });
    expect(h.runtime.view('s1').messages).toHaveLength(2);

    const failing = h.runtime.submitApprovalResponse(true);
    h.test.lastCall('submit_approval_response').reject(new Error('boom'));
    await expect(failing).rejects.toThrow('boom');
    expect(h.runtime.view('s1').pendingApproval).not.toBeNull();

    const settled = h.runtime.submitApprovalResponse(true, true);
    h.test.lastCall('submit_approval_response').reject(new Error('No pending approval for request x'));
    await settled;
    expect(h.runtime.view('s1').pendingApproval).toBeNull();
    expect(h.test.lastCall('submit_approval_response').args).toMatchObject({ approved: true, rememberForSession: true });
  });

  it('clears a pending approval when the request moves on', async () => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.emit('chat:approval_required', { request_id: id, tool_call_id: 't2', tool_name: 'exec', question: '', proposal: {} });
    h.progress(id, { type: 'approval_resolved' });
    expect(h.runtime.view('s1').pendingApproval).toBeNull();
    expect(h.runtime.runEntry('s1').pendingApprovalRequestId).toBeNull();
  });

  it('cancels a queued request before it starts and reports a scheduled one', async () => {
    const h = await setup();
    await h.send('s1');
    const queued = await h.send('s1', 'later', { scheduledRunContext: { task_id: 'task', run_id: 'run' } });
    h.runtime.cancelQueuedTask(queued);
    expect(h.runtime.task(queued)).toBeUndefined();
    expect(h.assistant('s1').content).toBe('[Cancelled before start]');
    expect(h.runtime.runEntry('s1').queuedRequestIds).toEqual([]);
    expect(h.test.lastCall('scheduler_finish_run').args).toEqual({
      request: { task_id: 'task', run_id: 'run', status: 'cancelled_before_start', error: 'Cancelled before start' },
    });
  });

  it('reports a scheduled run started and finished', async () => {
    const h = await setup();
    const id = await h.send('s1', 'go', { scheduledRunContext: { task_id: 'task', run_id: 'run' } });
    expect((h.test.lastCall('start_chat').args!.request as Record<string, unknown>).execution_context).toEqual({
      kind: 'scheduled_run',
      task_id: 'task',
      run_id: 'run',
    });
    h.test.lastCall('start_chat').resolve(null);
    await settle();
    expect(h.test.lastCall('scheduler_mark_run_started').args).toEqual({
      request: { task_id: 'task', run_id: 'run', request_id: id },
    });
    h.test.emit('chat:error', { request_id: id, error: 'bad' });
    await settle();
    expect(h.test.lastCall('scheduler_finish_run').args).toEqual({
      request: { task_id: 'task', run_id: 'run', status: 'failed', error: 'bad' },
    });
  });

  it('reports no scheduled run to a core without the scheduler', async () => {
    const h = await setup({ commands: ['get_app_paths', 'start_chat', 'stop_chat'] });
    const id = await h.send('s1', 'go', { scheduledRunContext: { task_id: 'task', run_id: 'run' } });
    h.test.lastCall('start_chat').resolve(null);
    await settle();
    h.test.emit('chat:error', { request_id: id, error: 'bad' });
    await settle();
    await h.send('s1');
    const queued = await h.send('s1', 'later', { scheduledRunContext: { task_id: 'task', run_id: 'run2' } });
    h.runtime.cancelQueuedTask(queued);
    expect(h.runtime.task(queued)).toBeUndefined();
    expect(h.test.callsOf('scheduler_mark_run_started')).toEqual([]);
    expect(h.test.callsOf('scheduler_finish_run')).toEqual([]);
  });

  it.each([
    ['a list', (list: ChatMessageRecord[]) => list],
    ['a function of copies', null],
  ])('replaces the current messages with %s, clearing the error and saving', async (_name, given) => {
    const h = await setup();
    const id = await h.send('s1');
    h.test.lastCall('start_chat').reject(new Error('E_NO_MODEL'));
    await settle();
    const before = h.runtime.view('s1').messages;
    const exported: ChatMessageRecord = { id: 'export-1', role: 'assistant', content: '' };
    h.saves.length = 0;
    if (given) h.runtime.setMessages([...given(before), exported]);
    else {
      h.runtime.setMessages((list) => {
        list[0].content = 'edited copy';
        return [...list, exported];
      });
      expect(before[0].content).toBe('hi');
    }
    expect(h.runtime.view('s1').messages.map((m) => m.id)).toEqual([...before.map((m) => m.id), 'export-1']);
    expect(h.runtime.view('s1').error).toBeNull();
    expect(h.saves).toEqual([['s1', 'defer']]);
    expect(h.runtime.task(id)).toBeUndefined();
  });

  it('removes its listeners when torn down', async () => {
    const h = await setup();
    expect(h.test.listenerCount('chat:progress')).toBe(1);
    h.runtime.dispose();
    expect(h.test.listenerCount('chat:progress')).toBe(0);
  });
});
