import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withShownFailure } from '../components/failedTurnText';
import { CURRENT_SESSION_KEY, LEGACY_SESSIONS_KEY } from '../store/localSessions';
import { errorBannerText } from '../../cards/errorBanner';
import { setPageLanguage } from '../../frame/pageLanguage';
import { failureTextIn } from '../../i18n/pageText';
import type { UiLanguage } from '../../i18n/types';
import { createChatSystem, type ChatSystem, type ChatSystemDeps } from './chatSystem';
import { DELETE_BUSY_REASON } from './sessionActions';
import { createTestBridge } from './testBridge';
import { testChatSystemDeps } from './testChatSystem';

const UNLOADED_TEXT = 'This conversation could not be loaded, so nothing was added to it. Please try again.';
const summary = (id: string, updatedAt: number) => ({ id, title: `T ${id}`, createdAt: 1, updatedAt, messageCount: 2, starred: false });
const stored = (id: string) => ({
  ...summary(id, 10),
  messages: [
    { id: `${id}-u`, role: 'user', content: 'question' },
    { id: `${id}-a`, role: 'assistant', content: 'answer', completionStatus: 'done' },
  ],
  progressByMessageId: {},
  operationSnapshotsByMessageId: {},
  contextUsage: null,
  selectedModelId: null,
});

interface Options {
  current?: string;
  inShell?: boolean;
  legacy?: unknown[];
  answers?: Parameters<typeof createTestBridge>[0];
  awaitStart?: boolean;
  // Runs right after the start-up began, before any of its answers arrived.
  early?: (system: ChatSystem) => void;
  deps?: Partial<ChatSystemDeps>;
}

async function setup(options: Options = {}) {
  const test = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: 3 }),
    get_running_requests: () => [],
    list_chat_sessions: () => [summary('old', 10), summary('new', 30)],
    reconcile_chat_sessions: () => [],
    get_chat_session: (args) => stored(args!.sessionId as string),
    save_chat_session: (args) => {
      const session = (args!.request as { session: { id: string } }).session;
      if (session.id === 'corrupt') throw new Error('bad record');
      return null;
    },
    delete_chat_session: () => null,
    sync_chat_history: () => null,
    stop_chat: () => null,
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
    generate_chat_session_title: () => ({ title: 'Named' }),
    ...options.answers,
  });
  const data: Record<string, string> = {};
  if (options.current) data[CURRENT_SESSION_KEY] = options.current;
  if (options.legacy) data[LEGACY_SESSIONS_KEY] = JSON.stringify(options.legacy);
  const deps = testChatSystemDeps(test.bridge, data, { ...(options.inShell === false ? { inShell: false } : {}), ...options.deps });
  const log = deps.log;
  const system = createChatSystem(deps);
  const started = system.start();
  options.early?.(system);
  if (options.awaitStart !== false) await started;
  await vi.advanceTimersByTimeAsync(0);
  const state = () => system.getState();
  const startedIds = () => test.callsOf('start_chat').map((c) => (c.args!.request as { request_id: string }).request_id);
  const savedSessions = () =>
    test.callsOf('save_chat_session').map((c) => (c.args!.request as { session: { id: string; messages: Array<{ content: string }> } }).session);
  const savedIds = () => savedSessions().map((session) => session.id);
  return { test, system, state, data, log, startedIds, savedIds, savedSessions, started };
}

describe('chat start-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['the stored current session', 'old', 'old'],
    ['the newest session when the stored one is gone', 'gone', 'new'],
  ])('opens %s and fills its view', async (_name, current, expected) => {
    const h = await setup({ current });
    expect(h.state()).toMatchObject({ sessionId: expected, isSessionLoading: false });
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer']);
    expect(h.system.getTitle()).toEqual({ sessionId: expected, title: `T ${expected}` });
  });

  it('shows the chat as loading until the stored session is read, without waiting for the task limit', async () => {
    const h = await setup({
      current: 'new',
      awaitStart: false,
      answers: { list_chat_sessions: undefined as never, get_chat_session: undefined as never, get_app_paths: undefined as never },
    });
    expect(h.state()).toMatchObject({ sessionId: null, isSessionLoading: true });
    h.system.runtime.handleInputChange('too early');
    await h.system.handleSubmit();
    h.test.lastCall('list_chat_sessions').resolve([summary('old', 10), summary('new', 30)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ sessionId: 'new', isSessionLoading: true, messages: [] });
    await h.system.handleSubmit();
    h.test.lastCall('get_chat_session').resolve(stored('new'));
    await h.started;
    expect(h.state()).toMatchObject({ sessionId: 'new', isSessionLoading: false, input: 'too early' });
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer']);
    expect(h.startedIds()).toEqual([]);
    expect(h.state().globalTaskStats.limit).toBe(3);
  });

  it('still opens a session when the stored list cannot be read', async () => {
    const h = await setup({
      current: 'old',
      answers: {
        list_chat_sessions: () => {
          throw new Error('index unreadable');
        },
      },
    });
    expect(h.log.error).toHaveBeenCalledWith('Failed to bootstrap chat storage:', expect.any(Error));
    expect(h.state().sessionId).toMatch(/^session-/u);
    expect(h.state().isSessionLoading).toBe(false);
  });

  it('starts a new session when none is stored and reports a partly failed migration', async () => {
    const h = await setup({
      legacy: [stored('x'), { ...stored('corrupt') }],
      answers: { list_chat_sessions: () => [] },
    });
    expect(h.state().sessionId).toMatch(/^session-\d+-[0-9a-z]{7}$/u);
    expect(h.state().error?.message).toBe(
      'Migrated 1 legacy conversation(s), but 1 failed. Please retry migration or delete corrupted legacy entries.',
    );
  });
});

