// The MCPs entry: "Enabled <enabled>/<total>" over the server list, loaded on
// start and whenever the mcp counter changes, and re-probed through the
// credential provider when the sign-in changes. The badge is the enabled
// count (a server that needs a sign-in this build cannot give is not
// counted); the issue dot marks a partial server or one with a last error,
// not one that only waits for the user's sign-in.
import { useEffect, useMemo, useRef, useState } from 'react';
import { pageConnection } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import { createCredentialReloadGate } from '../credentialSignature';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import { createMcpApi, type AuthCall, type SidebarMcpServerItem } from './mcpApi';
import { enabledCount, hasServerIssue, type ServerSignIn } from './mcpServerState';

interface McpSummary {
  enabled: number;
  total: number;
  issue: boolean;
}

const summaryOf = (servers: readonly SidebarMcpServerItem[], signIn: ServerSignIn): McpSummary => ({
  enabled: enabledCount(servers, signIn),
  total: servers.length,
  issue: hasServerIssue(servers, signIn.credentialed),
});

export function useMcpEntry({ invoke, inShell, uiLanguage, tokens, withAuthRetry, credentials, connection = pageConnection }: EntryContext): EntryInput {
  const [servers, setServers] = useState<SidebarMcpServerItem[] | null>(null);
  const credentialed = credentials?.credentialed ?? false;
  const noSignInService = credentials?.noSignInService ?? false;
  const summary = useMemo(
    () => (servers ? summaryOf(servers, { credentialed, noSignInService }) : null),
    [servers, credentialed, noSignInService],
  );
  const [loading, setLoading] = useState(inShell);
  // The summary's loads retry once after a refresh, without a credential check of their own first: the
  // page's start and the chat's sends do that check, and a second one would refresh or clear the sign-in early.
  const auth = useRef<AuthCall>((call) => (withAuthRetry ? withAuthRetry(call, { preflight: false }) : call()));
  auth.current = (call) => (withAuthRetry ? withAuthRetry(call, { preflight: false }) : call());
  const loader = useRef<SequencedLoader | null>(null);
  // Read by the loader as the call starts: the credential reload re-probes instead of listing.
  const throughCredentials = useRef(false);
  useEffect(() => {
    const api = createMcpApi(invoke, (call) => auth.current(call), () => inShell);
    const created = createSequencedLoader({
      load: () => (throughCredentials.current ? api.refreshCredentialProviderServers() : api.listServers()),
      apply: (list: SidebarMcpServerItem[]) => setServers(list),
      setLoading,
      failureText: 'Failed to load sidebar mcp tools:',
      connection,
    });
    loader.current = created;
    return () => created.stop();
  }, [invoke, inShell, connection]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, tokens.mcp]);
  const [gate] = useState(createCredentialReloadGate);
  useEffect(() => {
    if (!inShell || !credentials || !gate(credentials)) return;
    throughCredentials.current = true;
    void loader.current?.run();
    throughCredentials.current = false;
  }, [inShell, gate, credentials]);
  return useMemo(
    () => ({
      kind: 'mcp',
      label: t('drawers.label.mcp', uiLanguage),
      summaryText: t('drawers.summary.enabled', uiLanguage, { active: summary?.enabled ?? 0, total: summary?.total ?? 0 }),
      badgeCount: summary?.enabled ?? null,
      hasIssueDot: summary?.issue ?? false,
      loading,
    }),
    [summary, loading, uiLanguage],
  );
}
