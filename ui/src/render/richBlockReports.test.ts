import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../bridge/bridge';
import { reportClientWarnEvent, sessionIdHash, thrownMessage, thrownName } from './richBlockReports';
import { sharedLoader } from '../chat/components/rich/libraries';

afterEach(() => vi.restoreAllMocks());

describe('client warning reports of rich blocks', () => {
  it('hashes the session id to the first 8 bytes of its SHA-256 in hex', async () => {
    // sha256('session-1-abc') = ce73984448a54e5a...
    expect(await sessionIdHash('session-1-abc')).toBe('ce73984448a54e5a');
  });

  it('sends only the events the core accepts, with the session hash, and keeps the rest in the console', async () => {
    const invoke = vi.fn(async () => null) as unknown as Invoke & ReturnType<typeof vi.fn>;
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    await reportClientWarnEvent('chat.markdown.mermaid.render_failed', { char_count: 3 }, 's1', invoke);
    await reportClientWarnEvent('chat.markdown.mermaid.unclosed_fence_detected', { block_count: 1 }, null, invoke);
    await reportClientWarnEvent('chat.markdown.echarts.render_failed', { char_count: 3 }, 's1', invoke);
    expect(invoke.mock.calls).toEqual([
      ['log_client_warn_event', { eventName: 'chat.markdown.mermaid.render_failed', fields: { char_count: 3, session_id_hash: await sessionIdHash('s1') } }],
      ['log_client_warn_event', { eventName: 'chat.markdown.mermaid.unclosed_fence_detected', fields: { block_count: 1 } }],
    ]);
    expect(info).toHaveBeenCalledWith('Client warn event chat.markdown.echarts.render_failed:', expect.objectContaining({ char_count: 3 }));
  });

  it('writes a refused report to the console only', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refusing = (async () => {
      throw new Error('The desktop shell is not available.');
    }) as Invoke;
    await expect(reportClientWarnEvent('chat.markdown.mermaid.render_failed', {}, undefined, refusing)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('Failed to log client warn event:', expect.any(Error));
  });

  it.each<[string, unknown, string, string]>([
    ['an error', new TypeError('bad atom'), 'bad atom', 'TypeError'],
    ['an error without a message', new Error(''), 'fallback', 'Error'],
    ['a thrown text', 'Parse error on line 2', 'Parse error on line 2', 'unknown'],
    ['an object with message and name', { message: 'no layout', name: 'LayoutError' }, 'no layout', 'LayoutError'],
    ['nothing useful', 42, 'fallback', 'unknown'],
  ])('reads %s', (_name, thrown, message, name) => {
    expect(thrownMessage(thrown, 'fallback')).toBe(message);
    expect(thrownName(thrown)).toBe(name);
  });
});

describe('loading a drawing library', () => {
  it('shares one load, and forgets a failed one so that the next block tries again', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('chunk failed')).mockResolvedValue('library');
    const loader = sharedLoader(load);
    await expect(loader()).rejects.toThrow('chunk failed');
    const [first, second] = [loader(), loader()];
    expect(await first).toBe('library');
    expect(await second).toBe('library');
    expect(load).toHaveBeenCalledTimes(2);
  });
});
