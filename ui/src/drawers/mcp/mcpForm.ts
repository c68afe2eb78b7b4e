// The install form: the request built from its fields and checked as the core
// would get it (refused in the page's words before anything is sent), the
// fields filled from a pasted JSON configuration, and the "Ask Agent" prompt of
// what it holds.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/mcp';
import { PageTextError } from '../../i18n/pageText';
import type { UiLanguage } from '../../i18n/types';
import { checked, optionalText, z } from '../schemaCheck';
import { isServerName, type McpInstallRequest } from './mcpApi';

export type McpTransport = 'streamable_http' | 'stdio';

export interface McpForm {
  transport: McpTransport;
  name: string;
  url: string;
  bearerToken: string;
  headersText: string;
  command: string;
  argsText: string;
  envText: string;
  cwd: string;
}

export const EMPTY_FORM: McpForm = {
  transport: 'streamable_http', name: '', url: '', bearerToken: '', headersText: '', command: '', argsText: '', envText: '', cwd: '',
};

const nonEmptyLines = (text: string) => text.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);

/** "Name<separator>Value" lines as a map; a line without a name or a value before and after the first separator is refused. */
function pairLines(text: string, separator: string): Record<string, string> {
  const pairs: Record<string, string> = {};
  for (const line of nonEmptyLines(text)) {
    const at = line.indexOf(separator);
    const name = at > 0 ? line.slice(0, at).trim() : '';
    const value = at > 0 ? line.slice(at + 1).trim() : '';
    if (!name || !value) throw new PageTextError('mcp.form.invalidLine', { line });
    pairs[name] = value;
  }
  return pairs;
}

const INSTALL_LABEL = 'MCP install request';
const optionalString = z.optional(z.nullable(z.string()));
const textMap = z.optional(z.nullable(z.record(z.string(), z.string())));
const installShapeSchema = z.discriminatedUnion('transport', [
  z.object({
    name: z.string(),
    transport: z.literal('streamable_http'),
    url: z.string(),
    bearer_token: optionalString,
    credential_provider: z.optional(z.nullable(z.literal('quillop_access_key'))),
    headers: textMap,
  }),
  z.object({
    name: z.string(),
    transport: z.literal('stdio'),
    launcher: z.optional(z.nullable(z.enum(['npx', 'command']))),
    package: optionalString,
    command: optionalString,
    args: z.optional(z.nullable(z.array(z.string()))),
    env: textMap,
    cwd: optionalString,
  }),
]);

const RESERVED_HEADERS = new Set(['accept', 'content-type', 'mcp-session-id', 'mcp-protocol-version']);

function checkedHeaders(headers: Record<string, string> | null | undefined, credentialSet: boolean): Record<string, string> | undefined {
  const out: Record<string, string> = {};
  for (const [typed, rawValue] of Object.entries(headers ?? {})) {
    const name = typed.trim().toLowerCase();
    const value = rawValue.trim();
    if (!name) throw new PageTextError('mcp.form.headerNameRequired');
    if (!value) throw new PageTextError('mcp.form.headerValueRequired', { name: typed });
    if (RESERVED_HEADERS.has(name)) throw new PageTextError('mcp.form.headerReserved', { name: typed });
    if (name === 'authorization' && credentialSet) throw new PageTextError('mcp.form.headerAuthConflict');
    out[name] = value;
  }
  return Object.keys(out).length ? out : undefined;
}

/** A field the install needs, trimmed; an empty one is refused in the page's words. */
function filledIn(value: string | null | undefined, key: string): string {
  const trimmed = value?.trim();
  if (!trimmed) throw new PageTextError(key);
  return trimmed;
}

/**
 * The install request as the core gets it: shape, name, URL, headers, launcher fields checked (what the
 * form lets through refused in the page's words); empty parts left out.
 */
export function checkedInstallRequest(request: unknown): McpInstallRequest {
  const shape = checked(installShapeSchema, request, INSTALL_LABEL);
  const name = filledIn(shape.name, 'mcp.form.nameRequired').toLowerCase();
  if (!isServerName(name)) throw new PageTextError('mcp.form.nameInvalid');
  if (shape.transport === 'streamable_http') {
    const url = filledIn(shape.url, 'mcp.form.urlRequired');
    try {
      new URL(url);
    } catch {
      throw new PageTextError('mcp.form.urlInvalid', { url });
    }
    const bearer = optionalText(shape.bearer_token);
    const provider = shape.credential_provider ?? undefined;
    if (bearer && provider) throw new PageTextError('mcp.form.authConflict');
    const headers = checkedHeaders(shape.headers, Boolean(bearer || provider));
    return {
      name, transport: 'streamable_http', url,
      ...(bearer ? { bearer_token: bearer } : {}),
      ...(provider ? { credential_provider: provider } : {}),
      ...(headers ? { headers } : {}),
    };
  }
  const launcher = shape.launcher ?? 'command';
  const args = (shape.args ?? []).map((arg) => arg.trim()).filter(Boolean);
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(shape.env ?? {})) {
    const trimmed = key.trim();
    if (!trimmed) throw new PageTextError('mcp.form.envKeyRequired');
    env[trimmed] = value;
  }
  const cwd = optionalText(shape.cwd);
  const program = launcher === 'npx'
    ? { package: filledIn(shape.package, 'mcp.form.packageRequired') }
    : { command: filledIn(shape.command, 'mcp.form.commandRequired') };
  return {
    name, transport: 'stdio', launcher, ...program,
    ...(args.length ? { args } : {}),
    ...(Object.keys(env).length ? { env } : {}),
    ...(cwd ? { cwd } : {}),
  };
}

