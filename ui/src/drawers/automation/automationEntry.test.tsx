// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConnectionState, Invoke, Listen } from '../../bridge/bridge';
import type { ConnectionSource } from '../../bridge/connection';
import { testConnection } from '../../bridge/testConnection';
import { render } from '../../chat/components/testRender';
import { initialRefreshTokens } from '../refreshTokens';
import type { EntryInput } from '../workbenchEntry';
import { AUTOMATION_POLL_MS, useAutomationEntry } from './automationEntry';

const task = (over: Record<string, unknown> = {}) => ({
  id: 'task-1', name: 'Digest', prompt: 'Summarise', schedule: { kind: 'daily', hour: 9, minute: 0 }, enabled: true,
  created_at: '2026-12-01T00:00:00Z', updated_at: '2026-12-01T00:00:00Z', ...over,
});

function Probe({ invoke, automation, running, onEntry, listen, connection }: {
  invoke: Invoke; automation: number; running: number; onEntry: (e: EntryInput) => void; listen?: Listen; connection?: ConnectionSource;
}) {
  onEntry(useAutomationEntry({ invoke, inShell: true, uiLanguage: 'en', tokens: { ...initialRefreshTokens, automation }, runningRequests: running, listen, connection }));
  return null;
}

describe('the Automations entry', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

  it('counts active tasks, reloads silently every 12 s and keeps an equal list', async () => {
    const finished = task({ id: 'task-2', one_time_at: '2026-01-01T00:00:00Z', enabled: false, last_run_status: 'completed' });
    let reply: unknown = [task(), finished];
    const invoke = vi.fn(async () => reply) as unknown as Invoke;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: EntryInput[] = [];
    const probe = (automation: number, running = 2) => <Probe invoke={invoke} automation={automation} running={running} onEntry={(e) => seen.push(e)} />;
    const view = render(probe(0));
    expect(seen.at(-1)?.loading).toBe(true);
    await settle();
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Active 1 · Running 2', badgeCount: 1, loading: false });
    const shown = seen.at(-1)!;

    const before = seen.length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOMATION_POLL_MS)));
    expect(invoke).toHaveBeenCalledTimes(2);
    // Silent: no loading state, and the equal list left the entry as it was.
    expect(seen.slice(before).some((e) => e.loading)).toBe(false);
    expect(seen.at(-1)).toBe(shown);

    reply = [task(), task({ id: 'task-3' }), finished];
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOMATION_POLL_MS)));
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Active 2 · Running 2', badgeCount: 2 });

    // The counter reloads with the loading state; a reply failing its check keeps the last list.
    reply = [{ id: 'broken' }];
    view.rerender(probe(1, 0));
    expect(seen.at(-1)?.loading).toBe(true);
    await settle();
    expect(errors.mock.calls[0][0]).toBe('Failed to load automation tasks:');
    expect(String(errors.mock.calls[0][1])).toContain('Invalid scheduled task list: 0.name: ');
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Active 2 · Running 0', badgeCount: 2, loading: false });
    view.unmount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOMATION_POLL_MS * 3)));
    expect(invoke).toHaveBeenCalledTimes(4);
    errors.mockRestore();
  });

  it('reloads silently on each control-plane broadcast, and stops listening when gone', async () => {
    let reply: unknown = [];
    const invoke = vi.fn(async () => reply) as unknown as Invoke;
    const handlers = new Set<(payload: unknown) => void>();
    const listen = (async (event: string, handler: (payload: unknown) => void) => {
      expect(event).toBe('control-plane-updated');
      handlers.add(handler);
      return () => void handlers.delete(handler);
    }) as Listen;
    const seen: EntryInput[] = [];
    const view = render(<Probe invoke={invoke} automation={0} running={0} listen={listen} onEntry={(e) => seen.push(e)} />);
    await settle();
    expect(seen.at(-1)).toMatchObject({ badgeCount: 0, loading: false });
    const before = seen.length;

    reply = [task()];
    await act(async () => handlers.forEach((handler) => handler({})));
    await settle();
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Active 1 · Running 0', badgeCount: 1 });
    expect(seen.slice(before).some((e) => e.loading)).toBe(false);
    view.unmount();
    expect(handlers.size).toBe(0);
  });

  it('asks nothing every 12 s while the core is lost or refuses the page, and reloads once it is back', async () => {
    const { connection, become: set, listeners } = testConnection();
    const become = (next: ConnectionState) => act(() => set(next));
    const invoke = vi.fn(async () => [task()]) as unknown as Invoke;
    const view = render(<Probe invoke={invoke} automation={0} running={0} connection={connection} onEntry={() => {}} />);
    await settle();
    expect(invoke).toHaveBeenCalledTimes(1);
    for (const down of ['lost', 'refused'] as const) {
      await become(down);
      await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOMATION_POLL_MS * 3)));
      expect(invoke).toHaveBeenCalledTimes(1);
    }
    await become('connected');
    expect(invoke).toHaveBeenCalledTimes(2);
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOMATION_POLL_MS)));
    expect(invoke).toHaveBeenCalledTimes(3);
    view.unmount();
    expect(listeners()).toBe(0);
  });
});
