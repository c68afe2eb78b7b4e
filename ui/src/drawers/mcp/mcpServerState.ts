// What the MCPs entry reads from the server list without any text: whether a
// server only waits for the user's sign-in (or for one this build cannot give),
// which servers count as enabled, and whether the list has an issue.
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

/** The sign-in as the server list reads it: a credential, and whether the build offers a sign-in at all. */
export interface ServerSignIn {
  credentialed: boolean;
  /** The region is known and this build has no sign-in service for it. */
  noSignInService?: boolean;
}

/** A server waiting for a sign-in that this build cannot give: it cannot work here, whatever its switch says. */
export function unavailableInBuild(server: SignInFacts, signIn: ServerSignIn): boolean {
  return Boolean(signIn.noSignInService) && awaitsSignIn(server, signIn.credentialed);
}

/** The servers counted as enabled: switched on and able to work in this build. */
export function enabledCount(servers: readonly SignInFacts[], signIn: ServerSignIn): number {
  return servers.filter((server) => server.enabled && !unavailableInBuild(server, signIn)).length;
}
