import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { failureTextIn } from '../../i18n/pageText';
import { checkedServerName, createMcpApi } from './mcpApi';
import { checkedInstallRequest, EMPTY_FORM, formFromJson, installPrompt, installRequestFromForm, type McpForm } from './mcpForm';

const http = (over: Record<string, unknown> = {}) => ({ name: 'docs', transport: 'streamable_http', url: 'https://mcp.example.com/mcp', ...over });
const stdio = (over: Record<string, unknown> = {}) => ({ name: 'git', transport: 'stdio', command: 'npx', ...over });

describe('the install request checks', () => {
  it.each<[string, unknown, string]>([
    ['an unknown transport', { name: 'x1', transport: 'sse', url: 'https://a' }, 'Invalid MCP install request: transport: '],
    ['an empty name', http({ name: ' ' }), 'Enter a server name.'],
    ['a name with a slash', http({ name: 'a/b' }), "The server name must be 2 to 64 lowercase letters, numbers, '-' or '_', starting with a letter or a number."],
    ['a one-letter name', http({ name: 'a' }), "The server name must be 2 to 64 lowercase letters, numbers, '-' or '_', starting with a letter or a number."],
    ['an empty URL', http({ url: '  ' }), 'Enter the server URL.'],
    ['a URL that does not parse', http({ url: 'not a url' }), 'The server URL is not a valid address: not a url'],
    ['a bearer token with the credential provider', http({ bearer_token: 't', credential_provider: 'quillop_access_key' }),
      'Use a Bearer Token or the Quillop credential provider, not both.'],
    ['a reserved header', http({ headers: { 'Content-Type': 'text/plain' } }), 'The header Content-Type is set by Ostrel and cannot be given here.'],
    ['Authorization beside a bearer token', http({ bearer_token: 'secret', headers: { authorization: 'Bearer other' } }),
      'Use one of a Bearer Token, the credential provider or an Authorization header.'],
    ['an empty header value', http({ headers: { 'X-Org': '  ' } }), 'The header X-Org has no value.'],
    ['an empty header name', http({ headers: { ' ': 'v' } }), 'A header has no name.'],
    ['npx without a package', stdio({ launcher: 'npx', package: ' ' }), 'Enter the package to run with npx.'],
    ['a command launcher without a command', stdio({ command: '' }), 'Enter the command that starts the server.'],
    ['an empty env key', stdio({ env: { ' ': '1' } }), 'An environment variable has no name.'],
  ])('refuses %s', (_, request, message) => {
    expect(() => checkedInstallRequest(request)).toThrow(message);
  });

  it("refuses in the page's language", () => {
    const refusal = (request: unknown) => {
      try {
        checkedInstallRequest(request);
      } catch (failure) {
        return failure;
      }
      return null;
    };
    expect(failureTextIn(refusal(http({ headers: { 'Content-Type': 'text/plain' } })), 'zh')).toBe('请求标头 Content-Type 由 Ostrel 设置，不能在这里填写。');
    expect(failureTextIn(refusal(http({ url: 'not a url' })), 'ja')).toBe('サーバーの URL が正しいアドレスではありません：not a url');
  });

  it('sends what it checked: names lower-cased, empty parts left out, the launcher defaulted', () => {
    expect(checkedInstallRequest(http({ name: ' Docs ', bearer_token: '  ', headers: { ' X-Org-Id ': ' demo ', Authorization: 'Bearer k' } })))
      .toEqual({ name: 'docs', transport: 'streamable_http', url: 'https://mcp.example.com/mcp', headers: { 'x-org-id': 'demo', authorization: 'Bearer k' } });
    expect(checkedInstallRequest(stdio({ args: [' -y ', '', 'pkg'], env: {}, cwd: ' ', package: 'ignored' })))
      .toEqual({ name: 'git', transport: 'stdio', launcher: 'command', command: 'npx', args: ['-y', 'pkg'] });
    expect(checkedInstallRequest(stdio({ launcher: 'npx', package: '@scope/server', command: 'ignored' })))
      .toEqual({ name: 'git', transport: 'stdio', launcher: 'npx', package: '@scope/server' });
  });

  it('checks server names before a call, and makes none outside the desktop app', async () => {
    expect(checkedServerName(' Everything_2 ', 'MCP delete name')).toBe('everything_2');
    const calls: string[] = [];
    const invoke = (async (command: string) => void calls.push(command)) as Invoke;
    const api = createMcpApi(invoke, (call) => call(), () => false);
    await expect(api.deleteServer('-bad')).rejects.toThrow("Invalid MCP delete name: use lowercase letters, numbers, '-' or '_'");
    await expect(api.setEnabled('ok-name', true)).rejects.toThrow('MCP management is only available in the desktop app.');
    await expect(api.listServers()).resolves.toEqual([]);
    await expect(api.fetchServerName('https://a.example/mcp', null)).resolves.toBeNull();
    expect(calls).toEqual([]);
  });

  it.each<[unknown, string | null]>([
    [{ suggested_name: ' docs ' }, 'docs'], [{ suggested_name: null }, null], ['everything', 'everything'], [null, null], ['  ', null],
  ])('reads the suggested name from %j', async (reply, name) => {
    const api = createMcpApi((async () => reply) as Invoke, (call) => call(), () => true);
    await expect(api.fetchServerName('https://a.example/mcp', ' tok ')).resolves.toBe(name);
  });
});

