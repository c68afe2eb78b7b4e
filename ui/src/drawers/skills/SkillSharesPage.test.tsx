// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import type { FileShareEnvelope, SharedResourceItem, SharedResourceListPage } from '../../sharing/shareRecords';
import type { SharedResourceListQuery } from '../../sharing/shareRequest';
import { SharingContext, type ShareServices } from '../../sharing/shareServices';
import { SidebarSkillsDrawer } from './SidebarSkillsDrawer';

const snapshot = {
  generated_at: '2026-01-01T00:00:00Z',
  skills: { summary: { total: 1, active_count: 1, disabled_count: 0 }, conflict_count: 0, items: [{
    name: 'notes', alias: null, author: 'Ann', version: '1', source: 'user', status: 'enabled', description: 'notes skill',
    can_disable: true, can_delete: true, can_export: true, loaded_session_count: 0,
  }] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3.12', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
};

const record = (code: string, title: string): SharedResourceItem => ({
  share_code: code, share_type: 'skill', share_title: title, description: '', sharer_name: 'Ann', sharer_id: '', enterprise_id: '', source_from: '',
  platform: '', share_link: `https://s/${code}`, expires_at: null, passcode: '', original_filename: `${title}.skill`, content_type: 'application/zip',
  file_size: 10, passcode_required: false, status: 'active', created_at: '2026-01-01', updated_at: '',
});
const ok = <T,>(data: T) => ({ status: true, error_code: 0, error_msg: null, error_params: {}, data });
type ListReply = FileShareEnvelope<SharedResourceListPage>;

describe('the Skills drawer\'s "My shares" page', () => {
  let core: ReturnType<typeof installFakeCore>;
  beforeEach(() => {
    core = installFakeCore({ get_control_plane_snapshot: () => snapshot });
  });
  afterEach(() => removeFakeCore(core));

  /** The drawer on a share service whose list replies the test hands out one by one. */
  function open(available = true) {
    const queries: SharedResourceListQuery[] = [];
    const replies: Array<(reply: ListReply) => void> = [];
    const events: Array<[string, Record<string, unknown>]> = [];
    const services: ShareServices = {
      client: {
        generateSharedResource: async () => { throw new Error('not used'); },
        listSharedResources: (query = {}) => new Promise<ListReply>((resolve) => {
          queries.push(query);
          replies.push(resolve);
        }) as never,
        updateSharedResource: async (request) => ok({ share_code: request.share_code, expires_at: null, updated_at: '' }),
        cancelSharedResource: async (code) => ok({ share_code: code, canceled: true }),
        deleteSharedResource: async (code) => ok({ share_code: code, deleted: true }),
      },
      exportSkill: async () => { throw new Error('not used'); },
      sharerDisplayName: () => '',
      track: (event, properties) => void events.push([event, properties]),
      openLink: async () => {},
      copy: async () => {},
    };
    const onChanged = vi.fn();
    const drawer = (visible: boolean) => (
      <SharingContext.Provider value={{ services, available }}>
        <SidebarSkillsDrawer uiLanguage="en" open visible={visible} onClose={() => {}} onChanged={onChanged} onAskAgent={() => {}} onSelectSession={() => {}} />
      </SharingContext.Provider>
    );
    const view = render(drawer(true));
    const body = view.container.ownerDocument.body;
    const text = () => body.textContent ?? '';
    const answer = async (index: number, reply: ListReply) => act(async () => replies[index](reply));
    const page = (items: SharedResourceItem[], total = items.length) => ok({ page: 1, size: 20, total, items });
    return { view, body, text, queries, replies, answer, page, events, onChanged, setVisible: (visible: boolean) => view.rerender(drawer(visible)) };
  }

  it('shows the page switch only while the region has a share service', async () => {
    const without = open(false);
    await until(() => without.text().includes('notes skill'), 'the cards');
    expect(without.text()).not.toContain('My shares');
    without.view.unmount();
    const withService = open();
    await until(() => withService.text().includes('notes skill'), 'the cards');
    expect(withService.text()).toContain('My shares');
    withService.view.unmount();
  });

  it('loads page 1 each time it shows, applies only the newest reply and changes a share with the drawer\'s notice', async () => {
    const d = open();
    await until(() => d.text().includes('notes skill'), 'the cards');
    click(buttonByText(d.body, 'My shares'));
    await until(() => d.queries.length === 1, 'the first listing');
    expect(d.queries[0]).toEqual({ share_type: 'skill', status: '', page: 1, size: 20 });
    expect(d.text()).toContain('Loading shared skills...');
    expect(d.text()).not.toContain('notes skill');
    expect(d.text()).not.toContain('All (1)');

    // The drawer hidden and shown again before the first reply: the late first reply is dropped.
    d.setVisible(false);
    d.setVisible(true);
    await until(() => d.queries.length === 2, 'the second listing');
    await d.answer(1, d.page([record('k2', 'fresh')]));
    await d.answer(0, d.page([record('k1', 'stale')]));
    expect(d.text()).toContain('fresh');
    expect(d.text()).not.toContain('stale');

    click(d.body.querySelector('[data-share-code="k2"] [aria-label="More actions"]'));
    click(buttonByText(d.body, 'Edit settings'));
    click([...d.body.querySelectorAll('label')].find((label) => label.textContent === 'Never expires')!.querySelector('input'));
    await act(async () => click(buttonByText(d.body, 'Save settings')));
    await until(() => d.body.querySelector('.drawer-notice')?.textContent === 'Share settings updated.', 'the drawer notice');
    expect(d.onChanged).toHaveBeenCalledTimes(1);
    await until(() => d.queries.length === 3, 'the reload');
    expect(d.queries[2].page).toBe(1);
    expect(d.events.find(([name]) => name === 'share.updated')?.[1]).toMatchObject({ source_surface: 'skills_drawer', skill_name: 'fresh', expires_days: null });
    d.view.unmount();
  });

  it('says so when the service fails without a message, and offers "Share a skill" on an empty list', async () => {
    const d = open();
    await until(() => d.text().includes('notes skill'), 'the cards');
    click(buttonByText(d.body, 'My shares'));
    await until(() => d.queries.length === 1, 'the listing');
    await d.answer(0, { status: false, error_code: 500, error_msg: null, error_params: {}, data: null });
    expect(d.text()).toContain('Failed to load skill shares');

    click(buttonByText(d.body, 'My skills'));
    click(buttonByText(d.body, 'My shares'));
    await until(() => d.queries.length === 2, 'the listing again');
    await d.answer(1, d.page([]));
    expect(d.text()).toContain('No shared skills yet');
    expect(d.text()).toContain('Skill share records will appear here after an access link is created.');
    click(buttonByText(d.body, 'Share a skill'));
    await until(() => d.text().includes('notes skill'), 'back on My skills');
    d.view.unmount();
  });

  it('closes the item menu and dialogs when the drawer turns invisible', async () => {
    const d = open();
    await until(() => d.text().includes('notes skill'), 'the cards');
    click(buttonByText(d.body, 'My shares'));
    await until(() => d.queries.length === 1, 'the listing');
    await d.answer(0, d.page([record('k1', 'one')]));
    click(d.body.querySelector('[data-share-code="k1"] [aria-label="More actions"]'));
    click(buttonByText(d.body, 'Unpublish'));
    expect(d.body.querySelector('.confirm-dialog')).not.toBeNull();
    click(d.body.querySelector('[data-share-code="k1"] [aria-label="More actions"]'));
    expect(d.body.querySelector('[role="menu"]')).not.toBeNull();
    d.setVisible(false);
    await until(() => d.body.querySelector('[role="menu"]') === null, 'the menu closed');
    expect(d.body.querySelector('.confirm-dialog')).toBeNull();
    d.view.unmount();
  });
});