// The failures the runtime words itself, reached as a user reaches them, shown in each language
// whatever language the page spoke when they fell.
describe("the runtime's own words", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setPageLanguage('zh');
  });
  afterEach(() => {
    vi.useRealTimers();
    setPageLanguage('en');
  });

  const failures: Record<string, () => Promise<unknown>> = {
    'a clear while tasks run': async () => {
      const h = await setup({ current: 'new' });
      await h.system.runtime.enqueueChatMessage({ content: 'one' });
      h.system.actions.clearChat();
      return h.state().error;
    },
    'a message to a chat that did not load': async () => {
      const h = await setup({ current: 'new', answers: { get_chat_session: () => null } });
      h.system.runtime.handleInputChange('keep me');
      await h.system.handleSubmit();
      return h.state().error;
    },
    'a partly failed migration': async () => {
      const h = await setup({ legacy: [stored('x'), stored('corrupt')], answers: { list_chat_sessions: () => [] } });
      return h.state().error;
    },
    'an edit of a message that is no longer the last': async () => {
      const h = await setup({ current: 'new' });
      try {
        h.system.actions.editLastUserMessageAndResend(h.state().messages[1].id, 'x');
      } catch (error) {
        return error;
      }
    },
  };
  it.each<[string, string, string, string]>([
    ['a clear while tasks run', 'Cannot clear a conversation with running or queued tasks.', '对话中有正在运行或排队的任务，无法清空。', '実行中または待機中のタスクがある会話はクリアできません。'],
    ['a message to a chat that did not load', UNLOADED_TEXT, '此对话未能加载，因此没有向其中添加任何内容。请重试。', 'この会話を読み込めなかったため、何も追加されていません。もう一度お試しください。'],
    ['a partly failed migration',
      'Migrated 1 legacy conversation(s), but 1 failed. Please retry migration or delete corrupted legacy entries.',
      '已迁移 1 个旧版对话，但有 1 个失败。请重试迁移，或删除已损坏的旧版记录。',
      '旧形式の会話を 1 件移行しましたが、1 件は失敗しました。移行をやり直すか、破損した旧形式の項目を削除してください。'],
    ['an edit of a message that is no longer the last',
      'Unable to edit last message: message_not_last_user', '无法编辑最后一条消息：message_not_last_user', '最後のメッセージを編集できません：message_not_last_user'],
  ])('words %s in the language that shows it', async (name, en, zh, ja) => {
    const failure = await failures[name]();
    const shown = (language: UiLanguage) =>
      failure instanceof Error ? failureTextIn(failure, language) : errorBannerText(failure as never, language, new Date());
    expect([shown('en'), shown('zh'), shown('ja')]).toEqual([en, zh, ja]);
  });
});

describe('stored chats opened after a star or rename', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const savedMessages = (h: Awaited<ReturnType<typeof setup>>, id: string) =>
    h.savedSessions().filter((s) => s.id === id).map((s) => s.messages.length);

  it.each([
    ['starred', (h: Awaited<ReturnType<typeof setup>>) => h.system.store.toggleStar('old')],
    ['renamed', (h: Awaited<ReturnType<typeof setup>>) => h.system.store.renameSession('old', 'Mine')],
  ])('shows a conversation %s before it was opened and never saves it empty', async (_name, change) => {
    const h = await setup({ current: 'new' });
    await change(h);
    await h.system.actions.loadSession('old');
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer']);
    await h.system.actions.loadSession('new');
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(3000);
    expect(savedMessages(h, 'old').length).toBeGreaterThan(0);
    expect(savedMessages(h, 'old').every((n) => n === 2)).toBe(true);
  });

  it('does not write a view made before the stored chat was read over it, and fills it on opening', async () => {
    const h = await setup({ current: 'new' });
    h.system.runtime.view('old');
    await h.system.store.toggleStar('old');
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(3000);
    expect(savedMessages(h, 'old')).toEqual([2]);
    await h.system.actions.loadSession('old');
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer']);
  });
});