const form = (over: Partial<McpForm>): McpForm => ({ ...EMPTY_FORM, ...over });

describe('the request built from the form', () => {
  it.each<[string, Partial<McpForm>, string]>([
    ['a header line without a colon', { name: 'docs', url: 'https://a.example/mcp', headersText: 'X-Org-Id demo' },
      'Each line needs a name and a value: X-Org-Id demo'],
    ['a header line starting with its colon', { name: 'docs', url: 'https://a.example/mcp', headersText: ':demo' }, 'Each line needs a name and a value: :demo'],
    ['a header line without a value', { name: 'docs', url: 'https://a.example/mcp', headersText: 'X-Org-Id:  ' },
      'Each line needs a name and a value: X-Org-Id:'],
    ['a reserved header', { name: 'docs', url: 'https://a.example/mcp', headersText: 'Content-Type: text/plain' },
      'The header Content-Type is set by Ostrel and cannot be given here.'],
    ['an env line without "="', { transport: 'stdio', name: 'git', command: 'node', envText: 'DEBUG' }, 'Each line needs a name and a value: DEBUG'],
  ])('refuses %s', (_, fields, message) => {
    expect(() => installRequestFromForm(form(fields))).toThrow(message);
  });

  it('splits lines at their first separator and keeps blank lines out', () => {
    expect(installRequestFromForm(form({
      name: 'docs', url: ' https://a.example/mcp ', bearerToken: ' tok ', headersText: '\nX-Trace: a:b\n\n',
    }))).toEqual({ name: 'docs', transport: 'streamable_http', url: 'https://a.example/mcp', bearer_token: 'tok', headers: { 'x-trace': 'a:b' } });
    expect(installRequestFromForm(form({
      transport: 'stdio', name: 'git', command: ' node ', argsText: ' server.js \n\n--flag', envText: 'A=1=2', cwd: ' /work ',
    }))).toEqual({ name: 'git', transport: 'stdio', launcher: 'command', command: 'node', args: ['server.js', '--flag'], env: { A: '1=2' }, cwd: '/work' });
  });

  it('asks the agent with the fields filled in', () => {
    expect(installPrompt(form({ name: 'docs' }), 'en')).toBe(
      'Help me install a Streamable HTTP MCP. Please confirm what information is still missing and generate a config I can install directly.\nServer name: docs');
    expect(installPrompt(form({ transport: 'stdio', command: 'npx', argsText: '-y\npkg' }), 'en').split('\n').slice(1))
      .toEqual(['Command: npx', 'Args: -y pkg']);
  });
});

