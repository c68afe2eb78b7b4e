// The interface's wrappers of the MCP server commands: names and install
// requests checked before anything is sent, replies checked with the checks
// the core's records describe (ui/src/generated/), every call made through the
// sign-in's call wrapper.
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import {
  OkAnswerSchema,
  SidebarMcpServerItemSchema,
  SidebarMcpServersResponseSchema,
  SidebarMcpToolsResponseSchema,
} from '../../generated/recordSchemas';
import type { OkAnswer, SidebarMcpServerItem as ServerRecord, SidebarToolItem as ToolRecord } from '../../generated/records';
import '../../i18n/entries/mcp';
import { PageTextError } from '../../i18n/pageText';
import { checked, optionalText, replyText, requiredText, requireDesktop, z } from '../schemaCheck';

export const MCP_AREA = 'MCP management';

/** Runs a core call after the credential preflight, retrying once after a token refresh. */
export type AuthCall = <T>(call: () => Promise<T>) => Promise<T>;
export const directCall: AuthCall = (call) => call();

/** The commands the MCPs entry and its drawer's listing call. */
export const MCP_COMMANDS = ['sidebar_list_mcp_servers', 'sidebar_refresh_credential_provider_mcp_servers'] as const;

// The name as {suggested_name}; today's core answers the bare text (or null), which reads the same.
const suggestedNameSchema = z.pipe(
  z.union([z.object({ suggested_name: replyText }), replyText]),
  z.transform((reply) => (typeof reply === 'object' ? reply.suggested_name : reply) ?? null),
);

type KeptTexts<T, K extends keyof T> = Omit<T, K> & { [key in K]?: string };
/** A server row as the drawer keeps it: its optional texts trimmed, absent or empty ones undefined. */
export type SidebarMcpServerItem = KeptTexts<ServerRecord, 'launcher' | 'last_checked_at' | 'last_error'>;
/** A tool row as the composer keeps it, the same way. */
export type SidebarToolItem = KeptTexts<ToolRecord, 'server_name' | 'original_name'>;

const serverAsKept = (row: ServerRecord): SidebarMcpServerItem => ({
  ...row, launcher: optionalText(row.launcher), last_checked_at: optionalText(row.last_checked_at), last_error: optionalText(row.last_error),
});
const toolAsKept = (row: ToolRecord): SidebarToolItem => ({
  ...row, server_name: optionalText(row.server_name), original_name: optionalText(row.original_name),
});
const serverItemSchema = z.pipe(SidebarMcpServerItemSchema, z.transform(serverAsKept));
const serversResponseSchema = z.pipe(SidebarMcpServersResponseSchema, z.transform((reply) => reply.servers.map(serverAsKept)));
const toolsResponseSchema = z.pipe(SidebarMcpToolsResponseSchema, z.transform((reply) => reply.tools.map(toolAsKept)));

export type McpHttpInstallRequest = {
  name: string;
  transport: 'streamable_http';
  url: string;
  bearer_token?: string;
  credential_provider?: 'quillop_access_key';
  headers?: Record<string, string>;
};
export type McpStdioInstallRequest = {
  name: string;
  transport: 'stdio';
  launcher: 'npx' | 'command';
  package?: string;
  command?: string;
  args?: string[];
  env?: Record<string, string>;
  cwd?: string;
};
export type McpInstallRequest = McpHttpInstallRequest | McpStdioInstallRequest;

const SERVER_NAME = /^[a-z0-9][a-z0-9_-]{1,63}$/;

/** A server name trimmed and lower-cased; one the core would refuse is refused here. */
export function checkedServerName(value: string, label: string): string {
  const name = requiredText(value, label).toLowerCase();
  if (!SERVER_NAME.test(name)) throw new Error(`Invalid ${label}: use lowercase letters, numbers, '-' or '_'`);
  return name;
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
const trimmedOrUndefined = (value: string | null | undefined) => value?.trim() || undefined;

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
  if (!SERVER_NAME.test(name)) throw new PageTextError('mcp.form.nameInvalid');
  if (shape.transport === 'streamable_http') {
    const url = filledIn(shape.url, 'mcp.form.urlRequired');
    try {
      new URL(url);
    } catch {
      throw new PageTextError('mcp.form.urlInvalid', { url });
    }
    const bearer = trimmedOrUndefined(shape.bearer_token);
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
  const cwd = trimmedOrUndefined(shape.cwd);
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

export interface McpApi {
  listServers(): Promise<SidebarMcpServerItem[]>;
  refreshServers(): Promise<SidebarMcpServerItem[]>;
  refreshCredentialProviderServers(): Promise<SidebarMcpServerItem[]>;
  listTools(): Promise<SidebarToolItem[]>;
  setEnabled(name: string, enabled: boolean): Promise<SidebarMcpServerItem>;
  deleteServer(name: string): Promise<OkAnswer>;
  installServer(request: unknown): Promise<SidebarMcpServerItem>;
  fetchServerName(url: string, bearerToken: string | null): Promise<string | null>;
}

export function createMcpApi(invoke: Invoke, auth: AuthCall = directCall, inShell: () => boolean = isDesktopShell): McpApi {
  const call = (command: string, args?: Record<string, unknown>) => auth(() => invoke<unknown>(command, args));
  const servers = async (command: string) => {
    if (!inShell()) return [];
    return checked(serversResponseSchema, await call(command), 'MCP servers response');
  };
  const server = async (command: string, args: Record<string, unknown>) =>
    checked(serverItemSchema, await call(command, args), 'MCP server item');
  return {
    listServers: () => servers('sidebar_list_mcp_servers'),
    refreshServers: () => servers('sidebar_refresh_mcp_servers'),
    refreshCredentialProviderServers: () => servers('sidebar_refresh_credential_provider_mcp_servers'),
    async listTools() {
      if (!inShell()) return [];
      return checked(toolsResponseSchema, await call('sidebar_list_mcp_tools'), 'MCP tools response');
    },
    async setEnabled(name, enabled) {
      const checkedName = checkedServerName(name, 'MCP set-enabled name');
      requireDesktop(MCP_AREA, inShell);
      return server('sidebar_set_mcp_server_enabled', { name: checkedName, enabled });
    },
    async deleteServer(name) {
      const checkedName = checkedServerName(name, 'MCP delete name');
      requireDesktop(MCP_AREA, inShell);
      return checked(OkAnswerSchema, await call('sidebar_delete_mcp_server', { name: checkedName }), 'MCP delete response');
    },
    async installServer(request) {
      const checkedRequest = checkedInstallRequest(request);
      requireDesktop(MCP_AREA, inShell);
      return server('sidebar_install_mcp_server', { request: checkedRequest });
    },
    async fetchServerName(url, bearerToken) {
      const checkedUrl = requiredText(url, 'MCP fetch server name url');
      if (!inShell()) return null;
      const reply = await call('sidebar_fetch_mcp_server_name', { url: checkedUrl, bearerToken: trimmedOrUndefined(bearerToken) ?? null });
      return checked(suggestedNameSchema, reply, 'MCP fetch server name response');
    },
  };
}
