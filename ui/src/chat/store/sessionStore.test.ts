import { describe, expect, it, vi } from 'vitest';
import { stateWait } from '../../frame/stateWait';
import { createTestBridge } from '../runtime/testBridge';
import type { ChatMessageRecord } from '../progress/types';
import { CURRENT_SESSION_KEY, LEGACY_SESSIONS_KEY, type KeyValueStorage } from './localSessions';
import { createSessionStore } from './sessionStore';
import { createViewSaving, type SessionViewSnapshot } from './viewSaving';

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => void (data[k] = v),
    removeItem: (k) => void delete data[k],
  };
}

const summary = (id: string, updatedAt: number, extra: Record<string, unknown> = {}) => ({
  id,
  title: `T ${id}`,
  createdAt: 1,
  updatedAt,
  messageCount: 2,
  starred: false,
  ...extra,
});
const record = (id: string, extra: Record<string, unknown> = {}) => ({
  ...summary(id, 10),
  messages: [{ id: 'u1', role: 'user', content: 'hello' }],
  progressByMessageId: {},
  operationSnapshotsByMessageId: {},
  contextUsage: null,
  selectedModelId: null,
  ...extra,
});

function setup(answers: Parameters<typeof createTestBridge>[0] = {}, storage = memoryStorage()) {
  const test = createTestBridge({
    list_chat_sessions: () => [summary('a', 10), summary('b', 30)],
    get_chat_session: (args) => record(args!.sessionId as string),
    save_chat_session: () => null,
    delete_chat_session: () => null,
    sync_chat_history: () => null,
    ...answers,
  });
  let now = 1000;
  const log = { warn: vi.fn(), error: vi.fn() };
  const store = createSessionStore({
    bridge: test.bridge,
    clock: { now: () => now, setTimeout: (cb) => (cb(), 0) },
    storage,
    log,
    inShell: true,
    random: () => 0.5,
  });
  const savedSessions = () => test.callsOf('save_chat_session').map((c) => (c.args!.request as { session: Record<string, unknown> }).session);
  return { test, store, log, storage, savedSessions, tick: (ms = 1) => (now += ms) };
}

describe('session summaries', () => {
  it('sorts newest first and reads token usage in either spelling', async () => {
    const h = setup({
      list_chat_sessions: () => [
        summary('a', 10, { usage: { provider_tokens: { observed: true, input: 3.6, output: -2, cache_read_input: 1 } } }),
        summary('b', 30, { usage: { providerTokens: { observed: false, input: 0, output: 0 } } }),
        'not a summary',
      ],
    });
    const list = await h.store.listSummaries();
    expect(list.map((s) => s.id)).toEqual(['b', 'a']);
    expect(list[1].usage).toEqual({
      providerTokens: { observed: true, input: 4, output: 0, cacheReadInput: 1, cacheCreationInput: 0 },
    });
    expect(list[0].usage).toBeUndefined();
  });

  it('shares one load between callers and drops the records of sessions no longer listed', async () => {
    const h = setup();
    await Promise.all([h.store.listSummaries(), h.store.listSummaries()]);
    expect(h.test.callsOf('list_chat_sessions')).toHaveLength(1);
    await h.store.loadRecord('a');
    const fresh = h.store.createSession();
    h.test.calls.length = 0;
    const answers = [summary('b', 30)];
    h.test.bridge.invoke = (async (cmd: string) => (cmd === 'list_chat_sessions' ? answers : null)) as never;
    await h.store.listSummaries(true);
    expect(h.store.cachedRecord('a')).toBeNull();
    expect(h.store.cachedRecord(fresh.id)).not.toBeNull();
  });

  it('keeps the old usage when a merged summary has none', async () => {
    const h = setup({
      list_chat_sessions: () => [summary('a', 10, { usage: { providerTokens: { observed: true, input: 5 } } })],
      reconcile_chat_sessions: () => [summary('a', 50, { title: 'renamed' })],
    });
    await h.store.startup();
    await h.store.settled();
    await vi.waitFor(() => expect(h.store.cachedSummary('a')?.title).toBe('renamed'), stateWait);
    expect(h.store.cachedSummary('a')?.usage?.providerTokens.input).toBe(5);
  });
});

