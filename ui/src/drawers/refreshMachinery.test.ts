import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Listen } from '../bridge/bridge';
import type { ConnectionSource } from '../bridge/connection';
import { bridgeOverTestSockets, connectionOf } from '../bridge/testConnection';
import { pageClock } from './clock';
import { createCredentialReloadGate, type CredentialState } from './credentialSignature';
import { initialRefreshTokens, refreshSidebarSummaries, type RefreshTargets } from './refreshTokens';
import { createSequencedLoader } from './sequencedLoader';
import { createSystemLoader } from './systemLoader';
import { createSystemRefresh, SYSTEM_POLL_MS } from './systemRefresh';
import { createToolChangeWatcher, type WatchedItem } from './toolChangeWatcher';
import { badgeCountOf, badgeTextOf, workbenchEntry } from './workbenchEntry';
import type { ControlPlaneSnapshot } from './controlPlaneSnapshot';

describe('refresh counters', () => {
  it.each<[string, RefreshTargets | undefined, Partial<Record<string, number>>]>([
    ['bumps only the keys set', { memory: true, system: true, mcp: false }, { memory: 1, system: 1 }],
    ['bumps all eight without targets', undefined,
      { skills: 1, mcp: 1, memory: 1, automation: 1, outputs: 1, system: 1, mentions: 1, sessions: 1 }],
  ])('%s', (_, targets, bumped) => {
    const next = refreshSidebarSummaries(initialRefreshTokens, targets);
    expect(next).toEqual({ ...initialRefreshTokens, ...bumped });
    expect(initialRefreshTokens.memory).toBe(0);
  });

  it.each<RefreshTargets>([{}, { memory: false, skills: false }])('keeps the same record when nothing is set: %j', (targets) => {
    expect(refreshSidebarSummaries(initialRefreshTokens, targets)).toBe(initialRefreshTokens);
  });
});

describe('entry badges', () => {
  it.each<[number | null | undefined, string | null]>([
    [10, '9+'], [9, '9'], [1, '1'], [2.4, '2'], [0, null], [-3, null], [0.3, null], [Number.NaN, null], [Infinity, null], [null, null],
  ])('count %s shows %s', (count, text) => {
    expect(badgeTextOf(badgeCountOf(count))).toBe(text);
  });

  it('shows "Loading..." without a badge while its loader runs, and the label with the summary as title', () => {
    const input = { kind: 'memory' as const, label: 'Memories', summaryText: 'Rules ready · Memory off', badgeCount: 4 };
    expect(workbenchEntry(input, 'Loading...')).toMatchObject({ badgeText: '4', titleText: 'Memories · Rules ready · Memory off' });
    expect(workbenchEntry({ ...input, loading: true }, 'Loading...')).toMatchObject({
      summaryText: 'Loading...', badgeText: null, titleText: 'Memories · Loading...',
    });
    expect(workbenchEntry({ ...input, hasIssueDot: true }, '').hasIssueDot).toBe(true);
    expect(workbenchEntry({ ...input, kind: 'skills', hasIssueDot: true }, '').hasIssueDot).toBe(false);
  });
});

function fakeListen() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const released: string[] = [];
  const listen: Listen = async (event, handler) => {
    handlers.set(event, handler as (payload: unknown) => void);
    return () => released.push(event);
  };
  return { listen, emit: (event: string, payload: unknown = {}) => handlers.get(event)?.(payload), released };
}

const CONNECTED: ConnectionSource = { state: () => 'connected', subscribe: () => () => {}, onReconnect: () => () => {} };

