// @vitest-environment jsdom
import { act } from 'react';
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
      skill_modify: ({ name, patch }) => {
        const alias = (patch as { alias: string }).alias;
        if (alias === 'taken') throw new Error("SKILL_ALIAS_AMBIGUOUS: 'taken'");
        return skill(String(name), { alias });
      },
      skill_export: ({ name }) => ({
        skill: name, source: 'user', status: 'enabled', package_path: `/home/Documents/Ostrel/exports/skills/${name}.skill`, package_format: 'skill',
      }),
      reveal_path_in_file_manager: () => null,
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

  const open = (onChanged = vi.fn(), onAskAgent = vi.fn(), onStartSkillFlow = vi.fn()) => {
    const view = render(
      <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={onChanged} onAskAgent={onAskAgent} onSelectSession={() => {}}
        onStartSkillFlow={onStartSkillFlow} />,
    );
    const text = () => view.container.textContent ?? '';
    const card = (name: string) => view.container.querySelector<HTMLElement>(`[data-skill="${name}"]`)!;
    return { view, text, card, onChanged, onAskAgent, onStartSkillFlow };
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

  const menu = (view: ReturnType<typeof open>, name: string, item: string) => {
    click(view.card(name).querySelector('[aria-label="Skill actions"]'));
    click(buttonByText(view.card(name), item));
  };
  const typeInto = (field: HTMLInputElement, text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it.each<[string, string | null]>([
    ['x'.repeat(64) + '😀', 'Alias must be at most 64 characters.'],
    ['@x', 'Alias cannot contain control characters, path separators, or start with @.'],
    ['a/b', 'Alias cannot contain control characters, path separators, or start with @.'],
    ['a\u0007b', 'Alias cannot contain control characters, path separators, or start with @.'],
    ['Notes', null],
  ])('checks the alias %j as it is typed', async (alias, problem) => {
    const view = open();
    await until(() => view.card('notes') !== null, 'the cards');
    menu(view, 'notes', 'Edit alias');
    const dialog = view.view.container.querySelector<HTMLElement>('[role="dialog"][aria-modal="true"]')!;
    typeInto(dialog.querySelector('input')!, alias);
    expect(dialog.querySelector('[role="alert"]')?.textContent ?? null).toBe(problem);
    expect(buttonByText(dialog, 'Save').disabled).toBe(problem !== null);
    view.view.unmount();
  });

  it('saves and clears an alias, shows a refusal by its class, and hands "Edit in chat" over', async () => {
    const view = open();
    const { text, card, onChanged } = view;
    await until(() => card('notes') !== null, 'the cards');
    const dialog = () => view.view.container.querySelector<HTMLElement>('[role="dialog"][aria-modal="true"]');
    menu(view, 'notes', 'Edit alias');
    typeInto(dialog()!.querySelector('input')!, 'taken');
    click(buttonByText(dialog()!, 'Save'));
    await until(() => dialog()?.textContent?.includes('This alias is already used by another skill. Try a different one.') ?? false, 'the refusal');
    typeInto(dialog()!.querySelector('input')!, ' Notebook ');
    expect(dialog()!.querySelector('[role="alert"]')).toBeNull();
    click(buttonByText(dialog()!, 'Save'));
    await until(() => text().includes('Alias for skill notes is now "Notebook".'), 'the saved alias');
    expect(core.callsOf('skill_modify').at(-1)!.args).toEqual({ name: 'notes', patch: { alias: 'Notebook' } });
    expect(card('notes').textContent).toContain('notes (Notebook)');
    expect(onChanged).toHaveBeenCalledTimes(1);

    menu(view, 'notes', 'Edit alias');
    expect(dialog()!.querySelector('input')!.value).toBe('Notebook');
    typeInto(dialog()!.querySelector('input')!, '');
    click(buttonByText(dialog()!, 'Save'));
    await until(() => text().includes('Alias for skill notes has been cleared.'), 'the cleared alias');

    menu(view, 'notes', 'Edit in chat');
    expect(view.onStartSkillFlow).toHaveBeenCalledWith({ mode: 'update', skillName: 'notes' });
    view.view.unmount();
  });

  it('exports a skill and opens its folder from the notice', async () => {
    const view = open();
    await until(() => view.card('notes') !== null, 'the cards');
    expect(view.card('pdf-tools').querySelector('[aria-label="Skill actions"]')).not.toBeNull();
    menu(view, 'notes', 'Export');
    const dialog = view.view.container.querySelector<HTMLElement>('[role="dialog"][aria-modal="true"]')!;
    expect(dialog.textContent).toContain('Direct export');
    click(buttonByText(dialog, 'Export'));
    await until(() => view.text().includes('Skill notes was exported.'), 'the export');
    click(buttonByText(view.view.container.querySelector('.drawer-notice')!, 'Open folder'));
    await until(() => core.callsOf('reveal_path_in_file_manager').length === 1, 'the folder');
    expect(core.callsOf('reveal_path_in_file_manager')[0].args).toEqual({ path: '/home/Documents/Ostrel/exports/skills/notes.skill' });
    view.view.unmount();
  });

  it('offers the hub actions only for a core that has the hub commands', async () => {
    const hub = { id: 'hub-1', name: 'novelty', description: 'Novelty check', source: 'hub', remote_status: 'published',
      install_status: 'installed_enabled', can_delete: true, update_available: true };
    removeFakeCore(core);
    core = installFakeCore({
      get_control_plane_snapshot: () => ({ ...snapshot([skill('novelty', { alias: 'Nov' })]), hub_skills: { total_available: 1, installed_count: 1, items: [hub] } }),
      install_hub_skill: () => null,
      toggle_hub_skill: () => null,
      delete_hub_skill: () => null,
    });
    const render2 = (hasCommand?: (command: string) => boolean) => render(
      <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={() => {}} onAskAgent={() => {}} onSelectSession={() => {}}
        hasCommand={hasCommand} />,
    );
    const without = render2();
    await until(() => without.container.querySelector('[data-skill="novelty"]') !== null, 'the card');
    const hubCard = (view: ReturnType<typeof render2>) => view.container.querySelector<HTMLElement>('[data-skill="novelty"]')!;
    expect(hubCard(without).textContent).toContain('novelty (Nov)');
    expect(hubCard(without).querySelector('.skills-install')).toBeNull();
    expect(hubCard(without).querySelector('.sidebar-toggle')).toBeNull();
    without.unmount();

    const withHub = render2(() => true);
    await until(() => withHub.container.querySelector('[data-skill="novelty"] .skills-install') !== null, 'the update button');
    expect(hubCard(withHub).textContent).toContain('Update available');
    click(buttonByText(hubCard(withHub), 'Update'));
    await until(() => (withHub.container.textContent ?? '').includes('Skill novelty was installed.'), 'the install');
    expect(core.callsOf('install_hub_skill')[0].args).toEqual({ skillId: 'hub-1' });
    expect(core.callsOf('get_control_plane_snapshot').at(-1)!.args).toEqual({ sessionId: null, forceRefreshHubSkills: true });
    click(hubCard(withHub).querySelector('.sidebar-toggle'));
    await until(() => (withHub.container.textContent ?? '').includes('Skill novelty is now disabled.'), 'the hub toggle');
    expect(core.callsOf('toggle_hub_skill')[0].args).toEqual({ skillName: 'novelty', enabled: false });
    withHub.unmount();
  });
});


