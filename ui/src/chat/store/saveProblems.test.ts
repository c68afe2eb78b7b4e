import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createChatSystem } from '../runtime/chatSystem';
import { createTestBridge } from '../runtime/testBridge';
import { testChatSystemDeps } from '../runtime/testChatSystem';
import { CURRENT_SESSION_KEY } from './localSessions';
import { SAVE_RETRY_FIRST_MS, SAVE_RETRY_MAX_MS, WRITE_FAILED_EVENT, activeSaveProblems, ensureSaveProblems } from './saveProblems';

const summary = (id: string) => ({ id, title: `T ${id}`, createdAt: 1, updatedAt: 10, messageCount: 2, starred: false });
const stored = (id: string) => ({
  ...summary(id),
  messages: [{ id: `${id}-u`, role: 'user', content: 'question' }],
  progressByMessageId: {},
  operationSnapshotsByMessageId: {},
  contextUsage: null,
  selectedModelId: null,
});

// A chat system on a bridge whose saves fail while `full`, showing "a", with its problems started.
async function setup() {
  const disk = { full: true };
  const test = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: 3 }),
    get_running_requests: () => [],
    list_chat_sessions: () => [summary('a'), summary('b')],
    reconcile_chat_sessions: () => [],
    get_chat_session: (args) => stored(args!.sessionId as string),
    save_chat_session: () => {
      if (disk.full) throw new Error('No space left on device');
      return null;
    },
    sync_chat_history: () => null,
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
  });
  let reconnect = () => {};
  test.bridge.onReconnect = (listener) => {
    reconnect = listener;
    return () => {};
  };
  const system = createChatSystem(testChatSystemDeps(test.bridge, { [CURRENT_SESSION_KEY]: 'a' }));
  await system.start();
  await vi.advanceTimersByTimeAsync(0);
  const win = new EventTarget();
  const problems = ensureSaveProblems(system, win);
  // Whether closing the page now would ask first.
  const closeAsks = () => {
    const closing = new Event('beforeunload', { cancelable: true });
    win.dispatchEvent(closing);
    return closing.defaultPrevented;
  };
  const saves = () => test.callsOf('save_chat_session').length;
  // The current view gets an answer the user sees, and is saved at once.
  const answer = () => {
    system.runtime.setMessages((list) => [...list, { id: 'x', role: 'assistant', content: 'seen' }]);
    system.flushAll();
  };
  return { disk, test, system, problems, closeAsks, saves, answer, reconnect: () => reconnect() };
}

describe('save problems', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    activeSaveProblems()?.dispose();
    vi.useRealTimers();
  });

  it('tries a failed save again after a wait that doubles up to a minute, asks before a close, and stops once it is written', async () => {
    const h = await setup();
    h.answer();
    await vi.waitFor(() => expect(h.problems.problem('a')).toEqual({ store: 'chat', error: 'No space left on device', retried: true }));
    // The times of the saves from the one that failed first.
    const times = [Date.now()];
    while (times.length < 7) {
      const before = h.saves();
      await vi.advanceTimersByTimeAsync(1000);
      if (h.saves() > before) times.push(Date.now());
    }
    const waits = times.slice(1).map((at, i) => at - times[i]);
    expect(waits).toEqual([SAVE_RETRY_FIRST_MS, 10_000, 20_000, 40_000, SAVE_RETRY_MAX_MS, SAVE_RETRY_MAX_MS]);
    expect(h.closeAsks()).toBe(true);

    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MAX_MS);
    expect(h.problems.problem('a')).toBeNull();
    expect(h.closeAsks()).toBe(false);
    const saved = h.test.lastCall('save_chat_session').args as { request: { session: { messages: Array<{ content: string }> } } };
    expect(saved.request.session.messages.map((m) => m.content)).toEqual(['question', 'seen']);
    const calls = h.saves();
    await vi.advanceTimersByTimeAsync(5 * SAVE_RETRY_MAX_MS);
    expect(h.saves()).toBe(calls);
  });

  it("saves again on reconnect and on leaving, and shows the core's own failure until dismissed or saved", async () => {
    const h = await setup();
    h.answer();
    await vi.waitFor(() => expect(h.problems.problem('a')).not.toBeNull());
    let before = h.saves();
    h.reconnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves()).toBe(before + 1);
    before = h.saves();
    h.closeAsks();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves()).toBe(before + 1);

    h.test.emit(WRITE_FAILED_EVENT, { session_id: 'b', store: 'session_state', error: 'No space left on device' });
    expect(h.problems.problem('b')).toEqual({ store: 'session_state', error: 'No space left on device', retried: false });
    h.problems.dismiss('b');
    expect(h.problems.problem('b')).toBeNull();
    // Told again, then a save of that conversation goes through: the disk has room again.
    h.test.emit(WRITE_FAILED_EVENT, { session_id: 'a', store: 'memory', error: 'database or disk is full' });
    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MAX_MS);
    expect(h.problems.problem('a')).toBeNull();
  });

  it('takes up the failures that came before it started, once per chat system', async () => {
    const h = await setup();
    h.problems.dispose();
    h.answer();
    await vi.waitFor(() => expect(h.system.store.failedWrites.size).toBe(1));
    const problems = ensureSaveProblems(h.system, new EventTarget());
    expect(ensureSaveProblems(h.system)).toBe(problems);
    expect(problems.problem('a')?.store).toBe('chat');
    const before = h.saves();
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_FIRST_MS);
    expect(h.saves()).toBe(before + 1);
  });
});