describe('filling the form from JSON', () => {
  const two = JSON.stringify({ mcpServers: { alpha: { url: 'https://a.example/mcp' }, beta: { command: 'node', args: ['b.js', 3, true] } } });
  it.each<[string, string, string, Partial<McpForm>?]>([
    ['a syntax error', '{', 'Invalid MCP config JSON: '],
    ['an array', '[]', 'MCP config JSON must be an object.'],
    ['an empty mcpServers', '{"mcpServers":{"x":1}}', '`mcpServers` must contain at least one server object.'],
    ['two servers and no name', two, 'MCP config contains multiple servers. Set Server Name to one of: alpha, beta'],
    ['two servers and another name', two, 'MCP config contains multiple servers. Set Server Name to one of: alpha, beta', { name: 'gamma' }],
    ['no name anywhere', '{"url":"https://a.example/mcp"}', 'MCP server name is required. Fill the Server Name field or include `name` in JSON.'],
    ['a Python runtime field', '{"name":"p","command":"uvx","runtime_binding":{}}',
      'MCP config field `runtime_binding` is no longer supported. Ostrel no longer manages Python runtimes for MCP servers.'],
    ['both transports', '{"name":"p","url":"https://a","command":"node"}', 'MCP config transport is ambiguous. Provide either HTTP fields or STDIO fields.'],
    ['no transport', '{"name":"p"}', 'Unable to detect MCP transport. Provide `url`, `command`, or `transport`.'],
    ['an HTTP type without a URL', '{"name":"p","type":"http"}', 'MCP config field `url` is required.'],
    ['a stdio transport without a command', '{"name":"p","transport":"stdio"}', 'MCP config field `command` is required.'],
    ['another credential provider', '{"name":"p","url":"https://a","credentialProvider":"other"}',
      'MCP config field `credentialProvider` must be `quillop_access_key`.'],
    ['args that are no array', '{"name":"p","command":"node","args":"a.js"}', 'MCP config field `args` must be an array.'],
    ['an object argument', '{"name":"p","command":"node","args":["a",{}]}', 'MCP config field `args[1]` must be a string, number, or boolean.'],
    ['headers that are no object', '{"name":"p","url":"https://a","headers":["x"]}', 'MCP config field `headers` must be an object.'],
    ['a null header value', '{"name":"p","url":"https://a","headers":{"X-A":null}}', 'MCP config field `headers.X-A` must be a string, number, or boolean.'],
    ['an empty env key', '{"name":"p","command":"node","env":{"":"1"}}', 'MCP config field `env` contains an empty key.'],
  ])('refuses %s', (_, json, message, fields = {}) => {
    expect(() => formFromJson(json, form(fields))).toThrow(message);
  });

  it("refuses in the page's language", () => {
    const refusal = (json: string) => {
      try {
        formFromJson(json, form({}));
      } catch (failure) {
        return failure;
      }
      return null;
    };
    expect(failureTextIn(refusal('{"name":"p","command":"node","args":"a.js"}'), 'zh')).toBe('MCP 配置字段 `args` 必须是数组。');
    expect(failureTextIn(refusal('{"name":"p"}'), 'ja')).toBe('MCP の転送方式を判別できません。`url`、`command`、`transport` のいずれかを指定してください。');
  });

  it.each<[string, string, Partial<McpForm>, Partial<McpForm>]>([
    ['the named entry of mcpServers', two, { name: 'beta' }, { transport: 'stdio', name: 'beta', command: 'node', argsText: 'b.js\n3\ntrue' }],
    ['an npx launcher with its package', '{"name":"git","launcher":"npx","package":"@scope/git","args":["--read-only"],"env":{"A":1}}', {},
      { transport: 'stdio', name: 'git', command: 'npx', argsText: '-y\n@scope/git\n--read-only', envText: 'A=1' }],
    ['an HTTP server with its token and headers, clearing the STDIO fields',
      '{"name":"Docs","transport":"streamable-http","url":"https://a.example/mcp","bearerToken":"t","headers":{"X-Org-Id":"demo"}}',
      { command: 'old', argsText: 'old' },
      { transport: 'streamable_http', name: 'Docs', url: 'https://a.example/mcp', bearerToken: 't', headersText: 'X-Org-Id: demo', command: '', argsText: '' }],
    ['the key of a lone entry as its name', '{"mcpServers":{"solo":{"url":"https://s.example/mcp","credential_provider":"quillop_access_key"}}}', {},
      { transport: 'streamable_http', name: 'solo', url: 'https://s.example/mcp' }],
  ])('fills %s', (_, json, fields, expected) => {
    expect(formFromJson(json, form(fields))).toEqual(form(expected));
  });
});
