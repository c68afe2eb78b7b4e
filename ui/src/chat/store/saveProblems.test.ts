import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { asConnectionFailure } from '../../bridge/bridge';
import { createChatSystem } from '../runtime/chatSystem';
import { createTestBridge, type TestBridge } from '../runtime/testBridge';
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
const noSpace = 'failed to write chat.session.json: No space left on device';

// A chat system showing "a" on a bridge that, like the core, tells every
// window of a save that failed while `full` and of one that went through.
async function setup() {
  // `full` refuses the stored chat's writes, `transcriptFull` the transcript's; `dropOn` names the
  // call under way when the connection goes (the core ended or was killed), which it fails.
  const disk = { full: true, transcriptFull: false, dropOn: '' };
  const dropIf = (command: string) => {
    if (disk.dropOn !== command) return;
    disk.dropOn = '';
    bridge.setConnection('lost');
    throw asConnectionFailure(new Error('The connection to the Ostrel core was closed.'));
  };
  let revision = 0;
  let bridge: TestBridge;
  bridge = createTestBridge({
    get_app_paths: () => ({ max_concurrent_tasks: 3 }),
    get_running_requests: () => [],
    list_chat_sessions: () => [summary('a'), summary('b')],
    reconcile_chat_sessions: () => [],
    get_chat_session: (args) => stored(args!.sessionId as string),
    save_chat_session: (args) => {
      dropIf('save_chat_session');
      const id = (args!.request as { session: { id: string } }).session.id;
      if (disk.full) {
        bridge.emit(WRITE_FAILED_EVENT, { session_id: id, store: 'chat', error: noSpace });
        throw new Error(noSpace);
      }
      revision += 1;
      bridge.emit('chat-session-saved', { sessionId: id, revision });
      return { revision };
    },
    sync_chat_history: (args) => {
      dropIf('sync_chat_history');
      const id = (args!.request as { session_id: string }).session_id;
      if (disk.full || disk.transcriptFull) {
        bridge.emit(WRITE_FAILED_EVENT, { session_id: id, store: 'transcript', error: noSpace });
        throw new Error(noSpace);
      }
      return null;
    },
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
  });
  const reconnectListeners = new Set<() => void>();
  bridge.bridge.onReconnect = (listener) => {
    reconnectListeners.add(listener);
    return () => void reconnectListeners.delete(listener);
  };
  const reconnect = () => {
    bridge.setConnection('connected');
    for (const listener of [...reconnectListeners]) listener();
  };
  const deps = testChatSystemDeps(bridge.bridge, { [CURRENT_SESSION_KEY]: 'a' });
  const system = createChatSystem(deps);
  await system.start();
  const win = new EventTarget();
  const problems = ensureSaveProblems(system, win);
  await vi.advanceTimersByTimeAsync(0);
  // Whether closing the page now would ask first.
  const closeAsks = () => {
    const closing = new Event('beforeunload', { cancelable: true });
    win.dispatchEvent(closing);
    return closing.defaultPrevented;
  };
  const saves = () => bridge.callsOf('save_chat_session');
  // The message texts of each transcript written.
  const transcripts = () =>
    bridge
      .callsOf('sync_chat_history')
      .map((c) => (c.args!.request as { messages: Array<{ content: string }> }).messages.map((m) => m.content));
  // The current view gets an answer the user sees, and is saved at once.
  const answer = () => {
    system.runtime.setMessages((list) => [...list, { id: 'x', role: 'assistant', content: 'seen' }]);
    system.flushAll();
  };
  return { disk, test: bridge, system, log: deps.log as { warn: ReturnType<typeof vi.fn>; error: ReturnType<typeof vi.fn> }, problems, closeAsks, saves, transcripts, answer, reconnect };
}

