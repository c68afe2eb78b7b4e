// The interface's wrappers of the MCP server commands: names checked before
// anything is sent (an install request by the install form), replies checked with the checks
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

/** Whether a lower-cased name is one the core takes for a server. */
export const isServerName = (name: string) => /^[a-z0-9][a-z0-9_-]{1,63}$/.test(name);

/** A server name trimmed and lower-cased; one the core would refuse is refused here. */
export function checkedServerName(value: string, label: string): string {
  const name = requiredText(value, label).toLowerCase();
  if (!isServerName(name)) throw new Error(`Invalid ${label}: use lowercase letters, numbers, '-' or '_'`);
  return name;
}

export interface McpApi {
  listServers(): Promise<SidebarMcpServerItem[]>;
  refreshServers(): Promise<SidebarMcpServerItem[]>;
  refreshCredentialProviderServers(): Promise<SidebarMcpServerItem[]>;
  listTools(): Promise<SidebarToolItem[]>;
  setEnabled(name: string, enabled: boolean): Promise<SidebarMcpServerItem>;
  deleteServer(name: string): Promise<OkAnswer>;
  /** Installs a request the install form checked (checkedInstallRequest). */
  installServer(request: McpInstallRequest): Promise<SidebarMcpServerItem>;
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
      requireDesktop(MCP_AREA, inShell);
      return server('sidebar_install_mcp_server', { request });
    },
    async fetchServerName(url, bearerToken) {
      const checkedUrl = requiredText(url, 'MCP fetch server name url');
      if (!inShell()) return null;
      const reply = await call('sidebar_fetch_mcp_server_name', { url: checkedUrl, bearerToken: optionalText(bearerToken) ?? null });
      return checked(suggestedNameSchema, reply, 'MCP fetch server name response');
    },
  };
}