describe('system refresh timing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function started() {
    const events = fakeListen();
    const reload = vi.fn();
    const refresh = createSystemRefresh({ listen: events.listen, clock: pageClock, connection: CONNECTED, reload });
    await refresh.start();
    return { ...events, reload, refresh };
  }

  it.each<[string, Array<[string, unknown]>, number]>([
    ['three events in the window give one load', [['chat:done', {}], ['chat:error', {}], ['chat:approval_required', {}]], 1],
    ['approval progress counts', [['chat:progress', { request_id: 'r', progress: { type: ' Approval_Resolved ', timestamp: 1 } }]], 1],
    ['other progress does not', [['chat:progress', { request_id: 'r', progress: { type: 'tool_call', timestamp: 1 } }], ['chat:progress', {}]], 0],
  ])('%s', async (_, events, loads) => {
    const h = await started();
    for (const [event, payload] of events) h.emit(event, payload);
    vi.advanceTimersByTime(119);
    expect(h.reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(h.reload).toHaveBeenCalledTimes(loads);
    h.refresh.stop();
  });

  it('is not restarted by further events while pending, loads every 12 s, and stops', async () => {
    const h = await started();
    h.emit('chat:done');
    vi.advanceTimersByTime(100);
    h.emit('chat:done');
    vi.advanceTimersByTime(20);
    expect(h.reload).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SYSTEM_POLL_MS * 2);
    expect(h.reload).toHaveBeenCalledTimes(3);
    h.refresh.stop();
    expect(h.released.sort()).toEqual(['chat:approval_required', 'chat:done', 'chat:error', 'chat:progress']);
    h.emit('chat:done');
    vi.advanceTimersByTime(SYSTEM_POLL_MS * 2);
    expect(h.reload).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('releases a listener that registers after it stopped', async () => {
    let finish: () => void = () => {};
    const released: string[] = [];
    const listen: Listen = (event) =>
      new Promise((resolve) => (finish = () => resolve(() => released.push(event))));
    const refresh = createSystemRefresh({ listen, clock: pageClock, connection: CONNECTED, reload: vi.fn() });
    const starting = refresh.start();
    refresh.stop();
    finish();
    await starting;
    expect(released).toEqual(['chat:approval_required']);
  });

  // Through the page's bridge: what the sockets carry is what the core is asked.
  it('asks nothing of a core it lost or that refuses its token, and loads at once when the page is back', async () => {
    const { bridge, sockets, timers } = bridgeOverTestSockets();
    const snapshots = () => sockets.flatMap((s) => s.sent).filter((frame) => (frame as { cmd?: string }).cmd === 'get_control_plane_snapshot').length;
    const refresh = createSystemRefresh({
      listen: bridge.listen,
      clock: pageClock,
      connection: connectionOf(bridge),
      reload: () => void bridge.invoke('get_control_plane_snapshot', { sessionId: 's' }).catch(() => {}),
    });
    await refresh.start();
    sockets[0].accept();
    vi.advanceTimersByTime(SYSTEM_POLL_MS);
    expect(snapshots()).toBe(1);

    // The core went away: no poll opens a socket or sends a frame, however long it stays away.
    sockets[0].drop();
    vi.advanceTimersByTime(SYSTEM_POLL_MS * 3);
    expect(sockets).toHaveLength(1);
    // A socket that opens is not the page back until the core answers on it.
    timers.shift()!.callback();
    sockets[1].accept();
    vi.advanceTimersByTime(SYSTEM_POLL_MS);
    expect(snapshots()).toBe(1);
    sockets[1].answerLast({ ok: true, value: '1.0.0' });
    expect(snapshots()).toBe(2);
    vi.advanceTimersByTime(SYSTEM_POLL_MS);
    expect(snapshots()).toBe(3);

    // A core started again refuses the page's token: nothing is asked until a new address is given.
    sockets[1].drop(1008);
    vi.advanceTimersByTime(SYSTEM_POLL_MS * 3);
    expect(sockets).toHaveLength(2);
    bridge.setToken!('new-tok');
    // The load made on the news goes on the new token's one socket.
    expect(sockets).toHaveLength(3);
    sockets[2].accept();
    expect(snapshots()).toBe(4);
    vi.advanceTimersByTime(SYSTEM_POLL_MS);
    expect(snapshots()).toBe(5);
    refresh.stop();
  });
});

const snapshotWith = (sessionIds: Array<string | null>) =>
  ({ approvals: { items: sessionIds.map((session_id) => ({ session_id: session_id ?? undefined })) } }) as unknown as ControlPlaneSnapshot;

describe('system loader', () => {
  it('asks nothing without a current session and empties the set', async () => {
    const loadSnapshot = vi.fn(async () => snapshotWith(['a']));
    const seen: string[][] = [];
    let session: string | null = 's-1';
    const commands = { has: (name: string) => name === 'get_control_plane_snapshot' };
    const loader = createSystemLoader({ commands, currentSessionId: () => session, loadSnapshot, onPendingSessions: (ids) => seen.push([...ids]), connection: CONNECTED });
    await loader.run();
    session = null;
    await loader.run();
    expect(loadSnapshot).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([['a'], []]);
  });

  it('asks nothing of a core without the control-plane snapshot', async () => {
    const loadSnapshot = vi.fn(async () => snapshotWith(['a']));
    const seen: string[][] = [];
    const loader = createSystemLoader({ commands: { has: () => false }, currentSessionId: () => 's-1', loadSnapshot,
      onPendingSessions: (ids) => seen.push([...ids]), connection: CONNECTED });
    await loader.run();
    expect(loadSnapshot).not.toHaveBeenCalled();
    expect(seen).toEqual([]);
  });
  // Through the page's bridge: the core ended or was killed while the snapshot was asked for.
  it('loads again once the page is back when the connection went during a load, and logs only a refusal', async () => {
    const { bridge, sockets, timers } = bridgeOverTestSockets();
    await bridge.listen('chat:progress', () => {});
    sockets[0].accept();
    const log = { error: vi.fn() };
    const seen: string[][] = [];
    const loader = createSystemLoader({
      commands: { has: () => true }, currentSessionId: () => 's-1', onPendingSessions: (ids) => seen.push([...ids]),
      loadSnapshot: (id) => bridge.invoke<ControlPlaneSnapshot>('get_control_plane_snapshot', { sessionId: id }),
      connection: connectionOf(bridge), log,
    });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    const lastCall = () => sockets.at(-1)!.sent.at(-1) as { cmd: string };
    const cut = loader.run();
    sockets[0].drop();
    await settle();
    // Not asked again before the core answers on a new socket; then at once, and the load answers.
    timers.shift()!.callback();
    sockets[1].accept();
    expect(lastCall().cmd).not.toBe('get_control_plane_snapshot');
    sockets[1].answerLast({ ok: true, value: '1.0.0' });
    await settle();
    expect(lastCall().cmd).toBe('get_control_plane_snapshot');
    sockets[1].answerLast({ ok: true, value: snapshotWith(['a']) });
    await cut;
    expect(seen).toEqual([['a']]);
    expect(log.error).not.toHaveBeenCalled();

    // The core's refusal is an error, and is not asked again when the page comes back.
    const refused = loader.run();
    sockets[1].answerLast({ ok: false, error: 'failed to read the approvals' });
    await refused;
    expect(log.error).toHaveBeenCalledWith('Failed to load system snapshot:', new Error('failed to read the approvals'));
    sockets[1].drop();
    timers.shift()!.callback();
    sockets[2].accept();
    sockets[2].answerLast({ ok: true, value: '1.0.0' });
    expect(lastCall().cmd).toBe('plugin:app|version');
    loader.stop();
  });
});

