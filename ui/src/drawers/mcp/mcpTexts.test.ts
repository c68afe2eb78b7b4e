import { describe, expect, it } from 'vitest';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarMcpServerItem } from './mcpApi';
import {
  actionFailureText, describeServer, lastCheckedText, lastErrorText, serverSections, statusText, transportLabel,
} from './mcpTexts';
import { awaitsSignIn, hasServerIssue } from './mcpServerState';

const tool = (name: string, description: string) => ({ name, original_name: name, description, status: 'active', can_use: true });
const server = (over: Partial<SidebarMcpServerItem>): SidebarMcpServerItem => ({
  name: 'everything', source: 'user', transport: 'stdio', launcher: 'command', description: '', status: 'active', enabled: true,
  can_delete: true, pinned: false, tool_count: 0, last_checked_at: undefined, last_error: undefined, tools: [], ...over,
});

describe('the description line', () => {
  it.each<[string, Partial<SidebarMcpServerItem>, UiLanguage, string, string]>([
    ['a generic description gives way to the first two distinct tool descriptions', {
      description: 'stdio server', tools: [tool('echo', 'Echoes back.\nSecond line'), tool('echo2', 'Echoes back.\nSecond line'), tool('add', ' '), tool('sum', 'Adds')],
    }, 'en', 'Feature: Echoes back., add', 'Feature: Echoes back.\nSecond line\n\nadd'],
    ['tools joined with the ideographic comma in Chinese', {
      description: 'STDIO transport', tools: [tool('a1', 'Alpha'), tool('b1', 'Beta')],
    }, 'zh', '功能：Alpha、Beta', '功能：Alpha\n\nBeta'],
    ['its own description\'s first line, heading marks removed', { description: '\n## Git tools\nReads repositories' }, 'en',
      'Feature: Git tools', 'Feature: ## Git tools\nReads repositories'],
    ['a description already prefixed', { description: 'Feature: search' }, 'en', 'Feature: search', 'Feature: search'],
    ['a lone dash and no tools', { description: '—', transport: 'streamable_http' }, 'en', '-', ''],
    ['the label form of the transport', { description: 'Streamable HTTP server', transport: 'streamable_http', tools: [tool('q', '')] }, 'en',
      'Feature: q', 'Feature: q'],
  ])('%s', (_, over, lang, line, tooltip) => {
    expect(describeServer(server(over), lang)).toEqual({ line, tooltip });
  });
});

describe('the card texts', () => {
  it.each<[Partial<SidebarMcpServerItem>, UiLanguage, string]>([
    [{ transport: 'streamable_http', launcher: undefined }, 'en', 'Streamable HTTP'],
    [{ launcher: 'npx' }, 'en', 'STDIO · NPX'],
    [{ launcher: 'command' }, 'zh', 'STDIO · 命令'],
    [{ launcher: undefined }, 'en', 'STDIO'],
    [{ transport: 'sse' }, 'en', 'sse'],
  ])('transport %j reads %s', (over, lang, text) => {
    expect(transportLabel(server(over), lang)).toBe(text);
  });

  it.each<[string, UiLanguage, string]>([
    ['active', 'en', 'Status: enabled'], ['disabled', 'en', 'Status: disabled'], ['partial', 'en', 'Status: partially enabled'],
    ['probing', 'en', 'Status: probing'], ['partial', 'ja', '状態：一部有効'],
  ])('status %s in %s', (status, lang, text) => {
    expect(statusText(status, lang)).toBe(text);
  });

  it.each<[string, string]>([
    ['2026-03-04T05:06:07.123456Z', 'Last checked: 2026-03-04T05:06:07'],
    ['2026-03-04T05:06:07+08:00', 'Last checked: 2026-03-04T05:06:07'],
    ['2026-03-04T05:06:07.5-0330', 'Last checked: 2026-03-04T05:06:07'],
    ['2026-03-04T05:06:07', 'Last checked: 2026-03-04T05:06:07'],
  ])('last check %s', (at, text) => {
    expect(lastCheckedText(at, 'en')).toBe(text);
  });

  it('marks the entry for a partial server or a last error, not for one that only waits for sign-in', () => {
    expect(hasServerIssue([server({}), server({ status: 'partial' })], false)).toBe(true);
    expect(hasServerIssue([server({ last_error: 'MCP_PROBE_TIMEOUT: 10s' })], false)).toBe(true);
    expect(hasServerIssue([server({})], false)).toBe(false);
    const authRequired = { status: 'partial', tool_count: 0, last_error: 'MCP_AUTH_REQUIRED: MCP requires a Quillop API key' };
    const untrustedBuiltin = {
      source: 'builtin', status: 'partial', tool_count: 0, last_error: "MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: '' is not a Quillop service host",
    };
    expect(hasServerIssue([server(authRequired), server(untrustedBuiltin)], false)).toBe(false);
    // Signed in, a built-in server's own failure is one again; a user server's never waits unless the sign-in is its error.
    expect(hasServerIssue([server(untrustedBuiltin)], true)).toBe(true);
    expect(hasServerIssue([server({ ...untrustedBuiltin, source: 'user' })], false)).toBe(true);
    expect(awaitsSignIn(server({ ...authRequired, enabled: false }), false)).toBe(false);
  });

  it('lists pinned official servers first, each part and the user section in reply order', () => {
    const rows = [
      server({ name: 'u1' }), server({ name: 'o1', source: 'builtin' }), server({ name: 'o2', source: 'official', pinned: true }),
      server({ name: 'u2', source: ' Workspace ' }), server({ name: 'o3', source: 'builtin', pinned: true }),
    ];
    const sections = serverSections(rows);
    expect(sections.official.map((row) => row.name)).toEqual(['o2', 'o3', 'o1']);
    expect(sections.user.map((row) => row.name)).toEqual(['u1', 'u2']);
  });
});

