import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSaveScheduler } from './saveScheduler';

describe('session save debounce', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const make = () => {
    const saves: Array<[string, string]> = [];
    const scheduler = createSaveScheduler(
      { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
      (id, mode) => saves.push([id, mode]),
    );
    return { saves, scheduler };
  };

  it('saves once, 2 s after the last change', () => {
    const { saves, scheduler } = make();
    scheduler.schedule('s1');
    vi.advanceTimersByTime(1500);
    scheduler.schedule('s1');
    vi.advanceTimersByTime(1999);
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([['s1', 'defer']]);
  });

  it('keeps a requested flush when a later change asks only for a deferred save', () => {
    const { saves, scheduler } = make();
    scheduler.schedule('s1', 'flush');
    scheduler.schedule('s1');
    scheduler.schedule('s2');
    vi.advanceTimersByTime(2000);
    expect(saves).toEqual([
      ['s1', 'flush'],
      ['s2', 'defer'],
    ]);
  });

  it('flushes at once and cancels the pending timer', () => {
    const { saves, scheduler } = make();
    scheduler.schedule('s1');
    scheduler.flush('s1');
    vi.advanceTimersByTime(5000);
    expect(saves).toEqual([['s1', 'flush']]);
  });

  it('flushes every pending session and the given ones when the window hides', () => {
    const { saves, scheduler } = make();
    scheduler.schedule('a');
    scheduler.flushAll(['b', 'a']);
    vi.advanceTimersByTime(5000);
    expect(saves).toEqual([
      ['a', 'flush'],
      ['b', 'flush'],
    ]);
  });

  describe('a soon flush', () => {
    it('runs in the next task, once, and a change meanwhile neither delays it nor adds a save', () => {
      const { saves, scheduler } = make();
      scheduler.schedule('s1');
      scheduler.flushSoon('s1');
      expect(saves).toEqual([]);
      scheduler.schedule('s1');
      scheduler.flushSoon('s1');
      vi.advanceTimersByTime(0);
      expect(saves).toEqual([['s1', 'flush']]);
      vi.advanceTimersByTime(5000);
      expect(saves).toEqual([['s1', 'flush']]);
    });

    it.each([
      ['a flush', (s: ReturnType<typeof make>['scheduler']) => s.flush('s1')],
      ['the window hiding', (s: ReturnType<typeof make>['scheduler']) => s.flushAll()],
    ])('runs at once on %s, and not again', (_name, hurry) => {
      const { saves, scheduler } = make();
      scheduler.flushSoon('s1');
      hurry(scheduler);
      expect(saves).toEqual([['s1', 'flush']]);
      vi.advanceTimersByTime(5000);
      expect(saves).toEqual([['s1', 'flush']]);
    });
  });
});
