// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { installFakeCore, removeFakeCore, until, type createFakeCore } from '../../frame/fakeCore';
import type { UiLanguage } from '../../i18n/types';
import type { DrawerSignIn } from '../drawerContract';
import { SidebarMcpDrawer } from './SidebarMcpDrawer';

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const row = (name: string, over: Record<string, unknown> = {}) => ({
  name, source: 'user', transport: 'stdio', launcher: 'command', description: 'stdio server', status: 'active', enabled: true,
  can_delete: true, tool_count: 1, last_checked_at: '2026-03-04T05:06:07.891Z', last_error: null,
  tools: [{ name: `${name}_echo`, original_name: 'echo', description: 'Echoes the input', status: 'active', can_use: true }], ...over,
});

describe('the MCPs drawer', () => {
  let core: ReturnType<typeof createFakeCore>;
  let servers: Record<string, unknown>[];
  let answers: Record<string, (args: Record<string, unknown>) => unknown>;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    servers = [
      row('everything'),
      row('search', { source: 'builtin', transport: 'streamable_http', launcher: null, can_delete: false, description: '# Web search\nmore' }),
      row('maps', { source: 'official', transport: 'streamable_http', launcher: null, pinned: true, can_delete: false, enabled: false,
        status: 'partial', last_error: 'MCP_AUTH_REQUIRED: sign in' }),
    ];
    answers = {
      sidebar_list_mcp_servers: () => ({ servers }),
      sidebar_refresh_mcp_servers: () => ({ servers }),
      sidebar_set_mcp_server_enabled: ({ name, enabled }) => row(String(name), { enabled, status: enabled ? 'active' : 'disabled' }),
      sidebar_delete_mcp_server: ({ name }) => {
        servers = servers.filter((server) => server.name !== name);
        return { ok: true };
      },
      sidebar_install_mcp_server: ({ request }) => {
        const created = row(String((request as { name: string }).name));
        servers = [...servers, created];
        return created;
      },
      sidebar_fetch_mcp_server_name: () => ({ suggested_name: 'docs_server' }),
    };
    core = installFakeCore(Object.fromEntries(Object.keys(answers).map((command) => [command, (args) => answers[command](args)])));
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  const open = (lang: UiLanguage = 'en', signIn?: DrawerSignIn) => {
    const onChanged = vi.fn();
    const onAskAgent = vi.fn();
    const view = render(
      <SidebarMcpDrawer uiLanguage={lang} open visible onClose={() => {}} onChanged={onChanged} onAskAgent={onAskAgent} onSelectSession={() => {}}
        signIn={signIn} />,
    );
    const text = () => view.container.textContent ?? '';
    const card = (name: string) => view.container.querySelector<HTMLElement>(`[data-server="${name}"]`);
    const section = (title: string) => view.container.querySelector<HTMLElement>(`section[aria-label="${title}"]`);
    return { view, text, card, section, onChanged, onAskAgent };
  };

  it('shows official servers pinned first, then user servers, with their texts', async () => {
    const { view, text, card, section, onAskAgent } = open();
    await until(() => card('everything') !== null, 'the servers');
    expect(text()).toContain('Enabled 2/3');
    expect([...section('Official')!.querySelectorAll('[data-server]')].map((e) => e.getAttribute('data-server'))).toEqual(['maps', 'search']);
    expect(section('User')!.textContent).toContain('User 1');
    const everything = card('everything')!.textContent;
    for (const part of ['STDIO · Command', 'User · 1 tools', 'Feature: Echoes the input', 'Status: enabled', 'Last checked: 2026-03-04T05:06:07'])
      expect(everything).toContain(part);
    expect(card('search')!.textContent).toContain('Feature: Web search');
    expect(card('search')!.querySelector('button.danger')).toBeNull();
    expect(card('maps')!.querySelector('.mcp-card-error')?.textContent)
      .toBe('Sign in to your Quillop account or configure a Quillop API Key to use this MCP.');
    click(buttonByText(view.container, 'Ask Agent'));
    expect(onAskAgent).toHaveBeenCalledWith(expect.stringMatching(/^Help me install an MCP\. /));
    view.unmount();
  });

  it('shows a reply that fails its check as a failed load', async () => {
    answers.sidebar_list_mcp_servers = () => ({ servers: [{ ...row('bad'), tool_count: -1 }] });
    const { view, text } = open();
    await until(() => text().includes('Failed to load MCP servers.'), 'the failure');
    expect(errors.mock.calls[0][0]).toBe('Failed to load MCP servers:');
    expect(String(errors.mock.calls[0][1])).toContain('Invalid MCP servers response: servers.0.tool_count: ');
    expect(text()).toContain('No MCP servers');
    view.unmount();
  });

  it('replaces one row on a toggle, and shows a refused toggle in an alert with the list unchanged', async () => {
    const { view, card, onChanged } = open();
    await until(() => card('everything') !== null, 'the servers');
    const toggle = (name: string) => card(name)!.querySelector<HTMLButtonElement>('.sidebar-toggle')!;
    click(toggle('everything'));
    await until(() => toggle('everything').getAttribute('aria-pressed') === 'false', 'disabled');
    expect(core.callsOf('sidebar_set_mcp_server_enabled')[0].args).toEqual({ name: 'everything', enabled: false });
    expect(card('everything')!.textContent).toContain('Status: disabled');
    expect(onChanged).toHaveBeenCalledTimes(1);

    answers.sidebar_set_mcp_server_enabled = () => {
      throw new Error("MCP_SERVER_CHANGED_DURING_ENABLE: 'maps'");
    };
    click(toggle('maps'));
    await until(() => view.container.querySelector('[role="alertdialog"]') !== null, 'the alert');
    expect(view.container.querySelector('[role="alertdialog"]')!.textContent).toContain("MCP_SERVER_CHANGED_DURING_ENABLE: 'maps'");
    expect(toggle('maps').getAttribute('aria-pressed')).toBe('false');
    click(buttonByText(view.container, 'OK'));
    expect(view.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(onChanged).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it.each<[UiLanguage, string, string]>([
    ['en', 'Delete', "MCP_SERVER_DELETE_FORBIDDEN: 'everything' is a built-in or official server and cannot be deleted"],
    ['zh', '删除', '“everything”是内置或官方服务器，不能删除'],
  ])('keeps a refused delete in the dialog (%s), then deletes', async (lang, deleteText, shown) => {
    answers.sidebar_delete_mcp_server = () => {
      throw new Error("MCP_SERVER_DELETE_FORBIDDEN: 'everything' is a built-in or official server and cannot be deleted");
    };
    const { view, card, onChanged } = open(lang);
    await until(() => card('everything') !== null, 'the servers');
    click(card('everything')!.querySelector('button.danger'));
    const dialog = () => view.container.querySelector<HTMLElement>('.confirm-dialog');
    if (lang === 'en') {
      expect(dialog()!.textContent).toContain('Delete Tool');
      expect(dialog()!.textContent).toContain('After deleting MCP server "everything", it will be removed from the tools list');
    }
    click(buttonByText(dialog()!, deleteText));
    await until(() => dialog()?.querySelector('[role="alert"]') != null, 'the refusal');
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe(shown);
    expect(card('everything')).not.toBeNull();
    expect(onChanged).not.toHaveBeenCalled();

    answers.sidebar_delete_mcp_server = ({ name }) => {
      servers = servers.filter((server) => server.name !== name);
      return { ok: true };
    };
    click(buttonByText(dialog()!, deleteText));
    await until(() => dialog() === null, 'the dialog closed');
    expect(card('everything')).toBeNull();
    expect(core.callsOf('sidebar_list_mcp_servers')).toHaveLength(2);
    expect(onChanged).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('installs from the form: a bad line never reaches the core, the server suggests a name only into an empty field, success returns to the list', async () => {
    const { view, card, text, onChanged, onAskAgent } = open();
    await until(() => card('everything') !== null, 'the servers');
    click(buttonByText(view.container, 'Install'));
    const field = (label: string) => {
      const labelled = [...view.container.querySelectorAll('label')].find((l) => l.textContent === label)!;
      return view.container.querySelector<HTMLInputElement>(`[id="${labelled.htmlFor}"]`)!;
    };
    type(field('URL'), 'https://docs.example/mcp');
    act(() => field('Server Name').focus());
    act(() => field('URL').dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await until(() => field('Server Name').value === 'docs_server', 'the suggested name');
    // Landing in the field the user is in, the suggestion is selected: a key typed replaces it.
    expect([field('Server Name').selectionStart, field('Server Name').selectionEnd]).toEqual([0, 'docs_server'.length]);
    expect(core.callsOf('sidebar_fetch_mcp_server_name')[0].args).toEqual({ url: 'https://docs.example/mcp', bearerToken: null });
    // Only into an empty name: the field stays open while the server is asked, and the
    // answer of a fetch the user typed over is dropped, even once the field is empty again.
    let release!: (reply: unknown) => void;
    answers.sidebar_fetch_mcp_server_name = () => new Promise((resolve) => (release = resolve));
    type(field('Server Name'), '');
    act(() => field('URL').dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await until(() => core.callsOf('sidebar_fetch_mcp_server_name').length === 2, 'the second fetch');
    expect(field('Server Name').disabled).toBe(false);
    expect(field('Server Name').placeholder).toBe('Fetching name…');
    type(field('Server Name'), 'my_echo');
    expect(field('Server Name').placeholder).toBe('company_mcp');
    await act(async () => release({ suggested_name: 'late_name' }));
    expect(field('Server Name').value).toBe('my_echo');
    answers.sidebar_fetch_mcp_server_name = () => new Promise((resolve) => (release = resolve));
    type(field('Server Name'), '');
    act(() => field('URL').dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await until(() => core.callsOf('sidebar_fetch_mcp_server_name').length === 3, 'the third fetch');
    type(field('Server Name'), 'x');
    type(field('Server Name'), '');
    await act(async () => release({ suggested_name: 'late_name' }));
    expect(field('Server Name').value).toBe('');
    type(field('Server Name'), 'my_echo');

    type(field('Headers (`Key: Value` per line)'), 'X-Org-Id demo');
    click(buttonByText(view.container, 'Install'));
    expect(text()).toContain('Each line needs a name and a value: X-Org-Id demo');
    expect(core.callsOf('sidebar_install_mcp_server')).toHaveLength(0);

    click(buttonByText(view.container, 'Ask Agent'));
    expect(onAskAgent.mock.calls[0][0].split('\n').slice(1)).toEqual(['Server name: my_echo', 'URL: https://docs.example/mcp']);

    type(field('Headers (`Key: Value` per line)'), 'X-Org-Id: demo');
    click(buttonByText(view.container, 'Install'));
    await until(() => card('my_echo') !== null, 'the new card');
    expect(core.callsOf('sidebar_install_mcp_server')[0].args).toEqual({
      request: { name: 'my_echo', transport: 'streamable_http', url: 'https://docs.example/mcp', headers: { 'x-org-id': 'demo' } },
    });
    expect(onChanged).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('fills the form from JSON and shows an install failure mapped', async () => {
    answers.sidebar_install_mcp_server = () => {
      throw new Error('MCP probe failed: initialize response missing result');
    };
    const { view, card, text } = open();
    await until(() => card('everything') !== null, 'the servers');
    click(buttonByText(view.container, 'Install'));
    click(buttonByText(view.container, 'Show'));
    const json = () => view.container.querySelector<HTMLTextAreaElement>('.mcp-json')!;
    expect(buttonByText(view.container, 'Fill Form').disabled).toBe(true);
    type(json(), '{"mcpServers":{"a1":{"command":"node"},"b1":{"command":"node"}}}');
    click(buttonByText(view.container, 'Fill Form'));
    expect(text()).toContain('MCP config contains multiple servers. Set Server Name to one of: a1, b1');
    type(json(), '{"name":"git_tools","launcher":"npx","package":"@scope/git"}');
    click(buttonByText(view.container, 'Fill Form'));
    expect(view.container.querySelector('.mcp-json')).toBeNull();
    expect(view.container.querySelector('.mcp-switch [aria-pressed="true"]')!.textContent).toBe('STDIO');
    expect(view.container.querySelector<HTMLTextAreaElement>('textarea')!.value).toBe('-y\n@scope/git');
    click(buttonByText(view.container, 'Install'));
    await until(() => text().includes('MCP initialization failed: the server response is missing result.'), 'the mapped failure');
    expect(core.callsOf('sidebar_install_mcp_server')[0].args).toEqual({
      request: { name: 'git_tools', transport: 'stdio', launcher: 'command', command: 'npx', args: ['-y', '@scope/git'] },
    });
    expect(errors.mock.calls.at(-1)?.[0]).toBe('Failed to install MCP server:');
    click(buttonByText(view.container, 'Reset'));
    expect(view.container.querySelector('.mcp-switch [aria-pressed="true"]')!.textContent).toBe('Streamable HTTP');
    view.unmount();
  });

  it.each([
    ['a build with a sign-in service', { credentialed: false, start: () => {} }, 'Status: waiting for sign-in', 'Enabled 2/2', true],
    ['a build without one', { credentialed: false, noSignInService: true }, 'Status: not available in this build', 'Enabled 0/2', false],
  ])('shows built-in servers waiting for a sign-in in %s', async (_name, signIn, status, summary, usable) => {
    const waiting = { source: 'builtin', transport: 'streamable_http', launcher: null, can_delete: false, tool_count: 0, tools: [],
      last_error: 'MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key' };
    servers = [row('patent-search', waiting), row('web-search', waiting)];
    const { view, text, card } = open('en', signIn);
    await until(() => card('web-search') !== null, 'the servers');
    expect(text()).toContain(summary);
    for (const name of ['patent-search', 'web-search']) {
      const shown = card(name)!;
      expect(shown.querySelector('[data-status]')!.textContent).toBe(status);
      expect(shown.textContent!.includes('This MCP needs a Quillop sign-in, and this build has no sign-in service.')).toBe(!usable);
      expect(shown.querySelector('button.primary') !== null).toBe(usable);
      const toggle = shown.querySelector<HTMLButtonElement>('.sidebar-toggle')!;
      expect([toggle.disabled, toggle.getAttribute('aria-pressed')]).toEqual(usable ? [false, 'true'] : [true, 'false']);
      expect(shown.querySelector('.mcp-card-error')).toBeNull();
    }
    view.unmount();
  });
});