describe('chat session actions', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('redraws streamed progress at most every 80 ms, keeping unchanged messages', async () => {
    const h = await setup({ current: 'new' });
    const before = h.state().messages[0];
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'more' }))!;
    const draws = vi.fn();
    h.system.subscribe(draws);
    for (let i = 0; i < 5; i += 1) {
      h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: `${i}`, step: 1, timestamp: 1 } });
    }
    expect(draws).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(80);
    expect(draws).toHaveBeenCalledTimes(1);
    expect(h.state().messages.at(-1)?.content).toBe('01234');
    expect(h.state().messages[0]).toBe(before);
  });

  it('refuses to delete or clear a session with queued work', async () => {
    const h = await setup({ current: 'new' });
    await h.system.runtime.enqueueChatMessage({ content: 'one' });
    await h.system.runtime.enqueueChatMessage({ content: 'two' });
    expect(await h.system.actions.deleteSession('new')).toEqual({ ok: false, reason: DELETE_BUSY_REASON });
    h.system.actions.clearChat();
    expect(h.state().error?.message).toBe('Cannot clear a conversation with running or queued tasks.');
    expect(h.test.callsOf('delete_chat_session')).toHaveLength(0);
  });

  it('switches to the newest other session after deleting the current one, or to a new one', async () => {
    const h = await setup({ current: 'new' });
    expect(await h.system.actions.deleteSession('new')).toEqual({ ok: true });
    expect(h.state().sessionId).toBe('old');
    expect(await h.system.actions.deleteSession('old')).toEqual({ ok: true });
    expect(h.state().sessionId).toMatch(/^session-/u);
  });

  it('words a failed delete', async () => {
    const h = await setup({
      current: 'new',
      answers: {
        delete_chat_session: () => {
          throw new Error('locked');
        },
      },
    });
    expect(await h.system.actions.deleteSession('old')).toEqual({ ok: false, reason: 'Failed to delete session files: locked' });
  });

  it('edits the last message while its answer streams: stops it and sends the edit with the same mode and model', async () => {
    const h = await setup({ current: 'new' });
    h.system.actions.setPermissionMode('full_access');
    const first = (await h.system.runtime.enqueueChatMessage({ content: 'draft', flowContext: { kind: 'x' } }))!;
    const user = h.state().messages.at(-2)!;
    const earlier = h.state().messages[0];
    expect(() => h.system.actions.editLastUserMessageAndResend(earlier.id, 'x')).toThrow(
      'Unable to edit last message: message_not_last_user',
    );
    expect(() => h.system.actions.editLastUserMessageAndResend(user.id, '  ')).toThrow(
      'Unable to edit last message: empty_message',
    );
    h.system.actions.editLastUserMessageAndResend(user.id, ' final ', 'en');
    expect(h.test.lastCall('stop_chat').args).toEqual({ requestId: first });
    const request = h.test.lastCall('start_chat').args!.request as Record<string, unknown>;
    expect(request).toMatchObject({ permission_mode: 'full_access', flow_context: { kind: 'x' }, ui_language: 'en' });
    expect((request.messages as Array<{ content: string }>).at(-1)?.content).toBe('final');
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer', 'final', '']);
    expect(h.system.runtime.task(first)).toBeUndefined();
  });

  it("keeps each conversation's permission mode for the next page, and forgets a deleted one", async () => {
    const h = await setup({ current: 'new' });
    h.system.actions.setPermissionMode('full_access');
    await h.system.actions.loadSession('old');
    h.system.actions.setPermissionMode('default_permissions');

    // The next page on the same storage.
    const next = createChatSystem(testChatSystemDeps(h.test.bridge, h.data));
    await next.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(next.runtime.permissionMode('new')).toBe('full_access');
    expect(next.getState()).toMatchObject({ sessionId: 'old', permissionMode: 'default_permissions' });
    expect(await next.actions.deleteSession('old')).toEqual({ ok: true });
    expect(createChatSystem(testChatSystemDeps(h.test.bridge, h.data)).runtime.permissionMode('old')).toBe('auto_review');
  });

  it('gives a model chosen before the first message to the new session', async () => {
    const h = await setup({ answers: { list_chat_sessions: () => [] } });
    h.system.actions.setSelectedModelId(' model-a ');
    await h.system.runtime.enqueueChatMessage({ content: 'hi' });
    expect((h.test.lastCall('start_chat').args!.request as { model_id: string }).model_id).toBe('model-a');
  });

  it('follows the current session with the model choice', async () => {
    const h = await setup({ current: 'new' });
    h.system.actions.setSelectedModelId('model-a');
    expect(h.state().selectedModelId).toBe('model-a');
    await h.system.actions.loadSession('old');
    expect(h.state().selectedModelId).toBeNull();
    expect(h.system.runtime.pendingModelId()).toBeNull();
    await h.system.actions.loadSession('new');
    expect(h.system.runtime.pendingModelId()).toBe('model-a');
  });

  it('keeps what streamed into a session in the background when the user opens it', async () => {
    const h = await setup({ current: 'new' });
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'live', targetSessionId: 'old' }))!;
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: 'streamed', timestamp: 1 } });
    await h.system.actions.loadSession('old');
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer', 'live', 'streamed']);
    expect(h.state()).toMatchObject({ isSessionLoading: false, isLoading: true });
  });

  it('keeps a session the user opened while the current one was being deleted', async () => {
    const h = await setup({
      current: 'new',
      answers: {
        list_chat_sessions: () => [summary('old', 10), summary('mid', 20), summary('new', 30)],
        delete_chat_session: undefined as never,
      },
    });
    const deleting = h.system.actions.deleteSession('new');
    await h.system.actions.loadSession('old');
    await vi.advanceTimersByTimeAsync(0);
    h.test.lastCall('delete_chat_session').resolve(null);
    expect(await deleting).toEqual({ ok: true });
    expect(h.state().sessionId).toBe('old');
    expect(h.state().messages.map((m) => m.content)).toEqual(['question', 'answer']);
  });

  it('saves the session it leaves at once when a new one starts', async () => {
    const h = await setup({ current: 'new' });
    h.system.runtime.view('new').messages = [...h.state().messages, { id: 'n', role: 'user', content: 'added' }];
    await h.system.actions.newSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.savedIds()).toContain('new');
    expect(h.test.lastCall('sync_chat_history').args).toMatchObject({ request: { session_id: 'new' } });
  });

  it('keeps what streamed before a cut stream in the saved message, with the cause after it', async () => {
    const h = await setup({ current: 'new' });
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'x' }))!;
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: 'Hello, ', textRole: 'draft', step: 1, timestamp: 1 } });
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: 'world', textRole: 'draft', step: 1, timestamp: 2 } });
    const cut = 'Stream error: error decoding response body; source[1]: transfer closed with outstanding read data remaining '
      + 'MODEL_PROVIDER_ERROR: The model service closed the connection mid-answer, before the answer was complete.';
    h.test.emit('chat:error', { request_id: requestId, error: cut });
    await vi.advanceTimersByTimeAsync(0);
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(0);
    const saved = h.savedSessions().filter((session) => session.id === 'new').at(-1)!;
    const failed = saved.messages.at(-1)!;
    expect(failed.content).toBe(`Hello, world\n\nError: ${cut}`);
    // Read back after a reload, the message shows both.
    expect(withShownFailure({ id: 'a', role: 'assistant', content: failed.content, completionStatus: 'error' }, 'en').content)
      .toBe('Hello, world\n\nError: The model service closed the connection mid-answer, before the answer was complete.');
  });

  // Each kind of failure text the core ends a turn with, as a user of their own endpoint meets it: the
  // message shows the same words live and after a reload, the core's explanation where it gave one, and the
  // page's network words only for what was the network.
  const OWN = { ownEndpoint: 'http://127.0.0.1:8000/v1' };
  const REPLAY_WAIT =
    'The model service ended its streamed answer without any content, and the same request sent again without streaming got no answer within 600 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). A server that answers one request at a time may still be busy with another chat or reading a long prompt: try again once it is free, or raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS. (Error reference: req-1-1)';
  const REPLAY_WAIT_ZH =
    '模型服务以流式方式结束了回答但没有任何内容，不使用流式再次发送的同一请求在 600 秒内没有得到回答（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。 一次只处理一个请求的服务器可能仍在处理另一个对话或读取很长的提示：请在它空闲后重试，或调高 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。（错误参考号：req-1-1）';
  const DECLINED =
    "The AI declined this request: I can't help with getting around another service's rate limit or its API key checks. Please adjust your question and try again. (Error reference: req-1-2)";
  const UNSTABLE =
    'The connection was unstable and the AI service could not return a response after several attempts. Please check your network connection and try again. (Error reference: req-1-1)';
  const NO_CONTENT = 'The AI returned no content this time. Please try again in a moment, or rephrase your question.';
  const WINDOW =
    "The model's context window is 4096 tokens, and at most 3840 of them hold a prompt beside the answer, but the agent's instructions and tool definitions alone take 7658 tokens as the server counts them, so no message fits beside them. Use a model with a longer context window, or start the model server with a larger context size if the model allows it.";
  const FIRST_BYTE =
    'The model service sent no response within 90 seconds: it took the request but no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.';
  const CUT = 'The model service closed the connection mid-answer, before the answer was complete.';
  it.each([
    ['a replay that got no answer in time', `EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ${REPLAY_WAIT}`, REPLAY_WAIT],
    ['the same in Chinese', `EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ${REPLAY_WAIT_ZH}`, REPLAY_WAIT_ZH],
    ['a refusal in the model\'s words', `EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ${DECLINED}`, DECLINED],
    ['an empty answer over an unstable connection', `EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ${UNSTABLE}`, UNSTABLE],
    ['an answer with nothing left to show', `EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ${NO_CONTENT}`, NO_CONTENT],
    ['a window too small for the instructions', `MODEL_PROVIDER_ERROR: ${WINDOW}`, WINDOW],
    ['a stream with no first byte in time', `Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: ${FIRST_BYTE}`, FIRST_BYTE],
    ['a server that never sent its response head', 'The model service sent no response within 90 seconds',
      'The model service sent no response within 90 seconds. Check that it is running and reachable, then try again; a server that reads long prompts slowly needs a longer wait (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS, at most 600).'],
    ['a refusal of the window in the server\'s words',
      'OpenAI-compatible API error 400 Bad Request: the request exceeds the available context size, try increasing it (n_prompt_tokens 7679, n_ctx 4096) (exceed_context_size_error)',
      'The model service refused the request (400 Bad Request): the request exceeds the available context size, try increasing it (n_prompt_tokens 7679, n_ctx 4096) (exceed_context_size_error).'],
    ['a stream error naming a small window', "OpenAI-compatible stream error: This model's maximum context length is 512 tokens. (BadRequestError, 400)",
      "OpenAI-compatible stream error: This model's maximum context length is 512 tokens. (BadRequestError, 400)"],
    ['a refused key', 'OpenAI-compatible API error 401 Unauthorized: Incorrect API key provided (invalid_request_error, invalid_api_key)',
      'Your LLM endpoint http://127.0.0.1:8000/v1 refused the API key: Incorrect API key provided (invalid_request_error, invalid_api_key). Change the key in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel.'],
    ['a sign-in that is missing',
      'Missing Quillop/AI Tessmar API key for chat role (provider=openai). Checked: runtime.quillop_api_key, runtime.quillop_access_key, env_registry.quillop_api_key, LLM_CHAT_API_KEY, OPENAI_API_KEY',
      'Your sign-in state or API key is invalid. Sign in again or check settings.'],
    ['a rate limit with its words', 'OpenAI-compatible API error 429 Too Many Requests: Rate limit reached for requests (Retry-After: 20)',
      'The model service answered 429 Too Many Requests: Rate limit reached for requests (Retry-After: 20). Wait a moment, then try again.'],
    ['a refused connection', "POST http://127.0.0.1:8000/v1/chat/completions: Failed to connect to 127.0.0.1 port 8000 after 0 ms: Couldn't connect to server",
      'Nothing answered at 127.0.0.1:8000: the connection was refused. Check that your model server is running there, or change the Base URL in Settings → LLM Endpoint.'],
    ['a connection reset mid-answer',
      `Stream error: error decoding response body; source[1]: POST http://127.0.0.1:8000/v1/chat/completions: Recv failure: Connection reset by peer MODEL_PROVIDER_ERROR: ${CUT}`, CUT],
    ['a host name that does not resolve', 'POST http://llm.invalid/v1/chat/completions: Could not resolve host: llm.invalid',
      'Network issue. Check your connection and try again.'],
    ['a turn out of steps', 'Reached max steps without completion', 'Reached max steps without completion'],
  ])('shows %s in the same words live and after a reload', async (_name, error, shown) => {
    const h = await setup({ current: 'new' });
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'x' }))!;
    h.test.emit('chat:error', { request_id: requestId, error });
    await vi.advanceTimersByTimeAsync(0);
    const live = h.state().messages.at(-1)!;
    expect(withShownFailure(live, 'en', OWN).content).toBe(`Error: ${shown}`);
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(0);
    const saved = h.savedSessions().filter((session) => session.id === 'new').at(-1)!;
    expect(saved.messages.at(-1)!.content).toBe(live.content);

    const reloaded = await setup({ current: 'new', answers: { get_chat_session: () => saved } });
    const again = reloaded.state().messages.at(-1)!;
    expect(again.completionStatus).toBe('error');
    expect(withShownFailure(again, 'en', OWN).content).toBe(`Error: ${shown}`);
  });

  it('saves and syncs every open session at once when the window is hidden', async () => {
    const h = await setup({ current: 'new' });
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'x' }))!;
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'tool', toolName: 'files', step: 1, timestamp: 1 } });
    const savesBefore = h.savedIds().length;
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.savedIds().length).toBeGreaterThan(savesBefore);
    expect(h.test.callsOf('sync_chat_history').length).toBeGreaterThan(0);
  });
});