describe('newest reply', () => {
  it('drops a late reply of an older call, its failure and its loading flag', async () => {
    const replies: Array<{ resolve: (v: string) => void; reject: (e: unknown) => void }> = [];
    const applied: string[] = [];
    const loading: boolean[] = [];
    const log = { error: vi.fn() };
    const loader = createSequencedLoader<string>({
      load: () => new Promise((resolve, reject) => replies.push({ resolve, reject })),
      apply: (v) => applied.push(v),
      setLoading: (l) => loading.push(l),
      failureText: 'Failed to load sidebar mcp tools:',
      connection: CONNECTED,
      log,
    });
    const first = loader.run();
    const second = loader.run({ silent: true });
    replies[1].resolve('newer');
    await second;
    replies[0].reject(new Error('older'));
    await first;
    expect(applied).toEqual(['newer']);
    expect(log.error).not.toHaveBeenCalled();
    expect(loading).toEqual([true, false]);

    const third = loader.run();
    replies[2].reject(new Error('broken'));
    await third;
    expect(log.error).toHaveBeenCalledWith('Failed to load sidebar mcp tools:', expect.any(Error));
    expect(applied).toEqual(['newer']);
  });
});

describe('credential signature', () => {
  const state = (over: Partial<CredentialState>): CredentialState => ({
    envReady: true, credentialed: false, connectCredentialRevision: 0, makerKeyRevision: 0, ...over,
  });
  it.each<[string, Partial<CredentialState>[], boolean[]]>([
    ['an anonymous start reloads nothing', [{}, {}], [false, false]],
    ['nothing before the environment is ready', [{ envReady: false, credentialed: true }, { credentialed: true }], [false, true]],
    ['a credentialed start reloads once', [{ credentialed: true }, { credentialed: true }], [true, false]],
    ['signing in, a new key and signing out each reload', [{}, { credentialed: true }, { credentialed: true, makerKeyRevision: 1 }, { makerKeyRevision: 1 }],
      [false, true, true, true]],
  ])('%s', (_, states, reloads) => {
    const gate = createCredentialReloadGate();
    expect(states.map((s) => gate(state(s)))).toEqual(reloads);
  });
});

describe('tool change watcher', () => {
  const item = (toolName: string, action: string, over: Partial<WatchedItem> = {}): WatchedItem => ({
    toolName, args: { action }, status: 'completed', toolCallId: `${toolName}-${action}`, ...over,
  });
  const mcpTargets = { mcp: true, mentions: true, system: true };

  it('marks what a newly opened session holds as handled, then refreshes a new call once', () => {
    const watcher = createToolChangeWatcher();
    expect(watcher.check('s-1', [item('skills', 'install')])).toBeNull();
    expect(watcher.check('s-1', [item('skills', 'install')])).toBeNull();
    const withDelete = [item('skills', 'install'), item(' MCP ', 'Delete ')];
    expect(watcher.check('s-1', withDelete)).toEqual(mcpTargets);
    expect(watcher.check('s-1', withDelete)).toBeNull();
  });

  it('asks for the union of the new calls targets', () => {
    const watcher = createToolChangeWatcher();
    watcher.check('s-1', []);
    expect(watcher.check('s-1', [item('mcp', 'enable'), item('skills', 'create')])).toEqual({ ...mcpTargets, skills: true });
  });

  it.each<[string, WatchedItem]>([
    ['a running call', item('mcp', 'delete', { status: 'running' })],
    ['a call without id', item('mcp', 'delete', { toolCallId: '  ' })],
    ['a reading action', item('mcp', 'list')],
    ['another tool', item('files', 'delete')],
  ])('never refreshes for %s', (_, watched) => {
    const watcher = createToolChangeWatcher();
    watcher.check('s-1', []);
    expect(watcher.check('s-1', [watched])).toBeNull();
  });

  it('forgets handled ids when the list empties', () => {
    const watcher = createToolChangeWatcher();
    watcher.check('s-1', [item('mcp', 'install')]);
    watcher.check('s-1', []);
    expect(watcher.check('s-1', [item('mcp', 'install')])).toEqual(mcpTargets);
  });
});