describe('full records', () => {
  it('answers null for a load that raced with a rename, keeping the renamed record', async () => {
    const h = setup({ get_chat_session: undefined as never });
    await h.store.listSummaries();
    const firstLoad = h.store.loadRecord('a');
    h.test.lastCall('get_chat_session').resolve(record('a'));
    await firstLoad;
    // a second session: its load is in flight while it is renamed
    const loading = h.store.loadRecord('b');
    const rename = h.store.saveSession({ ...record('b'), title: 'Mine' } as never);
    h.test.lastCall('get_chat_session').resolve(record('b', { title: 'Old' }));
    expect(await loading).toBeNull();
    await rename;
    expect(h.store.cachedRecord('b')?.title).toBe('Mine');
  });

  it.each([
    ['text keeps the placeholder', [{ id: 'u', role: 'user', content: 'hi' }], 'New Task'],
    [
      'an attachment-only message takes 24 characters of the name',
      [{ id: 'u', role: 'user', content: '', attachments: [{ id: 'x', name: '  quarterly-report-final-v2.pdf ', path: '/p' }] }],
      'quarterly-report-final-v',
    ],
  ])('titles a first save: %s', async (_name, messages, title) => {
    const h = setup();
    const fresh = h.store.createSession();
    await h.store.saveSession({ ...fresh, messages: messages as ChatMessageRecord[] });
    expect(h.savedSessions()[0].title).toBe(title);
  });

  it('gives every message of a loaded chat its own id, keeping the ids it has', async () => {
    const h = setup({
      get_chat_session: () =>
        record('a', {
          messages: [
            { role: 'user', content: 'no id' },
            { id: 'kept', role: 'assistant', content: 'has one' },
            { id: 'kept', role: 'user', content: 'a second with the same id' },
            { role: 'assistant', content: 'no id either' },
          ],
        }),
    });
    await h.store.listSummaries();
    const loaded = await h.store.loadRecord('a');
    const ids = loaded!.messages.map((m) => m.id);
    expect(ids[1]).toBe('kept');
    expect(new Set(ids).size).toBe(4);
    expect(ids.every((id) => typeof id === 'string' && id !== '')).toBe(true);
  });

  it('moves a starred session to the top', async () => {
    const h = setup();
    await h.store.listSummaries();
    h.tick(100);
    await h.store.toggleStar('a');
    const list = await h.store.listSummaries();
    expect(list[0]).toMatchObject({ id: 'a', starred: true });
  });

  it('puts a session back when its delete fails and passes the failure on', async () => {
    const h = setup({
      delete_chat_session: () => {
        throw new Error('disk busy');
      },
    });
    await h.store.listSummaries();
    await h.store.loadRecord('a');
    h.store.setCurrentSessionId('a');
    await expect(h.store.deleteSession('a')).rejects.toThrow('disk busy');
    expect(h.store.cachedRecord('a')).not.toBeNull();
    expect(h.store.cachedSummary('a')).not.toBeNull();
    expect(h.storage.data[CURRENT_SESSION_KEY]).toBe('a');
  });

  it('clears the current id after deleting the current session', async () => {
    const h = setup();
    await h.store.listSummaries();
    h.store.setCurrentSessionId('a');
    await h.store.deleteSession('a');
    expect(h.storage.data[CURRENT_SESSION_KEY]).toBeUndefined();
    expect(h.store.cachedSummaries().map((s) => s.id)).toEqual(['b']);
  });

  it('keeps only the failed legacy records after a migration', async () => {
    const storage = memoryStorage({ [LEGACY_SESSIONS_KEY]: JSON.stringify([record('x'), record('bad'), record('y')]) });
    const h = setup(
      {
        save_chat_session: (args) => {
          const session = (args!.request as { session: { id: string } }).session;
          if (session.id === 'bad') throw new Error('corrupt');
          return null;
        },
      },
      storage,
    );
    expect(await h.store.startup()).toEqual({ migratedCount: 2, failedCount: 1, failedSessionIds: ['bad'] });
    expect(JSON.parse(storage.data[LEGACY_SESSIONS_KEY]).map((r: { id: string }) => r.id)).toEqual(['bad']);
  });

  it('sends trimmed, distinct mount ids and reads snake-case mounts and assets', async () => {
    const h = setup({
      set_session_folder_mounts: () => [{ mount_id: 'm1', root_path: '/r', writable: true, selected_at: 'x' }],
      get_session_image_assets: () => [{ image_ref: 'i', source_type: 'local_path', original_source: '/a.png' }],
    });
    const mounts = await h.store.replaceFolderMounts('s', [' m1 ', 'm1', '', 'm2']);
    expect(h.test.lastCall('set_session_folder_mounts').args).toEqual({ sessionId: 's', keepMountIds: ['m1', 'm2'] });
    expect(mounts[0]).toMatchObject({ mountId: 'm1', rootPath: '/r', writable: true, selectedAt: 0, available: false });
    const [asset] = await h.store.loadImageAssets('s');
    expect(asset.previewSource).toEqual({ sourceType: 'local_path', pathOrUrl: '/a.png', mime: null });
    await h.store.loadImageAssets('s');
    expect(h.test.callsOf('get_session_image_assets')).toHaveLength(1);
  });
});

