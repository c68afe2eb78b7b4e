import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { checkedInstallRequest, checkedServerName, createMcpApi } from './mcpApi';
import { EMPTY_FORM, formFromJson, installPrompt, installRequestFromForm, type McpForm } from './mcpForm';

const http = (over: Record<string, unknown> = {}) => ({ name: 'docs', transport: 'streamable_http', url: 'https://mcp.example.com/mcp', ...over });
const stdio = (over: Record<string, unknown> = {}) => ({ name: 'git', transport: 'stdio', command: 'npx', ...over });

describe('the install request checks', () => {
  it.each<[string, unknown, string]>([
    ['an unknown transport', { name: 'x1', transport: 'sse', url: 'https://a' }, 'Invalid MCP install request: transport: '],
    ['a name with a slash', http({ name: 'a/b' }), "Invalid MCP install request.name: use lowercase letters, numbers, '-' or '_'"],
    ['a one-letter name', http({ name: 'a' }), "Invalid MCP install request.name: use lowercase letters, numbers, '-' or '_'"],
    ['an empty URL', http({ url: '  ' }), 'Invalid MCP install request.url: must not be empty'],
    ['a URL that does not parse', http({ url: 'not a url' }), 'Invalid MCP install request.url: Invalid URL'],
    ['a bearer token with the credential provider', http({ bearer_token: 't', credential_provider: 'quillop_access_key' }),
      'Invalid MCP install request: use bearer_token or credential_provider, not both'],
    ['a reserved header', http({ headers: { 'Content-Type': 'text/plain' } }),
      'Invalid MCP install request.headers: reserved header is not allowed (Content-Type)'],
    ['Authorization beside a bearer token', http({ bearer_token: 'secret', headers: { authorization: 'Bearer other' } }),
      'Invalid MCP install request.headers: use one of bearer_token, credential_provider, or Authorization header'],
    ['an empty header value', http({ headers: { 'X-Org': '  ' } }), 'Invalid MCP install request.headers: header value must not be empty (X-Org)'],
    ['an empty header name', http({ headers: { ' ': 'v' } }), 'Invalid MCP install request.headers: header name must not be empty'],
    ['npx without a package', stdio({ launcher: 'npx', package: ' ' }), 'Invalid MCP install request.package: must not be empty'],
    ['a command launcher without a command', stdio({ command: '' }), 'Invalid MCP install request.command: must not be empty'],
    ['an empty env key', stdio({ env: { ' ': '1' } }), 'Invalid MCP install request.env: env key must not be empty'],
  ])('refuses %s', (_, request, message) => {
    expect(() => checkedInstallRequest(request)).toThrow(message);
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
    ['a header line without a colon', { name: 'docs', url: 'https://a.example/mcp', headersText: 'X-Org-Id demo' }, 'Invalid line: X-Org-Id demo'],
    ['a header line starting with its colon', { name: 'docs', url: 'https://a.example/mcp', headersText: ':demo' }, 'Invalid line: :demo'],
    ['a header line without a value', { name: 'docs', url: 'https://a.example/mcp', headersText: 'X-Org-Id:  ' }, 'Invalid line: X-Org-Id:'],
    ['a reserved header', { name: 'docs', url: 'https://a.example/mcp', headersText: 'Content-Type: text/plain' },
      'Invalid MCP install request.headers: reserved header is not allowed (Content-Type)'],
    ['an env line without "="', { transport: 'stdio', name: 'git', command: 'node', envText: 'DEBUG' }, 'Invalid line: DEBUG'],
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
