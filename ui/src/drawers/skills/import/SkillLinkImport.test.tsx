// @vitest-environment jsdom
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startOpenPlatformDouble, type OpenPlatformDouble } from '../../../../e2e/support/openPlatformDouble';
import { startShareServiceDouble, type ShareServiceDouble } from '../../../../e2e/support/shareServiceDouble';
import { buttonByText, click, render } from '../../../chat/components/testRender';
import { installFakeCore, removeFakeCore, until } from '../../../frame/fakeCore';
import { createCommonHeaders } from '../../../services/serviceClient';
import { createShareClient } from '../../../sharing/shareClient';
import { SharingContext, type ShareServices } from '../../../sharing/shareServices';
import { trackUiEvent } from '../../../telemetry/telemetry';
import type { SkillImportRequest } from '../../drawerContract';
import { SidebarSkillsDrawer } from '../SidebarSkillsDrawer';
import { SkillImportServicesContext } from './importServices';
import { createOpenPlatformClient } from './openPlatformClient';

vi.mock('../../../telemetry/telemetry', async (original) => ({ ...(await original<object>()), trackUiEvent: vi.fn(async () => {}) }));

const summary = { file_count: 1, has_manifest: false, script_count: 0, reference_count: 0, asset_count: 0, has_scripts: false, has_references: false, has_assets: false };
const preview = (path: string) => ({
  package_path: path, package_format: 'zip', detected_name: 'notes', effective_target_name: 'notes', author: 'ann', description: 'Takes notes',
  file_summary: summary, warnings: [], conflicts: [], can_install: true,
});
const snapshot = {
  generated_at: 'now',
  skills: { summary: { total: 0, active_count: 0, disabled_count: 0 }, conflict_count: 0, items: [] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
};

let share: ShareServiceDouble;
let open: OpenPlatformDouble;
beforeAll(async () => {
  [share, open] = await Promise.all([startShareServiceDouble(), startOpenPlatformDouble()]);
  share.seed({ share_code: 'ab_12', share_type: 'skill', title: 'Notes', passcode: 'Zq1234', passcode_required: true, original_filename: 'notes.skill',
    content_type: 'application/zip', content: Buffer.from('PK-notes') });
  share.seed({ share_code: 'open1', share_type: 'skill', title: '', original_filename: '', content_type: '', content: Buffer.from('PK-open') });
  share.seed({ share_code: 'page1', share_type: 'html', content: Buffer.from('<html></html>') });
  open.seed({ id: 7, slug: 'pdf.tools', name: 'pdf-tools', title: 'PDF tools', current_version: '1.2.0', content: Buffer.from('PK-pdf'),
    contentDisposition: "attachment; filename*=UTF-8''pdf%20tools" });
});
afterAll(() => Promise.all([share.stop(), open.stop()]));

describe('installing a skill from a link, a share or an install link', () => {
  let core: ReturnType<typeof installFakeCore>;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.mocked(trackUiEvent).mockClear();
    core = installFakeCore({
      get_control_plane_snapshot: () => snapshot,
      get_telemetry_device_id: () => 'device-1',
      stage_shared_skill_package: ({ request }) => {
        const { share_code, filename } = request as { share_code: string; filename: string };
        return { name: filename, path: `/cache/skill-imports/${share_code}-u1-${filename}`, size: 8 };
      },
      skill_preview_package: ({ packagePath }) => preview(String(packagePath)),
      skill_install_package: () => ({ preview: preview('/p'), skill: 'notes', source: 'user', status: 'enabled', path: '/s/notes', replaced_existing: false }),
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  function drawer(addresses: { tessmar_domain?: string; open_service_domain?: string; open_domain?: string } = {
    tessmar_domain: share.baseUrl, open_service_domain: open.baseUrl, open_domain: 'https://open.example/',
  }) {
    const getEnvConfig = async () => addresses;
    const invoke = (async () => 'device-1') as never;
    const services: ShareServices = {
      client: createShareClient({
        invoke, fetch, getEnvConfig, getCommonHeaders: createCommonHeaders(invoke), inShell: () => true, accountInfo: () => null,
        resolveConnectCredential: async () => ({ value: share.credential, source: 'quillop_api_key' }),
      }),
      exportSkill: async () => { throw new Error('not used'); },
      sharerDisplayName: () => '', track: () => {}, openLink: async () => {}, copy: async () => {},
    };
    const importServices = { getEnvConfig, openPlatform: createOpenPlatformClient({ fetch, getEnvConfig, getCommonHeaders: async () => ({}) }) };
    const consumed: number[] = [];
    const element = (request: SkillImportRequest | null) => (
      <SkillImportServicesContext.Provider value={importServices}>
        <SharingContext.Provider value={{ services, available: Boolean(addresses.tessmar_domain) }}>
          <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={() => {}} onAskAgent={() => {}} onSelectSession={() => {}}
            hasCommand={() => true} initialImportRequest={request} onInitialImportRequestConsumed={(id) => void consumed.push(id)} />
        </SharingContext.Provider>
      </SkillImportServicesContext.Provider>
    );
    const view = render(element(null));
    const body = view.container.ownerDocument.body;
    const dialog = () => body.querySelector<HTMLElement>('.skill-import-dialog');
    const linkDialog = () => body.querySelector<HTMLElement>('.skill-link-dialog');
    const type = (input: HTMLInputElement, value: string) => act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const viaLink = async (value: string) => {
      await until(() => body.textContent?.includes('Install via link') ?? false, 'the link button');
      click(buttonByText(body, 'Install via link'));
      await type(linkDialog()!.querySelector('input')!, value);
      click(buttonByText(linkDialog()!, 'Continue'));
    };
    const events = () => vi.mocked(trackUiEvent).mock.calls.map(([name, properties]) => [name, properties] as const);
    return { view, body, dialog, linkDialog, type, viaLink, events, consumed, hand: (request: SkillImportRequest) => view.rerender(element(request)) };
  }

  it('asks for the passcode of a protected share, refuses a wrong one under the field, and installs with the right one', async () => {
    const d = drawer();
    await d.viaLink('https://share.example/s?share_code=ab_12');
    await until(() => d.dialog()?.textContent?.includes('Access passcode') ?? false, 'the passcode step');
    expect(d.dialog()!.textContent).toContain('Share code: ab_12');
    expect(d.dialog()!.textContent).toContain('Passcode');
    const field = d.dialog()!.querySelector<HTMLInputElement>('.skill-import-passcode input')!;
    await d.type(field, 'Zq123');
    expect(buttonByText(d.dialog()!, 'Install').disabled).toBe(true);
    expect(d.dialog()!.textContent).toContain('Passcode must be 6 letters or digits.');
    await d.type(field, 'Zq9999');
    click(buttonByText(d.dialog()!, 'Install'));
    await until(() => d.dialog()?.querySelector('.skill-import-passcode-error')?.textContent === 'Incorrect passcode', 'the refusal under the field');
    expect(core.callsOf('stage_shared_skill_package')).toHaveLength(0);
    await d.type(field, 'Zq1234');
    click(buttonByText(d.dialog()!, 'Install'));
    await until(() => d.dialog()?.querySelector('.skill-import-preview') != null, 'the preview');
    const download = share.requests().filter((r) => r.path.endsWith('/ab_12/content')).at(-1)!;
    expect(download.headers['x-share-passcode']).toBe('Zq1234');
    expect(core.callsOf('stage_shared_skill_package')[0].args).toEqual({ request: {
      share_code: 'ab_12', filename: 'notes.skill', content_type: 'application/zip', data_base64: Buffer.from('PK-notes').toString('base64'),
    } });
    expect(core.callsOf('skill_preview_package')[0].args).toEqual({ packagePath: '/cache/skill-imports/ab_12-u1-notes.skill' });
    click(buttonByText(d.dialog()!, 'Install'));
    await until(() => d.dialog() === null, 'the install');
    expect(d.events().map(([name, p]) => [name, p?.import_source, p?.failure_stage])).toEqual([
      ['skill.import.started', 'shared_link', undefined],
      ['skill.import.failed', 'shared_link', 'download_shared_package'],
      ['skill.import.previewed', 'shared_link', undefined],
      ['skill.import.completed', 'shared_link', undefined],
    ]);
    d.view.unmount();
  });

  it.each([
    ['ab 12', 'Enter a valid share link, share code, install link, or Open Platform skill page link.'],
    ['https://h/marketplace/agent-skills/', 'Open Platform skill page links must include /marketplace/agent-skills/<slug>, for example https://open.example/marketplace/agent-skills/<slug>.'],
  ])('keeps the parse error of %j in the link dialog until typing', async (value, text) => {
    const d = drawer();
    await d.viaLink(value);
    await until(() => d.linkDialog()?.querySelector('[role="alert"]')?.textContent === text, 'the error');
    expect(d.linkDialog()!.querySelector('a')!.getAttribute('href')).toBe('https://open.example/marketplace/agent-skills');
    await d.type(d.linkDialog()!.querySelector('input')!, `${value}x`);
    expect(d.linkDialog()!.querySelector('[role="alert"]')).toBeNull();
    d.view.unmount();
  });

  it.each([
    ['page1', 'This share is not a skill package and cannot be installed.', 'metadata'],
    ['missing', 'Share not found', 'metadata'],
  ])('stages nothing for share %j and says %j', async (code, text, stage) => {
    const d = drawer();
    await d.viaLink(code);
    await until(() => d.dialog()?.querySelector('[role="alert"]') != null, 'the failure');
    expect(d.dialog()!.querySelector('[role="alert"]')!.textContent).toBe(text);
    expect(core.callsOf('stage_shared_skill_package')).toHaveLength(0);
    expect(d.events().at(-1)?.[1]).toMatchObject({ import_source: 'share_code', failure_stage: stage });
    d.view.unmount();
  });

  it('installs an Open Platform page\'s package, and maps a missing skill', async () => {
    const d = drawer();
    await d.viaLink('https://open.example/marketplace/agent-skills/pdf.tools/');
    await until(() => d.dialog()?.querySelector('.skill-import-preview') != null, 'the preview');
    expect(d.dialog()!.textContent).toContain('Marketplace: pdf.tools');
    expect(d.dialog()!.textContent).toContain('Version: 1.2.0');
    expect(core.callsOf('stage_shared_skill_package')[0].args).toMatchObject({ request: {
      share_code: 'marketplace-7', filename: 'pdf tools.zip', content_type: 'application/zip', data_base64: Buffer.from('PK-pdf').toString('base64'),
    } });
    click(buttonByText(d.dialog()!, 'Cancel'));
    await d.viaLink('https://open.example/marketplace/agent-skills/gone');
    await until(() => d.dialog()?.querySelector('[role="alert"]')?.textContent === 'The Open Platform skill does not exist or is no longer available.', 'the 404 text');
    expect(d.events().at(-1)?.[1]).toMatchObject({ import_source: 'open_platform_link', failure_stage: 'open_platform_download' });
    d.view.unmount();
  });

  it('fails an Open Platform link before any request while the region has no Open Platform address', async () => {
    const d = drawer({ tessmar_domain: share.baseUrl });
    const before = open.requests().length;
    await until(() => d.body.textContent?.includes('Install via link') ?? false, 'the link button');
    click(buttonByText(d.body, 'Install via link'));
    expect(d.linkDialog()!.textContent).toContain('{open_domain}/marketplace/agent-skills');
    expect(d.linkDialog()!.querySelector('a')).toBeNull();
    click(buttonByText(d.linkDialog()!, 'Cancel'));
    await d.viaLink('https://open.example/marketplace/agent-skills/pdf.tools');
    await until(() => d.dialog()?.querySelector('[role="alert"]')?.textContent === 'The open platform service has no address in this build.', 'the address failure');
    expect(open.requests().length).toBe(before);
    d.view.unmount();
  });

  it('starts one import per handed-over request and acknowledges it', async () => {
    const d = drawer();
    await until(() => d.body.textContent?.includes('Install via link') ?? false, 'the drawer');
    d.hand({ shareCode: 'open1', importSource: 'deeplink', requestId: 1 });
    await until(() => d.dialog()?.querySelector('.skill-import-preview') != null || d.dialog()?.querySelector('[role="alert"]') != null, 'the preview');
    expect(d.dialog()!.querySelector('[role="alert"]')?.textContent ?? '').toBe('');
    d.hand({ shareCode: 'open1', importSource: 'deeplink', requestId: 1 });
    expect(d.consumed).toEqual([1]);
    expect(share.requests().filter((r) => r.path.endsWith('/open1/content'))).toHaveLength(1);
    expect(core.callsOf('stage_shared_skill_package')[0].args).toMatchObject({ request: { filename: 'open1.skill', content_type: 'application/octet-stream' } });
    expect(d.events()[0]).toEqual(['skill.import.started', expect.objectContaining({ import_source: 'deeplink' })]);
    d.view.unmount();
  });
});
