// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke, Listen } from '../../bridge/bridge';
import { createCoreCommands } from '../../bridge/coreCommands';
import { render } from '../../chat/components/testRender';
import { until } from '../../frame/fakeCore';
import { useMemoryNotice } from './memoryNoticeFeed';
import type { MemoryNotice } from './memoryNotice';

const overview = (setup_state: string, last_error?: string) => ({
  summary: { rules_ready: true, memory_enabled: true, setup_state, entry_count: 1 },
  global_rules: { exists: true, path: '/home/OSTREL.md', content: '# Rules\n', default_template: '# Rules\n' },
  semantic_memory: {
    enabled: true, initialized: true, setup_state, backend: 'sqlite_session_index_v1', model_name: 'all-minilm',
    entry_count: 1, storage_path: '/m.sqlite3', disk_usage_bytes: 4096, ...(last_error ? { last_error } : {}),
  },
});

function Probe(props: { invoke: Invoke; listen: Listen; commands: ReturnType<typeof createCoreCommands>; onNotice: (n: MemoryNotice | null) => void }) {
  props.onNotice(useMemoryNotice(props.invoke, props.listen, props.commands, 'en'));
  return null;
}

describe('the composer memory notice feed', () => {
  it('reads the status at start and on every memory:status-changed', async () => {
    const replies: unknown[] = [overview('ready'), overview('ready', 'Embedding API error network_error: no response within 3 seconds'), overview('ready')];
    const invoke = vi.fn(async () => replies.shift()) as unknown as Invoke;
    const handlers = new Map<string, () => void>();
    const listen: Listen = async (event, handler) => {
      handlers.set(event, handler as () => void);
      return () => handlers.delete(event);
    };
    const commands = createCoreCommands();
    const seen: (MemoryNotice | null)[] = [];
    const view = render(<Probe invoke={invoke} listen={listen} commands={commands} onNotice={(n) => seen.push(n)} />);
    // Nothing before the core's commands are known.
    expect(invoke).not.toHaveBeenCalled();
    act(() => commands.learn({ commands: ['sidebar_get_memory_overview'] }));
    await until(() => handlers.has('memory:status-changed') && replies.length === 2, 'the first load');
    expect(seen.at(-1)).toBeNull();

    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1) != null, 'the notice');
    expect(seen.at(-1)).toEqual({
      kind: 'paused',
      text: 'Memory skipped the last message: the embedding service sent no answer within 3 s · tried again with the next one',
    });
    act(() => handlers.get('memory:status-changed')!());
    await until(() => seen.at(-1) === null, 'the notice gone');
    view.unmount();
    expect(handlers.size).toBe(0);
  });

  it('calls nothing on a core without the memory overview', async () => {
    const invoke = vi.fn() as unknown as Invoke;
    const listen = vi.fn() as unknown as Listen;
    const commands = createCoreCommands();
    commands.learn({ commands: ['start_chat'] });
    const view = render(<Probe invoke={invoke} listen={listen} commands={commands} onNotice={() => {}} />);
    await act(async () => {});
    expect(invoke).not.toHaveBeenCalled();
    expect(listen).not.toHaveBeenCalled();
    view.unmount();
  });
});
