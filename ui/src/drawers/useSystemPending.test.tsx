// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../bridge/bridge';
import { createCoreCommands } from '../bridge/coreCommands';
import { render } from '../chat/components/testRender';
import { useSystemPending, type SystemPendingInput } from './useSystemPending';

const snapshot = (sessions: (string | null)[]) => ({
  generated_at: 'now',
  skills: { summary: { total: 0, active_count: 0, disabled_count: 0 }, conflict_count: 0, items: [] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: {
    target_triple: 't', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0,
  },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: {
    total_pending: sessions.length, pending_by_tool: { exec: sessions.length },
    items: sessions.map((session_id, i) => ({ request_id: `r${i}`, session_id, tool_call_id: `c${i}`, tool_name: 'exec', question: 'Run?' })),
  },
});

function Probe(props: SystemPendingInput & { onPending: (ids: ReadonlySet<string>) => void }) {
  props.onPending(useSystemPending(props));
  return null;
}

describe('the Pending sessions', () => {
  it('follow the snapshot of the current session once the core has it, else the chat runtime', async () => {
    const invoke = vi.fn(async () => snapshot(['session-b', ' ', null])) as unknown as Invoke;
    const withSnapshot = createCoreCommands();
    withSnapshot.learn({ commands: ['get_control_plane_snapshot'] });
    let seen: ReadonlySet<string> = new Set();
    const base = { invoke, inShell: true, systemToken: 0, runtimePending: new Set(['session-runtime']), onPending: (ids: ReadonlySet<string>) => (seen = ids) };

    const without = render(<Probe {...base} commands={createCoreCommands()} sessionId="session-a" />);
    await act(async () => {});
    expect([...seen]).toEqual(['session-runtime']);
    expect(invoke).not.toHaveBeenCalled();
    without.unmount();

    const view = render(<Probe {...base} commands={withSnapshot} sessionId={null} />);
    await act(async () => {});
    expect([...seen]).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
    view.rerender(<Probe {...base} commands={withSnapshot} sessionId="session-a" />);
    await act(async () => {});
    expect([...seen]).toEqual(['session-b']);
    expect(invoke).toHaveBeenLastCalledWith('get_control_plane_snapshot', { sessionId: 'session-a', forceRefreshHubSkills: false });
    view.rerender(<Probe {...base} commands={withSnapshot} sessionId="session-a" systemToken={1} />);
    await act(async () => {});
    expect(invoke).toHaveBeenCalledTimes(2);
    view.unmount();
  });
});