describe('errors as the user reads them', () => {
  const gateway = 'MCP_TRUSTED_GATEWAY_ERROR: {"error_code": 67200001}';
  it.each<[string, UiLanguage, string]>([
    ['MCP_AUTH_REQUIRED: no credential', 'en', 'Sign in to your Quillop account or configure a Quillop API Key to use this MCP.'],
    ['MCP_AUTH_REQUIRED', 'zh', '请先登录 Quillop 账号或配置 Quillop API Key 后再使用该 MCP。'],
    ['probe failed: Initialize Response Missing Result', 'en',
      'MCP initialization failed: the server response is missing result. Check compatibility, URL, or transport.'],
    [gateway, 'en', 'The platform is receiving too many requests right now. Wait a moment and try again.'],
    // A code without the gateway marker stays raw, also when it names the sign-in.
    ['upstream error_code 67200001 MCP_AUTH_REQUIRED', 'en', 'upstream error_code 67200001 MCP_AUTH_REQUIRED'],
    ['connection refused', 'en', 'connection refused'],
    // The codes that only name a server are said in words, in each language.
    ["MCP_SERVER_ALREADY_EXISTS: 'fake'", 'en', "A server named 'fake' exists already: choose another name or remove the existing one."],
    ["MCP_SERVER_ALREADY_EXISTS: 'fake'", 'zh', '已有名为“fake”的服务器：请换一个名称，或先删除已有的那个。'],
    ["MCP_SERVER_NOT_FOUND: 'gone'", 'ja', '「gone」という名前のサーバーはもうありません。一覧を更新してからもう一度お試しください。'],
    ["MCP probe failed: MCP_PROBE_TIMEOUT: 'slow'", 'en',
      "'slow' did not list its tools in time: check that the server is running and reachable, then try again."],
    // The core's other lines in the page's language, the server's own words kept as they came.
    ["MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools", 'en', "MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools"],
    ["MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools", 'zh', '“empty”没有提供任何工具'],
    ['MCP stdio initialize failed: connection closed: the server exited with code 3; stderr: boom; exiting', 'zh',
      'MCP 服务器（标准输入输出）初始化失败：连接已关闭：服务器以退出码 3 退出；标准错误输出：boom; exiting'],
    ['MCP stdio tools/list timeout after 30 seconds', 'ja', 'MCP サーバー（標準入出力）の tools/list が 30 秒でタイムアウトしました'],
    ["MCP request failed: Couldn't connect to server", 'zh', "MCP 请求失败：Couldn't connect to server"],
  ])('%s (%s)', (error, lang, text) => {
    expect(lastErrorText(error, lang)).toBe(text);
  });

  it.each<[unknown, UiLanguage, string]>([
    [new Error("MCP_SERVER_DELETE_FORBIDDEN: 'x' is built in"), 'en', "MCP_SERVER_DELETE_FORBIDDEN: 'x' is built in"],
    [new Error("MCP_SERVER_DELETE_FORBIDDEN: 'x' is built in"), 'zh', '删除 MCP 服务器失败。'],
    [new Error("MCP_SERVER_DELETE_FORBIDDEN: 'web-search' is a built-in or official server and cannot be deleted"), 'zh',
      '“web-search”是内置或官方服务器，不能删除'],
    [new Error('MCP_AUTH_REQUIRED'), 'ja', 'この MCP を使用するには Quillop アカウントにサインインするか、Quillop API Key を設定してください。'],
    ['', 'en', 'Failed to delete MCP server.'],
    [new Error("MCP_SERVER_ALREADY_EXISTS: 'fake'"), 'ja', '「fake」という名前のサーバーはすでにあります。別の名前にするか、既存のサーバーを削除してください。'],
  ])('an action failure %s in %s', (error, lang, text) => {
    expect(actionFailureText(error, lang, 'mcp.error.delete')).toBe(text);
  });
});
