import { describe, expect, it, vi } from 'vitest';
import { asConnectionFailure, type Listen } from '../bridge/bridge';
import { createCoreCommands } from '../bridge/coreCommands';
import { testConnection } from '../bridge/testConnection';
import { createControlPlaneFeed } from './controlPlaneFeed';

const snapshot = (total: number) => ({
  generated_at: '2026-12-01T00:00:00+00:00',
  skills: { summary: { total, active_count: total, disabled_count: 0 }, conflict_count: 0, items: [] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: {
    target_triple: 'x86_64-unknown-linux-gnu', runtime_root: '/r', bootstrap_ready: false, managed_python_version: '3.12',
    managed_python_installed: false, uv_path: '/r/uv', uvx_path: '/r/uvx', workspace_runtime_count: 0,
    shared_workspace_env_count: 0, isolated_skill_runtime_count: 0,
  },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function setUp(commandNames: string[]) {
  const commands = createCoreCommands();
  const handlers = new Map<string, (payload: unknown) => void>();
  const listen: Listen = async (event, handler) => {
    handlers.set(event, handler as (payload: unknown) => void);
    return () => handlers.delete(event);
  };
  const answers: ReturnType<typeof deferred<unknown>>[] = [];
  const invoke = vi.fn((command: string) => {
    const answer = deferred<unknown>();
    answers.push(answer);
    return command === 'get_control_plane_snapshot' ? answer.promise : Promise.reject(new Error(`unexpected ${command}`));
  }) as never;
  const { connection, become } = testConnection();
  const log = { error: vi.fn() };
  const feed = createControlPlaneFeed({ invoke, listen, commands, connection, log });
  const seen: number[] = [];
  feed.subscribe((s) => seen.push(s.skills.summary.total));
  const learn = () => commands.learn({ commands: commandNames });
  const broadcast = (payload: unknown) => handlers.get('control-plane-updated')?.(payload);
  return { feed, invoke: invoke as unknown as ReturnType<typeof vi.fn>, answers, log, seen, learn, broadcast, handlers, become };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the page control-plane feed', () => {
  it('pulls once the commands are known, and every later broadcast replaces the snapshot', async () => {
    const core = setUp(['get_control_plane_snapshot']);
    const started = core.feed.start();
    await settle();
    expect(core.invoke).not.toHaveBeenCalled();
    core.learn();
    await settle();
    expect(core.invoke).toHaveBeenCalledTimes(1);
    expect(core.invoke).toHaveBeenCalledWith('get_control_plane_snapshot', { sessionId: null, forceRefreshHubSkills: false });
    core.answers[0].resolve(snapshot(3));
    await started;
    expect(core.feed.latest()?.skills.summary.total).toBe(3);
    core.broadcast(snapshot(4));
    core.broadcast({ skills: 'broken' });
    expect(core.seen).toEqual([3, 4]);
    expect(core.log.error).toHaveBeenCalledWith('Ignored control-plane update:', expect.any(Error));
    await core.feed.start();
    expect(core.invoke).toHaveBeenCalledTimes(1);
  });

  it('drops a pulled answer that a broadcast overtook, and keeps going after a failed pull', async () => {
    const core = setUp(['get_control_plane_snapshot']);
    core.learn();
    const started = core.feed.start();
    await settle();
    core.broadcast(snapshot(7));
    core.answers[0].resolve(snapshot(2));
    await started;
    expect(core.seen).toEqual([7]);
    expect(core.feed.latest()?.skills.summary.total).toBe(7);

    const failing = setUp(['get_control_plane_snapshot']);
    failing.learn();
    const failed = failing.feed.start();
    await settle();
    failing.answers[0].reject(new Error('Failed to initialize SkillManager: gone'));
    await failed;
    expect(failing.log.error).toHaveBeenCalledWith('Failed to load the control-plane snapshot:', expect.any(Error));
    failing.broadcast(snapshot(1));
    expect(failing.seen).toEqual([1]);
    // A refusal is not asked again when the page comes back.
    failing.become('lost');
    failing.become('connected');
    expect(failing.invoke).toHaveBeenCalledTimes(1);
  });

  it('pulls again once the page is back when the connection went during the pull, without an error', async () => {
    const core = setUp(['get_control_plane_snapshot']);
    core.learn();
    const started = core.feed.start();
    await settle();
    core.become('lost');
    core.answers[0].reject(asConnectionFailure(new Error('The connection to the Ostrel core was closed.')));
    await settle();
    expect(core.invoke).toHaveBeenCalledTimes(1);
    core.become('connected');
    await settle();
    expect(core.invoke).toHaveBeenCalledTimes(2);
    core.answers[1].resolve(snapshot(5));
    await started;
    expect(core.seen).toEqual([5]);
    expect(core.log.error).not.toHaveBeenCalled();
    core.become('lost');
    core.become('connected');
    expect(core.invoke).toHaveBeenCalledTimes(2);
  });

  it('never asks a core without the command, and a stopped feed takes nothing', async () => {
    const core = setUp(['get_app_paths']);
    core.learn();
    await core.feed.start();
    expect(core.invoke).not.toHaveBeenCalled();
    core.feed.stop();
    expect(core.handlers.size).toBe(0);
    expect(core.feed.latest()).toBeNull();
  });
});
