// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { installFakeCore, removeFakeCore, until } from '../frame/fakeCore';
import { SidebarSkillsDrawer } from '../drawers/skills/SidebarSkillsDrawer';
import { SharingContext, type ShareServices } from './shareServices';

const skill = (name: string, over: Record<string, unknown> = {}) => ({
  name, alias: null, author: 'Ann', version: '1', source: 'user', status: 'enabled', description: `${name} skill`,
  can_disable: true, can_delete: true, can_export: true, loaded_session_count: 0, ...over,
});
const snapshot = (items: unknown[]) => ({
  generated_at: '2026-01-01T00:00:00Z',
  skills: { summary: { total: items.length, active_count: items.length, disabled_count: 0 }, conflict_count: 0, items },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3.12', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
});

describe('sharing a skill from the Skills drawer', () => {
  let core: ReturnType<typeof installFakeCore>;
  beforeEach(() => {
    core = installFakeCore({ get_control_plane_snapshot: () => snapshot([skill('notes'), skill('pdf-tools', { source: 'system', can_delete: false, can_export: false })]) });
  });
  afterEach(() => removeFakeCore(core));

  function open(available: boolean) {
    const events: Array<[string, Record<string, unknown>]> = [];
    const exported: string[] = [];
    const services: ShareServices = {
      client: {
        generateSharedResource: async () => ({
          status: true, error_code: 0, error_msg: null, error_params: {},
          data: { share_code: 'k1', share_type: 'skill', share_link: 'https://s/k1', passcode_required: false, passcode: '', expires_at: null },
        }),
      },
      exportSkill: async (name) => (exported.push(name), { skill: name, source: 'user', status: 'active', package_path: `/x/exports/skills/${name}.skill`, package_format: 'skill' }),
      sharerDisplayName: () => '',
      track: (event, properties) => void events.push([event, properties]),
      openLink: async () => {},
      copy: async () => {},
    };
    const onChanged = vi.fn();
    const view = render(
      <SharingContext.Provider value={{ services, available }}>
        <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={onChanged} onAskAgent={() => {}} onSelectSession={() => {}} />
      </SharingContext.Provider>,
    );
    const card = (name: string) => view.container.querySelector<HTMLElement>(`[data-skill="${name}"]`);
    const menu = async (name: string) => {
      click(card(name)!.querySelector('[aria-label="Skill actions"]'));
      return [...card(name)!.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent);
    };
    return { view, card, menu, events, exported, onChanged };
  }

  it('offers "Share" for a user skill only while the region has a share service', async () => {
    const without = open(false);
    await until(() => without.card('notes') !== null, 'the cards');
    const plain = await without.menu('notes');
    expect(plain).not.toContain('Share');
    without.view.unmount();
    const withService = open(true);
    await until(() => withService.card('notes') !== null, 'the cards');
    const offered = await withService.menu('notes');
    expect(offered).toContain('Share');
    expect(offered.filter((entry) => entry !== 'Share')).toEqual(plain);
  });

  it('shares the exported package with the skills drawer as its surface, then reports the change', async () => {
    const m = open(true);
    await until(() => m.card('notes') !== null, 'the cards');
    await m.menu('notes');
    click(buttonByText(m.card('notes')!, 'Share'));
    const body = m.view.container.ownerDocument.body;
    await until(() => body.textContent?.includes('Share Skill') ?? false, 'the dialog');
    click(buttonByText(body, 'Generate link'));
    await until(() => body.textContent?.includes('Skill Shared') ?? false, 'the result');
    expect(m.exported).toEqual(['notes']);
    expect(m.events[0]).toEqual(['share.generated', expect.objectContaining({ source_surface: 'skills_drawer', skill_name: 'notes', skill_author: 'Ann' })]);
    expect(m.onChanged).toHaveBeenCalled();
    m.view.unmount();
  });
});