describe('sending into a session whose stored chat is not loaded', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const contents = (list: Array<{ content: string }>) => list.map((m) => m.content);

  it('waits for the stored chat when a message comes during start-up and adds the message after it', async () => {
    let sending: Promise<string | null> = Promise.resolve(null);
    const h = await setup({
      current: 'new',
      awaitStart: false,
      answers: { get_chat_session: undefined as never },
      early: (system) => {
        sending = system.runtime.enqueueChatMessage({ content: 'live' });
      },
    });
    expect(h.startedIds()).toEqual([]);
    h.test.lastCall('get_chat_session').resolve(stored('new'));
    const requestId = (await sending)!;
    await h.started;
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: 'streamed', timestamp: 1 } });
    h.test.emit('chat:done', { request_id: requestId, content: 'streamed' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(contents(h.state().messages)).toEqual(['question', 'answer', 'live', 'streamed']);
    const saves = h.savedSessions().filter((session) => session.id === 'new');
    expect(saves.length).toBeGreaterThan(0);
    expect(saves.every((session) => session.messages.length === 4)).toBe(true);
  });

  it.each([
    ['fails', () => {
      throw new Error('unreadable');
    }],
    ['answers nothing', () => null],
  ])('refuses a message when the stored chat read %s, keeping the text and the stored chat', async (_name, read) => {
    const h = await setup({ current: 'new', answers: { get_chat_session: read } });
    expect(h.state()).toMatchObject({ sessionId: 'new', isSessionLoading: false, messages: [] });
    h.system.runtime.handleInputChange('keep me');
    expect(await h.system.handleSubmit()).toBe(false);
    h.system.runtime.setMessages((list) => [...list, { id: 'export-1', role: 'assistant', content: '' }]);
    h.system.flushAll();
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.state()).toMatchObject({ messages: [], input: 'keep me', error: { message: UNLOADED_TEXT, text: { key: 'chat.notLoaded' } } });
    expect(h.startedIds()).toEqual([]);
    expect(h.savedIds()).not.toContain('new');
    await expect(h.system.runtime.enqueueChatMessage({ content: 'scheduled', targetSessionId: 'new' })).rejects.toThrow(UNLOADED_TEXT);
  });

  it('reads the stored chat again when a message is sent after a failed read', async () => {
    let readable = false;
    const h = await setup({
      current: 'new',
      answers: {
        get_chat_session: (args) => {
          if (!readable) throw new Error('busy');
          return stored(args!.sessionId as string);
        },
      },
    });
    readable = true;
    h.system.runtime.handleInputChange('again');
    expect(await h.system.handleSubmit()).toBe(true);
    expect(contents(h.state().messages)).toEqual(['question', 'answer', 'again', '']);
    expect(h.state().input).toBe('');
    expect(h.startedIds()).toHaveLength(1);
  });
});