describe('save problems', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    activeSaveProblems()?.dispose();
    vi.useRealTimers();
  });

  it('writes a refused save again after a wait that doubles up to a minute, asks before a close, and stops once it is written', async () => {
    const h = await setup();
    h.answer();
    await vi.waitFor(() => expect(h.problems.problem('a')).toEqual({ store: 'chat', error: noSpace }));
    // The times of the saves from the one that failed first.
    const times = [Date.now()];
    while (times.length < 7) {
      const before = h.saves().length;
      await vi.advanceTimersByTimeAsync(1000);
      if (h.saves().length > before) times.push(Date.now());
    }
    expect(times.slice(1).map((at, i) => at - times[i])).toEqual([SAVE_RETRY_FIRST_MS, 10_000, 20_000, 40_000, SAVE_RETRY_MAX_MS, SAVE_RETRY_MAX_MS]);
    expect(h.closeAsks()).toBe(true);

    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MAX_MS);
    expect(h.problems.problem('a')).toBeNull();
    expect(h.problems.hasUnsaved()).toBe(false);
    expect(h.closeAsks()).toBe(false);
    const saved = h.saves().at(-1)!.args as { request: { session: { messages: Array<{ content: string }> } } };
    expect(saved.request.session.messages.map((m) => m.content)).toEqual(['question', 'seen']);
    const count = h.saves().length;
    await vi.advanceTimersByTimeAsync(5 * SAVE_RETRY_MAX_MS);
    expect(h.saves().length).toBe(count);
  });

  it("writes again on reconnect and on leaving, and shows the core's own failures until dismissed or saved", async () => {
    const h = await setup();
    h.answer();
    await vi.waitFor(() => expect(h.problems.hasUnsaved()).toBe(true));
    for (const leave of [h.reconnect, () => void h.closeAsks()]) {
      const before = h.saves().length;
      leave();
      await vi.advanceTimersByTimeAsync(0);
      expect(h.saves().length).toBe(before + 1);
    }

    h.test.emit(WRITE_FAILED_EVENT, { session_id: 'b', store: 'session_state', error: 'No space left on device' });
    expect(h.problems.problem('b')).toEqual({ store: 'session_state', error: 'No space left on device' });
    h.problems.dismiss('b');
    expect(h.problems.problem('b')).toBeNull();
    // The unsaved chat's note stays while a later failure of another store comes, and neither is dismissed.
    h.test.emit(WRITE_FAILED_EVENT, { session_id: 'a', store: 'memory', error: 'database or disk is full' });
    h.problems.dismiss('a');
    expect(h.problems.problem('a')).toEqual({ store: 'chat', error: noSpace });
    // A save that goes through ends both.
    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MAX_MS);
    expect(h.problems.problem('a')).toBeNull();
  });

  it('brings the transcript up to date with the save that goes through after a refused write', async () => {
    const h = await setup();
    h.answer();
    await vi.waitFor(() => expect(h.problems.hasUnsaved()).toBe(true));
    expect(h.transcripts()).toEqual([]);
    // Room again: the next try writes the stored chat, then its transcript.
    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_FIRST_MS);
    expect(h.problems.hasUnsaved()).toBe(false);
    expect(h.transcripts()).toEqual([['question', 'seen']]);

    // A transcript refused alone is written with the next save, a deferred one too.
    h.disk.transcriptFull = true;
    h.system.runtime.setMessages((list) => [...list, { id: 'y', role: 'assistant', content: 'more' }]);
    h.system.flushAll();
    await vi.waitFor(() => expect(h.transcripts()).toHaveLength(2));
    h.disk.transcriptFull = false;
    h.system.runtime.setMessages((list) => [...list, { id: 'z', role: 'user', content: 'last' }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.transcripts().at(-1)).toEqual(['question', 'seen', 'more', 'last']);
    const written = h.transcripts().length;
    // Once it is up to date, a deferred save writes no transcript.
    h.system.runtime.setMessages((list) => [...list, { id: 'w', role: 'assistant', content: 'again' }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.transcripts()).toHaveLength(written);
  });

  it.each(['save_chat_session', 'sync_chat_history'])(
    'writes again on reconnect what went with the connection during %s, and reports no error',
    async (command) => {
      const h = await setup();
      h.disk.full = false;
      h.disk.dropOn = command;
      h.answer();
      await vi.advanceTimersByTimeAsync(0);
      expect(h.disk.dropOn).toBe('');
      expect(h.log.error).not.toHaveBeenCalled();
      const [saves, transcripts] = [h.saves().length, h.transcripts().length];
      h.reconnect();
      await vi.advanceTimersByTimeAsync(0);
      // The stored chat again only when its own save went; the transcript in both.
      expect(h.saves().length - saves).toBe(command === 'save_chat_session' ? 1 : 0);
      expect(h.transcripts().length - transcripts).toBe(1);
      expect(h.transcripts().at(-1)).toEqual(['question', 'seen']);
      // Written once: a later reconnect has nothing left to write.
      h.reconnect();
      await vi.advanceTimersByTimeAsync(0);
      expect(h.transcripts().length - transcripts).toBe(1);
      expect(h.problems.hasUnsaved()).toBe(false);
    },
  );

  it('writes a rename that went with the connection again on reconnect', async () => {
    const h = await setup();
    h.disk.full = false;
    h.disk.dropOn = 'save_chat_session';
    await h.system.store.renameSession('a', 'Renamed').catch(() => undefined);
    expect(h.disk.dropOn).toBe('');
    const saves = h.saves().length;
    h.reconnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves().length).toBe(saves + 1);
    expect((h.saves().at(-1)!.args as { request: { session: { title: string } } }).request.session.title).toBe('Renamed');
  });

  it('follows one chat system at a time', async () => {
    const first = await setup();
    expect(ensureSaveProblems(first.system)).toBe(first.problems);
    const second = await setup();
    expect(activeSaveProblems()).toBe(second.problems);
    first.test.emit(WRITE_FAILED_EVENT, { session_id: 'a', store: 'tool_result', error: 'x' });
    expect(second.problems.problem('a')).toBeNull();
  });
});