function viewOf(messages: ChatMessageRecord[], extra: Partial<SessionViewSnapshot> = {}): SessionViewSnapshot {
  return { messages, progressByMessageId: {}, contextUsage: null, selectedModelId: null, busy: false, storedChatLoaded: true, ...extra };
}

function savingSetup(answers: Parameters<typeof createTestBridge>[0] = {}) {
  const h = setup(answers);
  const views = new Map<string, SessionViewSnapshot>();
  const saving = createViewSaving({
    bridge: h.test.bridge,
    store: h.store,
    log: h.log,
    now: () => 5,
    view: (id) => views.get(id) ?? null,
    withAuthRetry: (call) => call(),
  });
  return { ...h, views, saving };
}

describe('saving session views', () => {
  const added: ChatMessageRecord[] = [{ id: 'n', role: 'user', content: 'new turn' }];
  it.each([
    ['an empty view of a listed session never opened', false, []],
    ['an empty view of a read session that never received it', true, []],
    ['new messages in a view of a listed session that never received it', false, added],
    ['new messages in a view of a read session that never received it', true, added],
  ])('does not write %s over the stored chat', async (_name, read, messages) => {
    const h = savingSetup();
    await h.store.listSummaries();
    if (read) await h.store.loadRecord('a');
    h.views.set('a', viewOf(messages, { storedChatLoaded: false }));
    await h.saving.persistSessionView('a', 'flush');
    expect(h.savedSessions()).toHaveLength(0);
  });

  it('writes a cleared view over the chat it had received', async () => {
    const h = savingSetup();
    await h.store.listSummaries();
    await h.store.loadRecord('a');
    h.views.set('a', viewOf([]));
    await h.saving.persistSessionView('a', 'flush');
    expect(h.savedSessions().map((s) => s.messages)).toEqual([[]]);
  });

  it('writes only changes, syncs history only on a flush that wrote, and keeps the time on progress-only changes', async () => {
    const h = savingSetup();
    await h.store.listSummaries();
    await h.store.loadRecord('a');
    const messages = record('a').messages as ChatMessageRecord[];
    h.views.set('a', viewOf(messages));
    await h.saving.persistSessionView('a', 'flush');
    expect(h.savedSessions()).toHaveLength(0);

    h.views.set('a', viewOf(messages, { progressByMessageId: { u1: [{ type: 'tool', toolName: 'files', timestamp: 1 }] } }));
    await h.saving.persistSessionView('a', 'defer');
    expect(h.savedSessions()[0].updatedAt).toBe(10);
    expect(h.test.callsOf('sync_chat_history')).toHaveLength(0);

    h.views.set('a', viewOf([...messages, { id: 'x', role: 'assistant', content: 'there' }]));
    await h.saving.persistSessionView('a', 'flush');
    expect(h.savedSessions()[1].updatedAt).toBe(1000);
    expect(h.test.lastCall('sync_chat_history').args).toEqual({
      request: {
        session_id: 'a',
        session_title: 'T a',
        messages: [
          { role: 'user', content: 'hello', timestamp: 5 },
          { role: 'assistant', content: 'there', timestamp: 5 },
        ],
      },
    });
  });

  it('keeps the title the user chose while a generated one is pending', async () => {
    const h = savingSetup({ generate_chat_session_title: undefined as never });
    const fresh = h.store.createSession();
    const message: ChatMessageRecord = { id: 'u', role: 'user', content: 'plan a trip' };
    const firstSave = h.store.saveSession({ ...fresh, messages: [message] });
    const hooks = { isCurrent: () => true, showTitle: vi.fn(), scheduleSave: vi.fn() };
    const generation = h.saving.generateTitle(fresh.id, message, firstSave, 'en', hooks);
    await vi.waitFor(() => expect(h.test.callsOf('generate_chat_session_title')).toHaveLength(1), stateWait);
    await h.store.renameSession(fresh.id, 'My trip');
    h.test.lastCall('generate_chat_session_title').resolve({ title: 'Trip  planning' });
    await generation;
    expect(h.store.cachedRecord(fresh.id)?.title).toBe('My trip');
    expect(hooks.showTitle).not.toHaveBeenCalled();
  });

  it('falls back to the message text after four failed title attempts', async () => {
    const h = savingSetup({
      generate_chat_session_title: () => {
        throw new Error('offline');
      },
    });
    const fresh = h.store.createSession();
    const message: ChatMessageRecord = { id: 'u', role: 'user', content: '  plan\n a   trip ' };
    const firstSave = h.store.saveSession({ ...fresh, messages: [message] });
    const hooks = { isCurrent: () => true, showTitle: vi.fn(), scheduleSave: vi.fn() };
    await h.saving.generateTitle(fresh.id, message, firstSave, 'en', hooks);
    expect(h.test.callsOf('generate_chat_session_title')).toHaveLength(4);
    expect(h.store.cachedRecord(fresh.id)?.title).toBe('plan a trip');
    expect(hooks.showTitle).toHaveBeenCalledWith(fresh.id, 'plan a trip');
  });
});

