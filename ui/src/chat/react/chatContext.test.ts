// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { watchWindowForFlush } from './chatContext';

describe('window flush', () => {
  it('saves when the window is hidden or closing, and stops after teardown', () => {
    const flushAll = vi.fn();
    const stop = watchWindowForFlush({ flushAll }, document, window);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    window.dispatchEvent(new Event('beforeunload'));
    expect(flushAll).toHaveBeenCalledTimes(2);
    stop();
    window.dispatchEvent(new Event('pagehide'));
    expect(flushAll).toHaveBeenCalledTimes(2);
  });
});
