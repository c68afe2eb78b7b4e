// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../bridge/bridge';
import { createCoreCommands } from '../bridge/coreCommands';
import { render } from '../chat/components/testRender';
import { useMentionCatalog } from './mentionCatalog';
import type { MentionCatalogEntry } from './mentionToken';

const skill = (name: string, over: Record<string, unknown> = {}) => ({
  name, alias: null, author: 'me', version: '1', source: 'user', status: 'active', description: `${name} skill`,
  can_disable: true, can_delete: true, can_export: true, loaded_session_count: 0, ...over,
});
const tool = (name: string, over: Record<string, unknown> = {}) => ({
  name, source: 'mcp', description: `${name} tool`, status: 'active', can_use: true, server_name: 'everything', original_name: 'echo', ...over,
});

const commands = createCoreCommands();
commands.learn({ commands: ['skill_list', 'sidebar_list_mcp_tools'] });

function Probe({ invoke, token, onEntries }: { invoke: Invoke; token: number; onEntries: (entries: MentionCatalogEntry[]) => void }) {
  onEntries(useMentionCatalog(invoke, commands, token));
  return null;
}

describe('the mention catalogue', () => {
  it('lists skills and MCP tools, reloads on the mention counter and keeps the old catalogue when a load fails', async () => {
    let skills = [skill('novelty', { alias: ' Nov ' }), skill('triz', { status: 'disabled' })];
    let fail = false;
    const invoke = vi.fn(async (command: string) => {
      if (fail) throw new Error('core gone');
      return command === 'skill_list'
        ? { skills, summary: { total: skills.length, active_count: 1, disabled_count: 1 } }
        : { tools: [tool('everything__echo'), tool('everything__add', { can_use: false, status: 'disabled' })] };
    }) as unknown as Invoke;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let seen: MentionCatalogEntry[] = [];
    const show = (token: number) => <Probe invoke={invoke} token={token} onEntries={(entries) => (seen = entries)} />;
    const view = render(show(0));
    await act(async () => {});
    expect(seen).toEqual([
      { kind: 'skill', name: 'novelty', alias: 'Nov', description: 'novelty skill', source: 'user', status: 'active', disabled: false },
      { kind: 'skill', name: 'triz', description: 'triz skill', source: 'user', status: 'disabled', disabled: true },
      { kind: 'mcp', name: 'everything__echo', description: 'everything__echo tool', source: 'everything', status: 'active', disabled: false },
      { kind: 'mcp', name: 'everything__add', description: 'everything__add tool', source: 'everything', status: 'disabled', disabled: true },
    ]);

    skills = [skill('triz')];
    view.rerender(show(1));
    await act(async () => {});
    expect(seen.filter((entry) => entry.kind === 'skill').map((entry) => entry.name)).toEqual(['triz']);

    fail = true;
    view.rerender(show(2));
    await act(async () => {});
    expect(seen).toHaveLength(3);
    expect(errors.mock.calls.at(-1)?.[0]).toBe('Failed to refresh mention catalog:');
    errors.mockRestore();
    view.unmount();
  });
});
