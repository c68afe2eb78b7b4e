// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke, Listen } from '../../bridge/bridge';
import { render } from '../../chat/components/testRender';
import { until } from '../../frame/fakeCore';
import { initialRefreshTokens } from '../refreshTokens';
import { useMemoryEntry } from './memoryEntry';
import type { MemoryNotice } from './memoryNotice';
import { createMemoryStatusStore, MemoryStatusContext, useMemoryNotice } from './memoryNoticeFeed';

const overview = (setup_state: string, last_error?: string) => ({
  summary: { rules_ready: true, memory_enabled: true, setup_state, entry_count: 1 },
  global_rules: { exists: true, path: '/home/OSTREL.md', content: '# Rules\n', default_template: '# Rules\n' },
  semantic_memory: {
    enabled: true, initialized: true, setup_state, backend: 'sqlite_session_index_v1', model_name: 'all-minilm',
    entry_count: 1, storage_path: '/m.sqlite3', disk_usage_bytes: 4096, ...(last_error ? { last_error } : {}),
  },
});

function Entry({ invoke, listen }: { invoke: Invoke; listen: Listen }) {
  useMemoryEntry({ invoke, inShell: true, uiLanguage: 'en', tokens: initialRefreshTokens, runningRequests: 0, listen });
  return null;
}
function Note({ onNotice }: { onNotice: (notice: MemoryNotice | null) => void }) {
  onNotice(useMemoryNotice('en'));
  return null;
}

describe('the composer memory note', () => {
  // The entry loads; the note under the composer reads what it loaded, with no call of its own.
  it('follows what the Memories entry loads on every memory:status-changed', async () => {
    const replies: unknown[] = [overview('ready'), overview('ready', 'Embedding API error network_error: no response within 3 seconds'), overview('ready')];
    const invoke = vi.fn(async () => replies.shift()) as unknown as Invoke;
    const handlers = new Map<string, () => void>();
    const listen: Listen = async (event, handler) => {
      handlers.set(event, handler as () => void);
      return () => handlers.delete(event);
    };
    const store = createMemoryStatusStore();
    const seen: (MemoryNotice | null)[] = [];
    const view = render(
      <MemoryStatusContext.Provider value={store}>
        <Entry invoke={invoke} listen={listen} />
        <Note onNotice={(notice) => seen.push(notice)} />
      </MemoryStatusContext.Provider>,
    );
    await until(() => handlers.has('memory:status-changed') && store.get() !== null, 'the first load');
    expect(seen.at(-1)).toBeNull();

    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1) != null, 'the notice');
    expect(seen.at(-1)).toEqual({
      kind: 'paused',
      text: 'Memory skipped the last message: the embedding service sent no answer within 3 s · tried again with the next one',
    });
    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1) === null, 'the notice gone');
    expect(invoke).toHaveBeenCalledTimes(3);
    view.unmount();
  });

  it('says nothing without a shared status', () => {
    const seen: (MemoryNotice | null)[] = [];
    const view = render(<Note onNotice={(notice) => seen.push(notice)} />);
    expect(seen).toEqual([null]);
    view.unmount();
  });
});