describe('exporting the conversation', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const exported = { status: 'exported', file_path: '/s/new/T_new.html', html_file_path: '/s/new/T_new.html' };

  it('sends the session with its messages and keeps the files as a saved message', async () => {
    const h = await setup({ current: 'new', answers: { export_report: () => exported } });
    const response = await h.system.actions.exportReport({ format: 'html', uiLanguage: 'en' });
    expect(response).toEqual(exported);
    expect(h.test.lastCall('export_report').args).toEqual({
      request: {
        session_id: 'new',
        session_title: 'T new',
        messages: [
          { role: 'user', content: 'question' },
          { role: 'assistant', content: 'answer' },
        ],
        format: 'html',
        ui_language: 'en',
      },
    });
    expect(h.system.actions.addExportResult('new', response, 'en')).toBe(true);
    const last = h.state().messages.at(-1)!;
    expect(last).toMatchObject({ role: 'assistant', content: '', artifacts: [{ label: 'HTML export file', pathOrUrl: '/s/new/T_new.html' }] });
    expect(last.id).toMatch(/^export-/u);
    // Saved like any other change: after the store's pause, not at once.
    expect(h.savedSessions().filter((x) => x.id === 'new')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2500);
    const saved = h.savedSessions().filter((x) => x.id === 'new').at(-1)!;
    expect(saved.messages).toHaveLength(3);
  });

  it.each([
    ['outside the desktop shell', { inShell: false }, 'Export is only supported in the desktop app runtime.'],
    [
      'a core that refuses the call',
      {
        answers: {
          export_report: () => {
            throw new Error('Unsupported export format: pdf');
          },
        },
      },
      'Unsupported export format: pdf',
    ],
  ] as [string, Options, string][])('answers an error %s', async (_name, options, reason) => {
    const h = await setup({ current: 'new', ...options });
    expect(await h.system.actions.exportReport({ format: 'pdf' })).toEqual({ status: 'error', reason });
    expect(h.system.actions.addExportResult('new', { status: 'error', reason }, 'en')).toBe(false);
    expect(h.state().messages.some((m) => m.id.startsWith('export-'))).toBe(false);
    expect(h.test.callsOf('export_report')).toHaveLength(options.inShell === false ? 0 : 1);
  });
});

