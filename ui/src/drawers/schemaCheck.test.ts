import { describe, expect, it, vi } from 'vitest';
import coreSnapshotText from '../../../tests/main/control_plane_fixture/snapshot.golden.json?raw';
import type { Invoke } from '../bridge/bridge';
import { createMemoryApi } from './memory/memoryApi';
import { getControlPlaneSnapshot } from './controlPlaneSnapshot';
import { checked, optionalText, requiredText, schemaErrorText, z } from './schemaCheck';

const answering = (reply: unknown) => vi.fn(async () => reply) as unknown as Invoke & ReturnType<typeof vi.fn>;

const goodResponse = {
  summary: { rules_ready: true, memory_enabled: false, setup_state: 'disabled', entry_count: 0 },
  global_rules: { exists: true, path: '/h/OSTREL.md', content: '# Rules\n', default_template: '# Rules\n', summary: '  ', updated_at: null },
};

describe('reply checks', () => {
  it.each<[string, unknown, string]>([
    ['a field deep inside', { ...goodResponse, summary: { ...goodResponse.summary, entry_count: -1 } },
      'Invalid memory response: summary.entry_count: Too small: expected number to be >=0'],
    ['the record itself', 'nope', 'Invalid memory response: <root>: Invalid input: expected object, received string'],
    ['a missing field', { summary: { rules_ready: true } }, 'Invalid memory response: summary.memory_enabled: Invalid input: expected boolean, received undefined'],
  ])('names the path of %s', async (_, reply, message) => {
    const api = createMemoryApi(answering(reply), () => true);
    await expect(api.getMemoryOverview('en')).rejects.toThrow(message);
  });

  it('reads optional texts as trimmed or absent, and null sections as null', async () => {
    const api = createMemoryApi(answering({ ...goodResponse, semantic_memory: null }), () => true);
    const response = await api.getMemoryOverview('en');
    expect(response.global_rules?.summary).toBeUndefined();
    expect(response.global_rules?.updated_at).toBeUndefined();
    expect(response.semantic_memory).toBeNull();
  });

  it('ends in "unknown schema validation failure" without a listed problem', () => {
    expect(schemaErrorText('memory response', [])).toBe('Invalid memory response: unknown schema validation failure');
  });

  it('lists array positions in the path', () => {
    expect(() => checked(z.object({ items: z.array(z.object({ id: z.string() })) }), { items: [{ id: 'a' }, { id: 3 }] }, 'x')).toThrow(
      'Invalid x: items.1.id: Invalid input: expected string, received number',
    );
  });

  it("accepts the core's snapshot of its fixture home", async () => {
    // The core's own answer (tests/main/control_plane_test.cpp), its live process's numbers put back.
    const reply = JSON.parse(coreSnapshotText.replace(/"(pid|started_at_ms)": "<live>"/g, '"$1": 1'));
    const read = await getControlPlaneSnapshot(answering(reply), null);
    expect(read.skills.items.map((item) => item.status)).toEqual(['active', 'disabled']);
    expect(read.approvals.pending_by_tool).toEqual({ exec: 2 });
    expect(read.session).toBeUndefined();
  });

  it('fails the snapshot under its label', async () => {
    await expect(getControlPlaneSnapshot(answering({}), 's-1')).rejects.toThrow(/^Invalid control-plane snapshot: generated_at: /);
  });

  const task = { id: 't1', name: 'Digest', prompt: 'Sum up', enabled: true, created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-01T00:00:00Z',
    schedule: { kind: 'weekly', hour: 9, minute: 0, weekdays: [1] } };
  const snapshot = (tasks: unknown[]) => ({
    generated_at: '2026-01-01T00:00:00Z',
    skills: { summary: { total: 0, active_count: 0, disabled_count: 0 }, conflict_count: 0, items: [] },
    mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
    runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3.12', managed_python_installed: true, uv_path: '',
      uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
    processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
    scheduler: { total_tasks: tasks.length, enabled_tasks: tasks.length, disabled_tasks: 0, pending_trigger_count: 0, tasks, pending_triggers: [] },
    approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
  });
  it.each<[string, Record<string, unknown>, string | null]>([
    ['a task as the core writes it', {}, null],
    ['no hour and no weekdays', { schedule: { kind: 'hourly', hour: null, minute: 30, weekdays: null } }, null],
    ['no minute', { schedule: { kind: 'daily', hour: 9, minute: null } }, 'scheduler.tasks.0.schedule.minute: '],
    ['an hour past the day', { schedule: { kind: 'daily', hour: 24, minute: 0 } }, 'scheduler.tasks.0.schedule.hour: '],
    ['an unknown kind', { schedule: { kind: 'monthly', minute: 0 } }, 'scheduler.tasks.0.schedule.kind: '],
    ['no creation time', { created_at: undefined }, 'scheduler.tasks.0.created_at: '],
  ])('checks the scheduler task of %s', async (_, change, problem) => {
    const reply = answering(snapshot([{ ...task, ...change }]));
    if (problem === null) expect((await getControlPlaneSnapshot(reply, 's-1')).scheduler.tasks).toHaveLength(1);
    else await expect(getControlPlaneSnapshot(reply, 's-1')).rejects.toThrow(`Invalid control-plane snapshot: ${problem}`);
  });
});

describe('argument checks', () => {
  it('trims required texts and refuses empty ones', () => {
    expect(requiredText('  a ', 'skill name')).toBe('a');
    expect(() => requiredText('   ', 'skill name')).toThrow('Invalid skill name: must not be empty');
    expect(optionalText('  ')).toBeUndefined();
    expect(optionalText(' b ')).toBe('b');
  });

  it.each<[string | undefined, Record<string, unknown> | null]>([
    [' JA ', { uiLanguage: 'ja' }],
    ['  ', {}],
    [undefined, {}],
    ['fr', null],
  ])('sends the language %j as %j', async (language, args) => {
    const invoke = answering(goodResponse);
    const api = createMemoryApi(invoke, () => true);
    if (args === null) {
      await expect(api.getMemoryOverview(language)).rejects.toThrow('Invalid memory overview uiLanguage: expected one of zh, en, ja');
      expect(invoke).not.toHaveBeenCalled();
    } else {
      await api.getMemoryOverview(language);
      expect(invoke).toHaveBeenCalledWith('sidebar_get_memory_overview', args);
    }
  });
});

describe('outside the desktop shell', () => {
  it('lists the disabled summary and refuses changes', async () => {
    const invoke = answering(null);
    const api = createMemoryApi(invoke, () => false);
    expect(await api.listMemoryItems('en')).toEqual({
      summary: { rules_ready: false, memory_enabled: false, setup_state: 'disabled', entry_count: 0 },
      global_rules: null,
      semantic_memory: null,
    });
    await expect(api.saveGlobalRules('x', 'en')).rejects.toThrow('Memory management is only available in the desktop app.');
    await expect(api.setSemanticMemoryEnabled(true)).rejects.toThrow('Memory management is only available in the desktop app.');
    expect(invoke).not.toHaveBeenCalled();
  });
});