/** The request the form describes, checked as the core would get it. */
export function installRequestFromForm(form: McpForm): McpInstallRequest {
  const name = form.name.trim();
  if (form.transport === 'streamable_http') {
    const bearer = form.bearerToken.trim();
    return checkedInstallRequest({
      name, transport: 'streamable_http', url: form.url.trim(),
      ...(bearer ? { bearer_token: bearer } : {}),
      headers: pairLines(form.headersText, ':'),
    });
  }
  const cwd = form.cwd.trim();
  return checkedInstallRequest({
    name, transport: 'stdio', launcher: 'command', command: form.command.trim(),
    args: nonEmptyLines(form.argsText),
    env: pairLines(form.envText, '='),
    ...(cwd ? { cwd } : {}),
  });
}

/** The "Ask Agent" prompt of the install view: the transport's request and the fields filled in. */
export function installPrompt(form: McpForm, lang: UiLanguage): string {
  const lines: string[] = [];
  const add = (key: string, value: string) => {
    if (value.trim()) lines.push(t(key, lang, { value: value.trim() }));
  };
  if (form.transport === 'streamable_http') {
    lines.push(t('mcp.prompt.http', lang));
    add('mcp.prompt.name', form.name);
    add('mcp.prompt.url', form.url);
  } else {
    lines.push(t('mcp.prompt.stdio', lang));
    add('mcp.prompt.name', form.name);
    add('mcp.prompt.command', form.command);
    add('mcp.prompt.args', nonEmptyLines(form.argsText).join(' '));
  }
  return lines.join('\n');
}

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const fieldError = (field: string, key: string) => new PageTextError(`mcp.json.error.${key}`, { field });

const RETIRED_FIELDS = [
  'runtime_binding', 'runtimeBinding', 'workspace_path', 'workspacePath', 'python_packages', 'pythonPackages', 'python_version', 'pythonVersion',
];

function scalarText(value: unknown, path: string): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  throw fieldError(path, 'notScalar');
}

function textArray(value: unknown, path: string): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw fieldError(path, 'notArray');
  return value.map((item, i) => scalarText(item, `${path}[${i}]`));
}

function textObject(value: unknown, path: string): [string, string][] {
  if (value === undefined || value === null) return [];
  if (!isObject(value)) throw fieldError(path, 'notFieldObject');
  return Object.entries(value).map(([key, item]) => {
    if (!key.trim()) throw fieldError(path, 'emptyKey');
    return [key, scalarText(item, `${path}.${key}`)];
  });
}

/** The form as a pasted configuration fills it; any problem is an error in the page's words. */
export function formFromJson(source: string, form: McpForm): McpForm {
  let parsed: unknown;
  try {
    parsed = JSON.parse(source);
  } catch (error) {
    throw new PageTextError('mcp.json.error.syntax', { reason: error instanceof Error ? error.message : String(error) });
  }
  if (!isObject(parsed)) throw new PageTextError('mcp.json.error.notObject');
  let config: JsonObject = parsed;
  let entryKey = '';
  const formName = form.name.trim();
  if (isObject(parsed.mcpServers)) {
    const candidates = Object.entries(parsed.mcpServers).filter((entry): entry is [string, JsonObject] => isObject(entry[1]));
    if (!candidates.length) throw new PageTextError('mcp.json.error.noServers');
    const chosen = formName ? candidates.find(([key]) => key === formName) : candidates.length === 1 ? candidates[0] : undefined;
    if (!chosen) {
      throw new PageTextError('mcp.json.error.manyServers', { names: candidates.map(([key]) => key).join(', ') });
    }
    [entryKey, config] = chosen;
  }
  const name = formName || text(config.name) || entryKey;
  if (!name) throw new PageTextError('mcp.json.error.nameRequired');
  for (const field of RETIRED_FIELDS) {
    if (field in config) throw fieldError(field, 'retired');
  }
  const transport = (text(config.transport) || text(config.type)).toLowerCase();
  const http = text(config.url) !== '' || ['streamable_http', 'streamable-http', 'http'].includes(transport);
  const launcher = text(config.launcher).toLowerCase();
  const stdio = text(config.command) !== '' || (launcher === 'npx' && text(config.package) !== '') || transport === 'stdio';
  if (http && stdio) throw new PageTextError('mcp.json.error.ambiguous');
  if (!http && !stdio) throw new PageTextError('mcp.json.error.noTransport');
  if (http) {
    const url = text(config.url);
    if (!url) throw fieldError('url', 'required');
    const bearer = config.bearer_token ?? config.bearerToken;
    const providerKey = 'credential_provider' in config ? 'credential_provider' : 'credentialProvider';
    const provider = config[providerKey];
    if (provider !== undefined && provider !== null && provider !== 'quillop_access_key') {
      throw fieldError(providerKey, 'provider');
    }
    const headers = textObject(config.headers, 'headers');
    return {
      ...EMPTY_FORM, transport: 'streamable_http', name, url,
      bearerToken: bearer === undefined || bearer === null ? '' : scalarText(bearer, 'bearer_token' in config ? 'bearer_token' : 'bearerToken'),
      headersText: headers.map(([key, value]) => `${key}: ${value}`).join('\n'),
    };
  }
  const env = textObject(config.env, 'env');
  const args = textArray(config.args, 'args');
  const cwd = config.cwd === undefined || config.cwd === null ? '' : scalarText(config.cwd, 'cwd');
  const npxPackage = launcher === 'npx' ? text(config.package) : '';
  const command = npxPackage ? 'npx' : text(config.command);
  if (!command) throw fieldError('command', 'required');
  return {
    ...EMPTY_FORM, transport: 'stdio', name, command,
    argsText: (npxPackage ? ['-y', npxPackage, ...args] : args).join('\n'),
    envText: env.map(([key, value]) => `${key}=${value}`).join('\n'),
    cwd,
  };
}
