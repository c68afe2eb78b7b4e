// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Invoke, Listen } from '../../bridge/bridge';
import { render } from '../../chat/components/testRender';
import type { DrawerKind } from '../drawerKinds';
import { initialRefreshTokens } from '../refreshTokens';
import type { EntryInput } from '../workbenchEntry';
import { OUTPUTS_DONE_DELAY_MS, useOutputsEntry } from './outputsEntry';

const noClicks: Record<DrawerKind, number> = { skills: 0, mcp: 0, memory: 0, automation: 0, outputs: 0 };

function Probe({ invoke, listen, outputs, clicks, onEntry }: {
  invoke: Invoke; listen: Listen; outputs: number; clicks: number; onEntry: (e: EntryInput) => void;
}) {
  onEntry(useOutputsEntry({
    invoke, listen, inShell: true, uiLanguage: 'en', tokens: { ...initialRefreshTokens, outputs }, runningRequests: 0,
    clicks: { ...noClicks, outputs: clicks },
  }));
  return null;
}

describe('the Outputs entry', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it('shows the count without a badge, reloads silently on clicks and rescans once after a burst of chat:done', async () => {
    let count = 12;
    const invoke = vi.fn(async () => ({ count, updatedAt: 5, cached: true })) as unknown as Invoke & ReturnType<typeof vi.fn>;
    const handlers: ((payload: unknown) => void)[] = [];
    const listen = vi.fn(async (_event: string, handler: (payload: unknown) => void) => {
      handlers.push(handler);
      return () => {};
    }) as unknown as Listen;
    const seen: EntryInput[] = [];
    const probe = (outputs: number, clicks: number) => (
      <Probe invoke={invoke} listen={listen} outputs={outputs} clicks={clicks} onEntry={(e) => seen.push(e)} />
    );
    const view = render(probe(0, 0));
    await advance(0);
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Total 12 items', badgeCount: null, loading: false });
    expect(invoke).toHaveBeenLastCalledWith('get_session_outputs_summary', { force: false });
    expect(listen).toHaveBeenCalledWith('chat:done', expect.any(Function));

    const before = seen.length;
    view.rerender(probe(0, 1));
    await advance(0);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(seen.slice(before).some((e) => e.loading)).toBe(false);

    count = 13;
    act(() => handlers.forEach((h) => h({})));
    await advance(OUTPUTS_DONE_DELAY_MS - 100);
    act(() => handlers.forEach((h) => h({})));
    await advance(OUTPUTS_DONE_DELAY_MS - 1);
    expect(invoke).toHaveBeenCalledTimes(2);
    await advance(1);
    expect(invoke).toHaveBeenCalledTimes(3);
    expect(invoke).toHaveBeenLastCalledWith('get_session_outputs_summary', { force: true });
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Total 13 items', loading: false });

    // The counter reloads unforced with the loading state.
    view.rerender(probe(1, 1));
    expect(seen.at(-1)?.loading).toBe(true);
    await advance(0);
    expect(invoke).toHaveBeenLastCalledWith('get_session_outputs_summary', { force: false });
    view.unmount();
  });
});
