// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import { SidebarSkillsDrawer } from './SidebarSkillsDrawer';

const skill = (name: string, over: Record<string, unknown> = {}) => ({
  name, alias: null, author: 'me', version: '1', source: 'user', status: 'enabled', description: `${name} skill`,
  can_disable: true, can_delete: true, can_export: true, loaded_session_count: 0, ...over,
});
const snapshot = (items: unknown[], summary = { total: items.length, active_count: items.length, disabled_count: 0 }) => ({
  generated_at: '2026-01-01T00:00:00Z',
  skills: { summary, conflict_count: 0, items },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3.12', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
});

describe('the Skills drawer', () => {
  let core: ReturnType<typeof installFakeCore>;
  let errors: ReturnType<typeof vi.spyOn>;
  let rows: ReturnType<typeof skill>[];
  let toggleFails: boolean;
  beforeEach(() => {
    toggleFails = false;
    rows = [skill('notes'), skill('pdf-tools', { source: 'system', can_disable: false, can_delete: false, can_export: false })];
    core = installFakeCore({
      get_control_plane_snapshot: () => snapshot(rows),
      skill_set_enabled: ({ name, enabled }) => {
        if (toggleFails) throw new Error('state file locked');
        return skill(String(name), { status: enabled ? 'enabled' : 'disabled' });
      },
      skill_delete: ({ name }) => {
        rows = rows.filter((row) => row.name !== name);
        return { ok: true };
      },
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  const open = (onChanged = vi.fn(), onAskAgent = vi.fn()) => {
    const view = render(
      <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={onChanged} onAskAgent={onAskAgent} onSelectSession={() => {}} />,
    );
    const text = () => view.container.textContent ?? '';
    const card = (name: string) => view.container.querySelector<HTMLElement>(`[data-skill="${name}"]`)!;
    return { view, text, card, onChanged, onAskAgent };
  };

  it('lists official skills first with their counts, toggles a skill and follows the summary', async () => {
    const { view, text, card, onChanged } = open();
    await until(() => card('notes') !== null, 'the cards');
    expect(core.callsOf('get_control_plane_snapshot')[0].args).toEqual({ sessionId: null, forceRefreshHubSkills: false });
    expect([...view.container.querySelectorAll<HTMLElement>('[data-testid="skill-card"]')].map((c) => c.dataset.skill)).toEqual(['pdf-tools', 'notes']);
    expect(text()).toContain('All (2)');
    expect(text()).toContain('Official (1)');
    expect(text()).toContain('Enabled 2/2');
    expect(card('pdf-tools').querySelector<HTMLButtonElement>('.sidebar-toggle')!.disabled).toBe(true);

    click(card('notes').querySelector('.sidebar-toggle'));
    await until(() => text().includes('Skill notes is now disabled.'), 'the notice');
    expect(core.callsOf('skill_set_enabled')[0].args).toEqual({ name: 'notes', enabled: false });
    expect(text()).toContain('Enabled 1/2');
    expect(card('notes').querySelector('.sidebar-toggle')!.getAttribute('aria-pressed')).toBe('false');
    expect(onChanged).toHaveBeenCalledTimes(1);

    toggleFails = true;
    click(card('notes').querySelector('.sidebar-toggle'));
    await until(() => text().includes('Failed to update skill notes. Try again later.'), 'the failure notice');
    expect(text()).toContain('Enabled 1/2');
    expect(card('notes').querySelector<HTMLButtonElement>('.sidebar-toggle')!.disabled).toBe(false);
    view.unmount();
  });

  it('takes a valid control-plane update and ignores an invalid one', async () => {
    const { view, card } = open();
    await until(() => card('notes') !== null, 'the cards');
    core.emit('control-plane-updated', { broken: true });
    expect(card('notes')).not.toBeNull();
    core.emit('control-plane-updated', snapshot([skill('fresh')]));
    await until(() => card('fresh') !== null && card('notes') === null, 'the updated rows');
    view.unmount();
  });

  it('deletes a skill after the confirmation and asks the agent to create one', async () => {
    const { view, text, card, onChanged, onAskAgent } = open();
    await until(() => card('notes') !== null, 'the cards');
    click(card('notes').querySelector('[aria-label="Skill actions"]'));
    click(buttonByText(card('notes'), 'Delete'));
    expect(text()).toContain('After deleting "notes", it will be removed from the skills list');
    click(buttonByText(view.container.querySelector('[role="alertdialog"]')!, 'Delete'));
    await until(() => text().includes('Skill notes was deleted.'), 'the deletion');
    expect(core.callsOf('skill_delete')[0].args).toEqual({ name: 'notes' });
    expect(card('notes')).toBeNull();
    expect(onChanged).toHaveBeenCalled();

    click(buttonByText(view.container, 'Create skill'));
    expect(onAskAgent).toHaveBeenCalledWith(expect.stringContaining('Help me create a Skill or install an existing Skill package.'));
    view.unmount();
  });
});
