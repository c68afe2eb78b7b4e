// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { render } from '../../chat/components/testRender';
import type { CredentialState } from '../credentialSignature';
import { initialRefreshTokens } from '../refreshTokens';
import type { EntryInput } from '../workbenchEntry';
import { useMcpEntry } from './mcpEntry';

const server = (name: string, over: Record<string, unknown> = {}) => ({
  name, source: 'user', transport: 'stdio', launcher: null, description: '', status: 'active', enabled: true, can_delete: true,
  tool_count: 0, last_checked_at: null, last_error: null, tools: [], ...over,
});

interface ProbeProps {
  invoke: Invoke;
  mcp: number;
  credentials?: CredentialState;
  onEntry: (entry: EntryInput) => void;
}

const authOptions: unknown[] = [];
function Probe({ invoke, mcp, credentials, onEntry }: ProbeProps) {
  const withAuthRetry = <T,>(call: () => Promise<T>, options?: { preflight?: boolean }) => {
    authOptions.push(options);
    return call();
  };
  onEntry(useMcpEntry({ invoke, inShell: true, uiLanguage: 'en', tokens: { ...initialRefreshTokens, mcp }, runningRequests: 0, withAuthRetry, credentials }));
  return null;
}

const anonymous: CredentialState = { envReady: true, credentialed: false, connectCredentialRevision: 0, makerKeyRevision: 0 };

describe('the MCPs entry', () => {
  it('counts enabled servers, marks issues, and re-probes through the credential provider only when the sign-in changes', async () => {
    let rows = [server('a1'), server('b1', { enabled: false, status: 'disabled' })];
    const invoke = vi.fn(async () => ({ servers: rows })) as unknown as Invoke;
    const seen: EntryInput[] = [];
    const show = (mcp: number, credentials?: CredentialState) => <Probe invoke={invoke} mcp={mcp} credentials={credentials} onEntry={(e) => seen.push(e)} />;
    const view = render(show(0, { ...anonymous, envReady: false }));
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ kind: 'mcp', summaryText: 'Enabled 1/2', badgeCount: 1, hasIssueDot: false, loading: false });

    // The first known state, anonymous: no re-probe.
    view.rerender(show(0, anonymous));
    await act(async () => {});
    expect(vi.mocked(invoke).mock.calls.map((call) => call[0])).toEqual(['sidebar_list_mcp_servers']);

    rows = [...rows, server('c1', { status: 'partial', last_error: 'MCP_PROBE_TIMEOUT: 10s' })];
    view.rerender(show(1, anonymous));
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Enabled 2/3', badgeCount: 2, hasIssueDot: true });

    view.rerender(show(1, { ...anonymous, credentialed: true, connectCredentialRevision: 1 }));
    await act(async () => {});
    expect(vi.mocked(invoke).mock.calls.map((call) => call[0])).toEqual([
      'sidebar_list_mcp_servers', 'sidebar_list_mcp_servers', 'sidebar_refresh_credential_provider_mcp_servers',
    ]);
    // The page's start and the chat's sends check the sign-in; the summary's loads only retry after a refresh.
    expect(new Set(authOptions.map((options) => JSON.stringify(options)))).toEqual(new Set(['{"preflight":false}']));
    view.unmount();
  });

  it('does not count a built-in server that needs a sign-in the build has no service for', async () => {
    const rows = [server('patent-search', { source: 'builtin', last_error: 'MCP_AUTH_REQUIRED: sign in' }), server('mine', { tool_count: 2 })];
    const invoke = vi.fn(async () => ({ servers: rows })) as unknown as Invoke;
    const seen: EntryInput[] = [];
    const show = (credentials: CredentialState) => <Probe invoke={invoke} mcp={0} credentials={credentials} onEntry={(e) => seen.push(e)} />;
    const view = render(show(anonymous));
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Enabled 2/2', badgeCount: 2, hasIssueDot: false });
    view.rerender(show({ ...anonymous, noSignInService: true }));
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Enabled 1/2', badgeCount: 1, hasIssueDot: false });
    view.unmount();
  });
});
