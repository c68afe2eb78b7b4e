// @vitest-environment jsdom
import { act, StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { click, render } from '../chat/components/testRender';
import { App } from '../frame/App';
import { createFakeCore, installFakeCore, removeFakeCore, until } from '../frame/fakeCore';
import type { Invoke, Listen } from '../bridge/bridge';
import { useMemoryEntry } from './memory/memoryEntry';
import { initialRefreshTokens } from './refreshTokens';
import { SidebarDrawerShell } from './SidebarDrawerShell';
import type { EntryInput } from './workbenchEntry';

const overview = (entry_count: number, memory_enabled = true) => ({
  summary: { rules_ready: true, memory_enabled, setup_state: 'ready', entry_count },
  global_rules: { exists: true, path: '/home/OSTREL.md', content: '# Rules\n', default_template: '# Rules\n' },
  semantic_memory: null,
});

describe('the workbench entries and drawers', () => {
  let core: ReturnType<typeof createFakeCore>;
  let reply: unknown;
  beforeEach(() => {
    reply = overview(12);
    core = installFakeCore({
      get_current_auth_env: () => 'us',
      get_user_preferences: () => ({ ui_language: 'en' }),
      get_update_state: () => ({ enabled: false, phase: 'idle' }),
      list_chat_sessions: () => [],
      get_running_requests: () => [],
      sidebar_get_memory_overview: () => reply,
      sidebar_list_memory_items: () => reply,
    });
  });
  afterEach(() => removeFakeCore(core));

  const entry = (view: { container: HTMLElement }) => view.container.querySelector<HTMLButtonElement>('.workbench-entry, .workbench-icon-entry');
  const layer = () => document.body.querySelector('[data-testid="drawer-layer"]');

  it('shows the memory summary, opens and closes its drawer and records the page view', async () => {
    const view = render(<App />);
    await until(() => entry(view)?.title === 'Memories · Rules ready · Memory on · 12 entries', 'the memory summary');
    expect(core.callsOf('sidebar_get_memory_overview')[0].args).toEqual({ uiLanguage: 'en' });

    click(entry(view));
    await until(() => layer()?.textContent?.includes('Rules ready · Memory on · 12 entries') ?? false, 'the drawer header');
    expect(document.body.querySelector('.drawer-title')?.textContent).toBe('Memories');
    expect(entry(view)?.getAttribute('aria-pressed')).toBe('true');
    await until(() => core.callsOf('track_ui_event').length > 0, 'the page view');
    expect(core.callsOf('track_ui_event')[0].args).toEqual({ eventName: 'ui.page_view', properties: { page_name: 'memory' } });

    // Clicking the entry again closes it; the layer stays, hidden, for its closing animation.
    click(entry(view));
    expect(layer()?.getAttribute('aria-hidden')).toBe('true');
    await until(() => layer() === null, 'the drawer removed');

    click(entry(view));
    await until(() => layer()?.getAttribute('aria-hidden') === null, 'the drawer again');
    act(() => {
      layer()!.querySelector('.drawer-panel')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(layer()?.getAttribute('aria-hidden')).toBeNull();
    act(() => {
      layer()!.querySelector('.drawer-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(layer()?.getAttribute('aria-hidden')).toBe('true');
    view.unmount();
  });

  it('hides the memory entry of a core without the memory commands and never calls them', async () => {
    removeFakeCore(core);
    core = installFakeCore({
      get_current_auth_env: () => 'us',
      get_user_preferences: () => ({ ui_language: 'en' }),
      get_update_state: () => ({ enabled: false, phase: 'idle' }),
      list_chat_sessions: () => [],
      get_running_requests: () => [],
    });
    const view = render(<App />);
    // The start-up is over once the stored sessions were reconciled.
    await until(() => core.callsOf('get_app_paths').length > 0 && core.callsOf('reconcile_chat_sessions').length > 0, 'the start-up');
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(entry(view)).toBeNull();
    expect(view.container.querySelector('.workbench-entries')?.children.length).toBe(0);
    expect(core.callsOf('sidebar_get_memory_overview')).toEqual([]);
    expect(core.callsOf('sidebar_list_memory_items')).toEqual([]);
    expect(core.callsOf('scheduler_list_tasks')).toEqual([]);
    view.unmount();
  });

  it('shows the badge in the collapsed form', async () => {
    const view = render(<App />);
    await until(() => entry(view)?.title.endsWith('12 entries') ?? false, 'the memory summary');
    click(view.container.querySelector('[aria-label="Collapse sidebar"]'));
    const icon = view.container.querySelector('.workbench-icon-entry')!;
    expect(icon.getAttribute('aria-label')).toBe('Memories · Rules ready · Memory on · 12 entries');
    expect(icon.querySelector('.workbench-badge')?.textContent).toBe('9+');

    view.unmount();
  });
});

interface ProbeProps { invoke: Invoke; memory: number; uiLanguage?: 'en' | 'ja'; listen?: Listen; onEntry: (e: EntryInput) => void }
function MemoryEntryProbe({ invoke, memory, uiLanguage = 'en', listen, onEntry }: ProbeProps) {
  onEntry(useMemoryEntry({ invoke, inShell: true, uiLanguage, tokens: { ...initialRefreshTokens, memory }, runningRequests: 0, listen }));
  return null;
}

describe('the memory entry loader', () => {
  it('reloads on the memory counter and keeps the last good summary when a reply fails its check', async () => {
    const replies: unknown[] = [overview(3), { summary: { rules_ready: 'yes' } }, overview(3), overview(3)];
    const invoke = vi.fn(async () => replies.shift()) as unknown as Invoke;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: EntryInput[] = [];
    const probe = (memory: number, uiLanguage: 'en' | 'ja' = 'en') => (
      <MemoryEntryProbe invoke={invoke} memory={memory} uiLanguage={uiLanguage} onEntry={(e) => seen.push(e)} />
    );
    const view = render(probe(0));
    await until(() => seen.at(-1)?.summaryText === 'Rules ready · Memory on · 3 entries' && !seen.at(-1)?.loading, 'the first summary');
    view.rerender(probe(1));
    await until(() => errors.mock.calls.length > 0 && !seen.at(-1)?.loading, 'the failed load');
    expect(errors.mock.calls[0][0]).toBe('Failed to load sidebar memory items:');
    expect(String(errors.mock.calls[0][1])).toContain('Invalid memory response: summary.rules_ready: ');
    expect(seen.at(-1)?.summaryText).toBe('Rules ready · Memory on · 3 entries');
    expect(seen.at(-1)?.badgeCount).toBe(3);
    const last = seen.at(-1)!;
    view.rerender(probe(2));
    await until(() => replies.length === 1 && !seen.at(-1)?.loading, 'the equal reply');
    // An equal reply leaves the entry as it was.
    expect(seen.at(-1)).toStrictEqual(last);
    // A change of language loads again, in that language.
    view.rerender(probe(2, 'ja'));
    await until(() => replies.length === 0 && !seen.at(-1)?.loading, 'the reload in Japanese');
    expect((invoke as unknown as ReturnType<typeof vi.fn>).mock.calls.at(-1)).toEqual(['sidebar_get_memory_overview', { uiLanguage: 'ja' }]);
    expect(seen.at(-1)?.summaryText).toBe('ルール準備完了 · 記憶オン · 3 件');
    errors.mockRestore();
    view.unmount();
  });

  // The core says the memory state changed after an index write or a recall
  // that could not run; the entry reads it again and names what happened.
  it('follows "memory:status-changed" and says when memory skipped an update or stopped', async () => {
    const withStatus = (setup_state: string, last_error?: string) => ({
      ...overview(2),
      summary: { rules_ready: true, memory_enabled: true, setup_state, entry_count: 2 },
      semantic_memory: {
        enabled: true, initialized: true, setup_state, backend: 'sqlite_session_index_v1', model_name: 'all-minilm',
        entry_count: 2, storage_path: '/m.sqlite3', disk_usage_bytes: 4096, ...(last_error ? { last_error } : {}),
      },
    });
    const replies: unknown[] = [
      withStatus('ready'),
      withStatus('ready', 'Embedding API error network_error: Empty reply from server'),
      withStatus('failed', 'Embedding API error 404 Not Found: model not found'),
    ];
    const invoke = vi.fn(async () => replies.shift()) as unknown as Invoke;
    const handlers = new Map<string, () => void>();
    const listen: Listen = async (event, handler) => {
      handlers.set(event, handler as () => void);
      return () => handlers.delete(event);
    };
    const seen: EntryInput[] = [];
    const view = render(<MemoryEntryProbe invoke={invoke} memory={0} listen={listen} onEntry={(e) => seen.push(e)} />);
    await until(() => seen.at(-1)?.summaryText === 'Rules ready · Memory on · 2 entries' && !seen.at(-1)?.loading, 'the first summary');
    expect(seen.at(-1)?.hasIssueDot).toBe(false);
    await until(() => handlers.has('memory:status-changed'), 'the listener');

    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1)?.summaryText.startsWith('Rules ready · Memory skipped the last message') ?? false, 'the paused summary');
    expect(seen.at(-1)).toMatchObject({
      summaryText: 'Rules ready · Memory skipped the last message: the embedding service could not be reached · tried again with the next one',
      hasIssueDot: true,
      badgeCount: 2,
    });

    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1)?.summaryText.startsWith('Rules ready · Memory stopped') ?? false, 'the stopped summary');
    expect(seen.at(-1)?.summaryText).toBe(
      'Rules ready · Memory stopped: the embedding service has no such model or address (404 Not Found) · check the embedding model and endpoint, then Rebuild Index in Memories',
    );
    expect(invoke).toHaveBeenCalledTimes(3);
    view.unmount();
    expect(handlers.has('memory:status-changed')).toBe(false);
  });

  it('loads under strict mode, whose extra setup pass stops the first loader', async () => {
    const invoke = vi.fn(async () => overview(4)) as unknown as Invoke;
    const seen: EntryInput[] = [];
    const view = render(<StrictMode><MemoryEntryProbe invoke={invoke} memory={0} onEntry={(e) => seen.push(e)} /></StrictMode>);
    await until(() => seen.at(-1)?.summaryText === 'Rules ready · Memory on · 4 entries' && !seen.at(-1)?.loading, 'the summary');
    view.unmount();
  });
});

describe('the drawer shell', () => {
  it('ignores the pointer and assistive technology while not visible', () => {
    const onClose = vi.fn();
    const view = render(<SidebarDrawerShell uiLanguage="en" visible={false} title="Memories" onClose={onClose} />);
    const shell = view.container.querySelector('[data-testid="drawer-layer"]')!;
    expect(shell.getAttribute('aria-hidden')).toBe('true');
    expect(shell.className).toContain('hidden');
    act(() => {
      shell.querySelector('.drawer-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    view.unmount();
  });
});