describe('a chat several pages save', () => {
  // The core's side: the stored revision, counted up by every save; a save
  // naming an older one is answered as merged.
  function core() {
    let stored = 0;
    return {
      set: (revision: number) => void (stored = revision),
      answers: {
        get_chat_session: (args: Record<string, unknown> | undefined) => record(args!.sessionId as string, { revision: stored }),
        save_chat_session: (args: Record<string, unknown> | undefined) => {
          const session = (args!.request as { session: { revision?: number } }).session;
          const merged = (session.revision ?? 0) !== stored;
          stored += 1;
          return { ...summary('a', 10), revision: stored, merged };
        },
      },
    };
  }

  it('names the revision its copy was read at, and the answered one in the next save', async () => {
    const c = core();
    c.set(4);
    const h = setup(c.answers);
    await h.store.listSummaries();
    const loaded = (await h.store.loadRecord('a'))!;
    expect(loaded.revision).toBe(4);
    const stale = vi.fn();
    h.store.onStale(stale);
    // Two saves queued at once: the second goes with the revision the first was answered.
    void h.store.saveSession({ ...loaded, title: 'One' });
    await h.store.saveSession({ ...loaded, title: 'Two' });
    expect(h.savedSessions().map((s) => s.revision)).toEqual([4, 5]);
    expect(h.store.cachedRecord('a')!.revision).toBe(6);
    expect(stale).not.toHaveBeenCalled();
  });

  it('counts its copy stale when its save was merged or another page saved a later revision', async () => {
    const c = core();
    const h = setup(c.answers);
    await h.store.listSummaries();
    const loaded = (await h.store.loadRecord('a'))!;
    const stale = vi.fn();
    h.store.onStale(stale);
    // The page's own save is heard as an event too: not stale.
    await h.store.saveSession({ ...loaded, title: 'Mine' });
    await h.store.storedChatSaved('a', 1);
    expect(stale).not.toHaveBeenCalled();
    // Another page saved revision 2.
    c.set(2);
    await h.store.storedChatSaved('a', 2);
    expect(stale).toHaveBeenCalledTimes(1);
    // Before this page read it again, it saves: the core merges and the copy is stale again.
    await h.store.saveSession({ ...h.store.cachedRecord('a')!, title: 'Mine again' });
    expect(stale).toHaveBeenCalledTimes(2);
    // Read again, the copy is at the stored revision; a chat this page never loaded is none of its business.
    expect((await h.store.reloadRecord('a'))!.revision).toBe(3);
    await h.store.storedChatSaved('b', 9);
    expect(stale).toHaveBeenCalledTimes(2);
  });

  it("takes another page's title and star at once, so its next save carries them", async () => {
    const c = core();
    const h = setup(c.answers);
    await h.store.listSummaries();
    await h.store.loadRecord('a');
    const titles = vi.fn();
    h.store.onTitleChange(titles);
    c.set(1);
    await h.store.storedChatSaved('a', 1, { title: 'Renamed in B', starred: true });
    expect(titles).toHaveBeenCalledWith('a', 'Renamed in B');
    expect(h.store.cachedSummary('a')).toMatchObject({ title: 'Renamed in B', starred: true });
    await h.store.saveSession(h.store.cachedRecord('a')!);
    expect(h.savedSessions()[0]).toMatchObject({ title: 'Renamed in B', starred: true, revision: 0 });
    // An event of a revision the page already holds changes nothing.
    await h.store.storedChatSaved('a', 1, { title: 'Older', starred: false });
    expect(h.store.cachedRecord('a')).toMatchObject({ title: 'Renamed in B', starred: true });
  });

  it('keeps a rename queued behind its own save when that save is heard of', async () => {
    const h = setup({
      get_chat_session: (args) => record(args!.sessionId as string, { revision: 2 }),
      // Left unanswered: the test answers each save itself.
      save_chat_session: undefined as never,
    });
    await h.store.listSummaries();
    const loaded = (await h.store.loadRecord('a'))!;
    void h.store.saveSession({ ...loaded, title: 'Before' });
    const renamed = h.store.renameSession('a', 'Renamed');
    await vi.waitFor(() => expect(h.test.callsOf('save_chat_session')).toHaveLength(1));
    // The first save's own event comes before its answer.
    await Promise.race([h.store.storedChatSaved('a', 3, { title: 'Before', starred: false }), Promise.resolve()]);
    expect(h.store.cachedRecord('a')!.title).toBe('Renamed');
    h.test.calls.filter((c) => c.command === 'save_chat_session')[0].resolve({ revision: 3, merged: false });
    await vi.waitFor(() => expect(h.test.callsOf('save_chat_session')).toHaveLength(2));
    expect(h.savedSessions()[1]).toMatchObject({ title: 'Renamed', revision: 3 });
    h.test.calls.filter((c) => c.command === 'save_chat_session')[1].resolve({ revision: 4, merged: false });
    await renamed;
  });

  it('reads a chat stored without a revision as revision 0 and saves it so', async () => {
    const h = setup();
    await h.store.listSummaries();
    const loaded = (await h.store.loadRecord('a'))!;
    expect(loaded.revision).toBeUndefined();
    await h.store.saveSession(loaded);
    expect(h.savedSessions()[0].revision).toBeUndefined();
  });
});