describe('a chat another page saved', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The core's copy of session "new": another page's turn added after the stored one.
  const withOtherTurn = (revision: number) => ({
    ...stored('new'),
    revision,
    messages: [
      ...stored('new').messages,
      { id: 'b-u', role: 'user', content: 'from the other page' },
      { id: 'b-a', role: 'assistant', content: 'answered there', completionStatus: 'done' },
    ],
  });

  // The same copy as the other page stores it when the core starts its turn "req-b".
  const withTurnStarted = (revision: number) => ({
    ...stored('new'),
    revision,
    messages: [
      ...stored('new').messages,
      { id: 'b-u', role: 'user', content: 'from the other page' },
      { id: 'b-a', role: 'assistant', content: '', requestId: 'req-b' },
    ],
  });

  it('shows what the other page stored when it runs nothing there, and not while it streams', async () => {
    let core: Record<string, unknown> = { ...stored('new'), revision: 1 };
    const h = await setup({ current: 'new', answers: { get_chat_session: () => core } });
    const contents = () => h.state().messages.map((m) => m.content);
    expect(contents()).toEqual(['question', 'answer']);

    core = withOtherTurn(2);
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 2, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(contents()).toEqual(['question', 'answer', 'from the other page', 'answered there']);

    // While this page streams an answer, the view stays as it is.
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'mine' }))!;
    h.test.lastCall('start_chat').resolve(requestId);
    h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: 'Stream', step: 1, timestamp: 1 } });
    await vi.advanceTimersByTimeAsync(100);
    const streaming = contents();
    core = { ...withOtherTurn(3), messages: [...withOtherTurn(3).messages, { id: 'c-u', role: 'user', content: 'later' }] };
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 3, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(contents()).toEqual(streaming);
    expect(contents()).not.toContain('later');
  });

  it('names the revision it read in its saves, and reads the chat again when its save was merged', async () => {
    let core: Record<string, unknown> = { ...stored('new'), revision: 4 };
    const h = await setup({
      current: 'new',
      answers: {
        get_chat_session: () => core,
        save_chat_session: () => {
          core = { ...withOtherTurn(6), messages: [...withOtherTurn(6).messages] };
          return { ...summary('new', 10), revision: 6, merged: true };
        },
      },
    });
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'mine' }))!;
    h.test.lastCall('start_chat').resolve(requestId);
    h.test.emit('chat:done', { request_id: requestId, content: 'my answer' });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.savedSessions().at(-1)).toMatchObject({ revision: 4 });
    // The merged chat is shown, and the transcript is written from it: here the core's
    // double holds the other page's turn.
    expect(h.state().messages.map((m) => m.content)).toContain('answered there');
    const transcript = h.test.lastCall('sync_chat_history').args!.request as { messages: Array<{ content: string }> };
    expect(transcript.messages.map((m) => m.content)).toContain('answered there');
  });

  it('follows a turn the other page runs: its question and answer show here as they stream, and it ends here too', async () => {
    let core: Record<string, unknown> = { ...stored('new'), revision: 1 };
    let running: unknown[] = [];
    const h = await setup({
      current: 'new',
      answers: {
        get_chat_session: () => core,
        get_running_requests: () => running,
        get_running_request_progress: () => [{ type: 'text', text: 'Hello ', textRole: 'draft', step: 1, timestamp: 1 }],
      },
    });
    const contents = () => h.state().messages.map((m) => m.content);
    const draft = () => h.state().progressHistory.map((item) => item.text ?? '').join('');

    // An event of a request this page has never seen, before the other page stored the turn: nothing to follow yet.
    h.test.emit('chat:progress', { request_id: 'req-b', progress: { type: 'text', text: 'Hello ', textRole: 'draft', step: 1, timestamp: 1 } });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.test.callsOf('get_running_request_progress')).toHaveLength(0);

    // The other page stores its turn as the core starts it; this page shows the question and follows the answer.
    core = withTurnStarted(2);
    running = [{ request_id: 'req-b', session_id: 'new', started_at: 1 }];
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 2, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(contents()).toContain('from the other page');
    expect(h.state().isLoading).toBe(true);
    expect(draft()).toBe('Hello ');
    h.test.emit('chat:progress', { request_id: 'req-b', progress: { type: 'text', text: 'world', textRole: 'draft', step: 1, timestamp: 2 } });
    await vi.advanceTimersByTimeAsync(100);
    expect(draft()).toBe('Hello world');

    h.test.emit('chat:done', { request_id: 'req-b', content: 'Hello world' });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.state().isLoading).toBe(false);
    expect(h.state().messages.at(-1)).toMatchObject({ id: 'b-a', content: 'Hello world', completionStatus: 'done' });
  });

  it('ends a followed turn whose end it heard while it was still asking the core about it', async () => {
    let core: Record<string, unknown> = { ...stored('new'), revision: 1 };
    const h = await setup({
      current: 'new',
      answers: {
        get_chat_session: () => core,
        get_running_requests: () => (core.revision === 2 ? [{ request_id: 'req-b', session_id: 'new', started_at: 1 }] : []),
      },
    });
    core = withTurnStarted(2);
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 2, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    const saves = h.savedSessions().length;
    // The turn ends on the core before its progress answer reaches this page.
    h.test.emit('chat:done', { request_id: 'req-b', content: 'answered there' });
    h.test.lastCall('get_running_request_progress').resolve([]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.state().isLoading).toBe(false);
    expect(h.state().messages.at(-1)).toMatchObject({ id: 'b-a', content: 'answered there', completionStatus: 'done' });
    // The page that runs the turn stores it; this one shows what that page stored.
    expect(h.savedSessions()).toHaveLength(saves);
    core = {
      ...core,
      revision: 3,
      messages: [...(core.messages as unknown[]).slice(0, -1), { id: 'b-a', role: 'assistant', content: 'stored there', requestId: 'req-b', completionStatus: 'done' }],
    };
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 3, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.state().messages.at(-1)).toMatchObject({ id: 'b-a', content: 'stored there' });
  });

  it('leaves a refused credential of a turn it follows to the page that started it', async () => {
    const recoverFromAuthError = vi.fn(async () => 'refreshed' as const);
    let core: Record<string, unknown> = { ...stored('new'), revision: 1 };
    const h = await setup({
      current: 'new',
      deps: { recoverFromAuthError },
      answers: {
        get_chat_session: () => core,
        get_running_requests: () => (core.revision === 2 ? [{ request_id: 'req-b', session_id: 'new', started_at: 1 }] : []),
        get_running_request_progress: () => [],
      },
    });
    core = withTurnStarted(2);
    h.test.emit('chat-session-saved', { sessionId: 'new', revision: 2, title: 'T new', starred: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(h.state().isLoading).toBe(true);
    h.test.emit('chat:error', { request_id: 'req-b', error: 'HTTP 401 unauthorized' });
    await vi.advanceTimersByTimeAsync(100);
    expect(recoverFromAuthError).not.toHaveBeenCalled();
    expect(h.test.callsOf('start_chat')).toHaveLength(0);
    expect(h.state().isLoading).toBe(false);
    expect(h.state().messages.at(-1)).toMatchObject({ id: 'b-a', completionStatus: 'error' });
  });

  it('stores its own turn as soon as the core runs it, for the other pages to follow', async () => {
    const h = await setup({ current: 'new' });
    await vi.advanceTimersByTimeAsync(3000);
    const before = h.savedSessions().length;
    const requestId = (await h.system.runtime.enqueueChatMessage({ content: 'mine' }))!;
    h.test.lastCall('start_chat').resolve(requestId);
    await vi.advanceTimersByTimeAsync(10);
    const saved = h.savedSessions().slice(before);
    expect(saved.at(-1)?.messages.map((m) => m.content)).toEqual(['question', 'answer', 'mine', '']);
  });
});
