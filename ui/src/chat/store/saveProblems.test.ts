import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTestBridge } from '../runtime/testBridge';
import { SAVE_RETRY_FIRST_MS, SAVE_RETRY_MAX_MS, createSaveProblems } from './saveProblems';
import { createSessionStore } from './sessionStore';

// The store against a bridge whose saves fail while `full`; the problems'
// retries flush by saving the cached copy again, as the page's saver does.
function setup(withProblems = true) {
  const disk = { full: true };
  const test = createTestBridge({
    list_chat_sessions: () => [],
    save_chat_session: () => {
      if (disk.full) throw new Error('No space left on device');
      return null;
    },
  });
  let reconnect = () => {};
  test.bridge.onReconnect = (listener) => {
    reconnect = listener;
    return () => {};
  };
  const clock = { now: () => Date.now(), setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  const store = createSessionStore({ bridge: test.bridge, clock, storage: { getItem: () => null, setItem: () => {}, removeItem: () => {} }, log: { warn: vi.fn(), error: vi.fn() }, inShell: true });
  const flush = vi.fn((id: string) => void store.saveSession(store.cachedRecord(id)!).catch(() => undefined));
  const changed = vi.fn();
  const problems = withProblems ? createSaveProblems({ bridge: test.bridge, clock, store, flush, changed }) : null!;
  return { disk, test, clock, store, problems, flush, changed, reconnect: () => reconnect() };
}

describe('save problems', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it('tries a failed save again after a wait that doubles up to a minute, and stops once it is written', async () => {
    const h = setup();
    const fresh = h.store.createSession();
    await h.store.saveSession({ ...fresh, messages: [{ id: 'u', role: 'user', content: 'hi' }] }).catch(() => undefined);
    expect(h.problems.problem(fresh.id)).toEqual({ store: 'chat', error: 'No space left on device', retried: true });
    const waits: number[] = [];
    for (let round = 0; round < 6; round += 1) {
      const before = h.flush.mock.calls.length;
      let waited = 0;
      while (h.flush.mock.calls.length === before) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1000;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([SAVE_RETRY_FIRST_MS, 10_000, 20_000, 40_000, SAVE_RETRY_MAX_MS, SAVE_RETRY_MAX_MS]);

    h.disk.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MAX_MS);
    expect(h.problems.problem(fresh.id)).toBeNull();
    expect(h.store.unsavedSessionIds()).toEqual([]);
    const calls = h.flush.mock.calls.length;
    await vi.advanceTimersByTimeAsync(5 * SAVE_RETRY_MAX_MS);
    expect(h.flush.mock.calls.length).toBe(calls);
  });

  it('saves again when the bridge reconnects, and shows what the core could not write until dismissed or saved', async () => {
    const h = setup();
    h.problems.report({ session_id: 's1', store: 'session_state', error: 'No space left on device' });
    expect(h.problems.problem('s1')).toEqual({ store: 'session_state', error: 'No space left on device', retried: false });
    h.problems.dismiss('s1');
    expect(h.problems.problem('s1')).toBeNull();
    expect(h.changed).toHaveBeenCalledTimes(2);
    // Told again, then a save of that conversation goes through: the disk has room again.
    h.problems.report({ session_id: 's1', store: 'tool_result', error: 'No space left on device' });
    h.disk.full = false;
    await h.store.saveSession({ ...h.store.createSession(), id: 's1' });
    expect(h.problems.problem('s1')).toBeNull();
    h.disk.full = true;

    const fresh = h.store.createSession();
    await h.store.saveSession(fresh).catch(() => undefined);
    h.flush.mockClear();
    h.reconnect();
    expect(h.flush).toHaveBeenCalledWith(fresh.id);
    h.problems.dispose();
  });

  it('takes up the failures that came before it was loaded', async () => {
    const h = setup(false);
    const fresh = h.store.createSession();
    await h.store.saveSession(fresh).catch(() => undefined);
    const problems = createSaveProblems({ bridge: h.test.bridge, clock: h.clock, store: h.store, flush: h.flush, changed: vi.fn() });
    expect(problems.problem(fresh.id)?.store).toBe('chat');
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_FIRST_MS);
    expect(h.flush).toHaveBeenCalledWith(fresh.id);
    problems.dispose();
  });
});
