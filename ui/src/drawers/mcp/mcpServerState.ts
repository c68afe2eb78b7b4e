// What the MCPs entry reads from the server list without any text: whether a
// server only waits for the user's sign-in, and whether the list has an issue.
import type { SidebarMcpServerItem } from './mcpApi';

export type SignInFacts = Pick<SidebarMcpServerItem, 'source' | 'enabled' | 'tool_count' | 'last_error'>;

const isBuiltin = (source: string) => ['builtin', 'built_in'].includes(source.trim().toLowerCase());

/**
 * Whether an enabled server without tools is only waiting for the user's sign-in: its last error names
 * the missing sign-in, or it is a built-in server (they all use the sign-in) while nobody is signed in.
 * That is no failure: the user's next step is to sign in.
 */
export function awaitsSignIn(server: SignInFacts, credentialed: boolean): boolean {
  if (!server.enabled || server.tool_count > 0) return false;
  if ((server.last_error ?? '').includes('MCP_AUTH_REQUIRED')) return true;
  return !credentialed && isBuiltin(server.source);
}

/** The entry's issue dot: a partially working server or a server with a last error, unless it only waits for sign-in. */
export function hasServerIssue(servers: readonly (SignInFacts & Pick<SidebarMcpServerItem, 'status'>)[], credentialed: boolean): boolean {
  return servers.some(
    (server) => !awaitsSignIn(server, credentialed) && (server.status === 'partial' || Boolean(server.last_error?.trim())),
  );
}
