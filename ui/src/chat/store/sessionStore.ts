import { failedForConnection, type Bridge } from '../../bridge/bridge';
import { readThroughLoss } from '../../bridge/connection';
import type { ChatMessageRecord } from '../progress/types';
import {
  CURRENT_SESSION_KEY,
  PERMISSION_MODES_KEY,
  LEGACY_SESSIONS_KEY,
  readLocalSessions,
  writeLocalSessions,
  type ConsoleLike,
  type KeyValueStorage,
} from './localSessions';
import {
  copyRecord,
  normalizeFolderMount,
  normalizeImageAsset,
  normalizeList,
  normalizeRecord,
  normalizeSummary,
  summaryOf,
  type SessionFolderMountView,
  type SessionImageAsset,
  type SessionSummary,
  type StoredChatSession,
} from './records';
import { DEFAULT_TITLE, initialTitle, isPlaceholderTitle, newSessionId } from './titles';

export interface StoreClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
}

export interface SessionStoreDeps {
  bridge: Bridge;
  clock: StoreClock;
  storage: KeyValueStorage;
  log: ConsoleLike;
  // Inside the desktop shell the core keeps the chats; outside, local storage does.
  inShell: boolean;
  random?: () => number;
  // Runs a callback at an idle moment (deadline in ms); absent in some webviews.
  requestIdle?: (callback: () => void, deadlineMs: number) => void;
}

export interface MigrationResult {
  migratedCount: number;
  failedCount: number;
  failedSessionIds: string[];
}

export const RECONCILE_IDLE_DEADLINE_MS = 3000;
export const RECONCILE_FALLBACK_MS = 1500;

type TitleListener = (sessionId: string, title: string) => void;
type StaleListener = (sessionId: string) => void;

/** Sent by the core to every page after a save of a stored chat. */
export const CHAT_SESSION_SAVED_EVENT = 'chat-session-saved';

// What the core answers to a save: the index entry, the revision now stored,
// and whether the save came from an older copy and was merged with what
// another page had stored.
interface SaveAnswer {
  revision?: unknown;
  merged?: unknown;
}

export function createSessionStore(deps: SessionStoreDeps) {
  const { bridge, clock, storage, log, inShell } = deps;
  let summaries = new Map<string, SessionSummary>();
  let summariesLoaded = false;
  let summaryLoad: Promise<void> | null = null;
  const records = new Map<string, StoredChatSession>();
  const unsaved = new Set<string>();
  // Chats whose write went with the connection (the core ended or was killed while it was under
  // way): their cached copy is written again once the page is back (`takeLostWrites`).
  const lostWrites = new Set<string>();
  const versions = new Map<string, number>();
  const recordLoads = new Map<string, Promise<StoredChatSession | null>>();
  const assets = new Map<string, SessionImageAsset[]>();
  const mounts = new Map<string, SessionFolderMountView[]>();
  const assetLoads = new Map<string, Promise<SessionImageAsset[]>>();
  const mountLoads = new Map<string, Promise<SessionFolderMountView[]>>();
  const titleListeners = new Set<TitleListener>();
  const staleListeners = new Set<StaleListener>();
  // Saves of each session queued or on their way to the core.
  const writing = new Map<string, number>();
  let saveChain: Promise<unknown> = Promise.resolve();
  let reconcileScheduled = false;
  let reconcileRunning = false;
  // The store's reads of the core: one the connection cut (the core went while it waited) is made again
  // once the page is back, and answers then.
  const read = <T,>(command: string, args?: Record<string, unknown>) =>
    readThroughLoss(bridge.onReconnect, () => bridge.invoke<T>(command, args));

  const version = (id: string) => versions.get(id) ?? 0;
  const bumpVersion = (id: string) => versions.set(id, version(id) + 1);
  const tellTitle = (id: string, title: string) => {
    for (const listener of titleListeners) listener(id, title);
  };
  const revisionOf = (id: string) => records.get(id)?.revision ?? 0;
  // The stored chat holds more than the cached copy: another page saved it.
  const tellStale = (id: string) => {
    for (const listener of [...staleListeners]) listener(id);
  };

  // Writes run strictly one after another; a failed one does not stop the next.
  function enqueueWrite<T>(write: () => Promise<T>): Promise<T> {
    const run = saveChain.then(write);
    saveChain = run.catch(() => undefined);
    return run;
  }

  function mergeSummary(next: SessionSummary): void {
    const old = summaries.get(next.id);
    summaries.set(next.id, !next.usage && old?.usage ? { ...next, usage: old.usage } : next);
  }

  function applySummaryList(list: SessionSummary[]): void {
    summaries = new Map(list.map((s) => [s.id, s]));
    const listed = (id: string) => summaries.has(id);
    for (const id of [...records.keys()]) if (!listed(id) && !unsaved.has(id)) records.delete(id);
    for (const map of [recordLoads, assets, mounts, assetLoads, mountLoads, versions] as Map<string, unknown>[]) {
      for (const id of [...map.keys()]) if (!listed(id)) map.delete(id);
    }
    summariesLoaded = true;
  }

  const localList = () => readLocalSessions<Record<string, unknown>>(storage, log).map(normalizeRecord);
  const sorted = (list: SessionSummary[]) => [...list].sort((a, b) => b.updatedAt - a.updatedAt);

  async function loadSummaries(): Promise<void> {
    if (!inShell) {
      applySummaryList(localList().map(summaryOf));
      return;
    }
    const answer = await read<unknown>('list_chat_sessions');
    applySummaryList(normalizeList(answer, normalizeSummary));
  }

  async function listSummaries(force = false): Promise<SessionSummary[]> {
    await saveChain;
    if (force || !summariesLoaded) {
      if (!summaryLoad) {
        summaryLoad = loadSummaries().finally(() => {
          summaryLoad = null;
        });
      }
      await summaryLoad;
    }
    return cachedSummaries();
  }

  function cachedSummaries(): SessionSummary[] {
    return sorted([...summaries.values()]).map((s) => structuredClone(s));
  }

  function scheduleReconciliation(): void {
    if (!inShell || reconcileScheduled || reconcileRunning) return;
    reconcileScheduled = true;
    const run = async () => {
      reconcileScheduled = false;
      reconcileRunning = true;
      try {
        await saveChain;
        const answer = await read<unknown>('reconcile_chat_sessions');
        for (const summary of normalizeList(answer, normalizeSummary)) mergeSummary(summary);
      } catch (error) {
        log.error('Failed to reconcile chat sessions:', error);
      } finally {
        reconcileRunning = false;
      }
    };
    if (deps.requestIdle) deps.requestIdle(() => void run(), RECONCILE_IDLE_DEADLINE_MS);
    else clock.setTimeout(() => void run(), RECONCILE_FALLBACK_MS);
  }

  async function migrateLegacy(): Promise<MigrationResult> {
    const result: MigrationResult = { migratedCount: 0, failedCount: 0, failedSessionIds: [] };
    if (!inShell || storage.getItem(LEGACY_SESSIONS_KEY) === null) return result;
    const legacy = readLocalSessions<Record<string, unknown>>(storage, log);
    const failed: Record<string, unknown>[] = [];
    for (const raw of legacy) {
      const id = typeof raw?.id === 'string' ? raw.id : '';
      try {
        await bridge.invoke('save_chat_session', { request: { session: { ...raw, starred: raw.starred === true } } });
        result.migratedCount += 1;
      } catch (error) {
        log.error(`Failed to migrate session ${id}:`, error);
        failed.push(raw);
        result.failedSessionIds.push(id);
      }
    }
    result.failedCount = failed.length;
    if (failed.length === 0) storage.removeItem(LEGACY_SESSIONS_KEY);
    else writeLocalSessions(storage, failed as Array<{ id: string }>, log);
    return result;
  }

  async function startup(): Promise<MigrationResult> {
    const result = await migrateLegacy();
    await listSummaries(true);
    scheduleReconciliation();
    return result;
  }

  function loadRecord(id: string): Promise<StoredChatSession | null> {
    const cached = records.get(id);
    if (cached) return Promise.resolve(copyRecord(cached));
    if (!summaries.has(id)) return Promise.resolve(null);
    const inFlight = recordLoads.get(id);
    if (inFlight) return inFlight.then((r) => (r ? copyRecord(r) : null));
    const noted = version(id);
    const load = (async (): Promise<StoredChatSession | null> => {
      const raw = inShell
        ? await read<unknown>('get_chat_session', { sessionId: id })
        : localList().find((r) => r.id === id) ?? null;
      // A save or delete meanwhile makes this answer stale.
      if (!raw || typeof raw !== 'object' || version(id) !== noted || !summaries.has(id)) return null;
      const record = normalizeRecord(raw as Record<string, unknown>);
      records.set(id, record);
      mergeSummary({ ...summaries.get(id)!, ...summaryOf(record) });
      return record;
    })().finally(() => recordLoads.delete(id));
    recordLoads.set(id, load);
    return load.then((r) => (r ? copyRecord(r) : null));
  }

  function decideTitle(record: StoredChatSession): string {
    let title = record.title;
    if (isPlaceholderTitle(title) && record.messages.length) title = initialTitle(record.messages);
    if (inShell && isPlaceholderTitle(title)) {
      const kept = [records.get(record.id)?.title, summaries.get(record.id)?.title].find(
        (t) => t !== undefined && !isPlaceholderTitle(t),
      );
      if (kept !== undefined) title = kept;
    }
    return title;
  }

  /** Answers whether the core merged the save with what another page had stored. */
  function saveSession(given: StoredChatSession, options: { touchUpdatedAt?: boolean } = {}): Promise<boolean> {
    const title = decideTitle(given);
    const record: StoredChatSession = {
      ...copyRecord(given),
      title,
      updatedAt: options.touchUpdatedAt === false ? given.updatedAt : clock.now(),
      contextUsage: given.contextUsage ? structuredClone(given.contextUsage) : null,
      selectedModelId: given.selectedModelId ?? null,
      starred: given.starred === true,
    };
    if (title !== given.title) tellTitle(record.id, title);
    if (!inShell) {
      const list = localList();
      const at = list.findIndex((r) => r.id === record.id);
      if (at >= 0) list[at] = record;
      else list.push(record);
      writeLocalSessions(storage, list, log);
      unsaved.delete(record.id);
      mergeSummary(summaryOf(record));
      return Promise.resolve(false);
    }
    summariesLoaded = true;
    bumpVersion(record.id);
    records.set(record.id, record);
    unsaved.delete(record.id);
    mergeSummary(summaryOf(record));
    const session = copyRecord(record);
    writing.set(record.id, (writing.get(record.id) ?? 0) + 1);
    const written = () => {
      const left = (writing.get(record.id) ?? 1) - 1;
      if (left > 0) writing.set(record.id, left);
      else writing.delete(record.id);
    };
    return enqueueWrite(async () => {
      // The revision the copy is at when the write goes: the writes before it answered theirs.
      const cached = records.get(record.id);
      if (cached) session.revision = cached.revision;
      let answer: SaveAnswer | null;
      try {
        answer = await bridge.invoke<SaveAnswer | null>('save_chat_session', { request: { session } });
      } catch (error) {
        if (failedForConnection(error)) lostWrites.add(record.id);
        throw error;
      }
      lostWrites.delete(record.id);
      const revision = answer?.revision;
      const now = records.get(record.id);
      const merged = answer?.merged === true;
      if (typeof revision !== 'number' || !now) return merged;
      // A later copy in the cache holds all this one did.
      now.revision = Math.max(now.revision ?? 0, revision);
      // Merged with what another page stored: the cached copy lacks that.
      if (merged) tellStale(record.id);
      return merged;
    }).finally(written);
  }

  /** Reads a stored chat again, past the cache; null when it is gone or a save or delete raced with the read. */
  async function reloadRecord(id: string): Promise<StoredChatSession | null> {
    if (!inShell) return loadRecord(id);
    // Read after this page's own writes, which the answer then holds.
    await saveChain;
    const noted = version(id);
    const raw = await read<unknown>('get_chat_session', { sessionId: id });
    if (!raw || typeof raw !== 'object' || version(id) !== noted) return null;
    const record = normalizeRecord(raw as Record<string, unknown>);
    records.set(id, record);
    mergeSummary({ ...(summaries.get(id) ?? summaryOf(record)), ...summaryOf(record) });
    return copyRecord(record);
  }

  /**
   * The core saved a chat at `revision` with this title and star. A newer
   * revision's title and star are taken at once, so this page's next save
   * carries them (not while a save of this page is on its way: the event may
   * be that save's, and a rename queued behind it holds the newer title);
   * once this page's own writes have settled, a cached copy older than the
   * revision is stale.
   */
  async function storedChatSaved(id: string, revision: number, shown: { title?: string; starred?: boolean } = {}): Promise<void> {
    const cached = records.get(id);
    if (cached && revisionOf(id) < revision && !writing.has(id)) {
      if (typeof shown.title === 'string' && shown.title !== cached.title) {
        cached.title = shown.title;
        tellTitle(id, shown.title);
      }
      if (typeof shown.starred === 'boolean') cached.starred = shown.starred;
      const summary = summaries.get(id);
      if (summary) mergeSummary({ ...summary, title: cached.title, starred: cached.starred });
    }
    await saveChain;
    if (records.has(id) && revisionOf(id) < revision) tellStale(id);
  }

  async function toggleStar(id: string): Promise<void> {
    const record = await loadRecord(id);
    if (!record) return;
    await saveSession({ ...record, starred: !record.starred });
  }

  async function renameSession(id: string, title: string): Promise<void> {
    const record = await loadRecord(id);
    if (!record) return;
    tellTitle(id, title);
    await saveSession({ ...record, title, updatedAt: clock.now() });
  }

  async function deleteSession(id: string): Promise<void> {
    unsaved.delete(id);
    if (!inShell) {
      writeLocalSessions(
        storage,
        localList().filter((r) => r.id !== id),
        log,
      );
      summaries.delete(id);
      records.delete(id);
      if (currentSessionId() === id) setCurrentSessionId(null);
      return;
    }
    summariesLoaded = true;
    bumpVersion(id);
    const record = records.get(id);
    const summary = summaries.get(id);
    for (const map of [records, summaries, recordLoads, assets, mounts, assetLoads, mountLoads] as Map<string, unknown>[]) {
      map.delete(id);
    }
    try {
      await enqueueWrite(() => bridge.invoke('delete_chat_session', { sessionId: id }));
    } catch (error) {
      if (record) records.set(id, record);
      if (summary) summaries.set(id, summary);
      throw error;
    }
    if (currentSessionId() === id) setCurrentSessionId(null);
  }

  function emptyRecord(id: string, title: string): StoredChatSession {
    const now = clock.now();
    return {
      id,
      title,
      createdAt: now,
      updatedAt: now,
      messages: [],
      progressByMessageId: {},
      operationSnapshotsByMessageId: {},
      contextUsage: null,
      selectedModelId: null,
      starred: false,
    };
  }

  function createSession(): StoredChatSession {
    const record = emptyRecord(newSessionId(clock.now(), deps.random), DEFAULT_TITLE);
    unsaved.add(record.id);
    if (inShell) records.set(record.id, record);
    setCurrentSessionId(record.id);
    return copyRecord(record);
  }

  // Used for scheduled runs: a session with exactly this id exists afterwards.
  async function ensureSession(id: string, title = DEFAULT_TITLE): Promise<StoredChatSession> {
    if (!id) return createSession();
    const cached = records.get(id);
    if (cached) return copyRecord(cached);
    const summary = summaries.get(id);
    if (summary) {
      return {
        ...emptyRecord(id, summary.title),
        createdAt: summary.createdAt,
        updatedAt: summary.updatedAt,
        starred: summary.starred,
      };
    }
    const record = emptyRecord(id, title);
    try {
      await saveSession(record);
    } catch (error) {
      log.error(`Failed to persist session ${id}:`, error);
    }
    return copyRecord(record);
  }

  function cachedLoad<T>(
    cache: Map<string, T[]>,
    loads: Map<string, Promise<T[]>>,
    command: string,
    one: (raw: unknown) => T | null,
  ) {
    return (sessionId: string, force = false): Promise<T[]> => {
      const cached = cache.get(sessionId);
      if (cached && !force) return Promise.resolve([...cached]);
      const inFlight = loads.get(sessionId);
      if (inFlight) return inFlight;
      const load = read<unknown>(command, { sessionId })
        .then((answer) => {
          const list = normalizeList(answer, one);
          cache.set(sessionId, list);
          return [...list];
        })
        .finally(() => loads.delete(sessionId));
      loads.set(sessionId, load);
      return load;
    };
  }

  async function replaceFolderMounts(sessionId: string, ids: string[]): Promise<SessionFolderMountView[]> {
    const keepMountIds = [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
    const answer = await bridge.invoke<unknown>('set_session_folder_mounts', { sessionId, keepMountIds });
    const list = normalizeList(answer, normalizeFolderMount);
    mounts.set(sessionId, list);
    return [...list];
  }

  async function addFolderMountsFromPicker(sessionId: string): Promise<SessionFolderMountView[]> {
    const answer = await bridge.invoke<unknown>('pick_and_add_session_folder_mounts', { sessionId });
    const list = normalizeList(answer, normalizeFolderMount);
    mounts.set(sessionId, list);
    return [...list];
  }

  function currentSessionId(): string | null {
    try {
      return storage.getItem(CURRENT_SESSION_KEY);
    } catch (error) {
      log.error('Failed to get current session ID:', error);
      return null;
    }
  }

  function setCurrentSessionId(id: string | null): void {
    try {
      if (id === null) storage.removeItem(CURRENT_SESSION_KEY);
      else storage.setItem(CURRENT_SESSION_KEY, id);
    } catch (error) {
      log.error('Failed to set current session ID:', error);
    }
  }

  function permissionModes(): Record<string, string> {
    try {
      const parsed: unknown = JSON.parse(storage.getItem(PERMISSION_MODES_KEY) ?? '{}');
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, string>) : {};
    } catch {
      return {};
    }
  }

  /** Remembers the mode chosen in a conversation, or forgets it (null), for the next page load. */
  function rememberPermissionMode(sessionId: string, mode: string | null): void {
    const modes = permissionModes();
    if (mode === null) delete modes[sessionId];
    else modes[sessionId] = mode;
    try {
      storage.setItem(PERMISSION_MODES_KEY, JSON.stringify(modes));
    } catch (error) {
      log.error('Failed to remember the permission mode:', error);
    }
  }

  return {
    inShell,
    startup,
    permissionModes,
    rememberPermissionMode,
    listSummaries,
    cachedSummaries,
    /** The chats whose write went with the connection, forgotten here as they are handed out. */
    takeLostWrites(): string[] {
      const lost = [...lostWrites];
      lostWrites.clear();
      return lost;
    },
    cachedRecord: (id: string) => {
      const r = records.get(id);
      return r ? copyRecord(r) : null;
    },
    cachedSummary: (id: string) => {
      const s = summaries.get(id);
      return s ? structuredClone(s) : null;
    },
    loadRecord,
    reloadRecord,
    storedChatSaved,
    saveSession,
    toggleStar,
    renameSession,
    deleteSession,
    createSession,
    ensureSession,
    cachedImageAssets: (id: string) => [...(assets.get(id) ?? [])],
    cachedFolderMounts: (id: string) => [...(mounts.get(id) ?? [])],
    loadImageAssets: cachedLoad(assets, assetLoads, 'get_session_image_assets', normalizeImageAsset),
    loadFolderMounts: cachedLoad(mounts, mountLoads, 'get_session_folder_mounts', normalizeFolderMount),
    replaceFolderMounts,
    addFolderMountsFromPicker,
    currentSessionId,
    setCurrentSessionId,
    onTitleChange(listener: TitleListener): () => void {
      titleListeners.add(listener);
      return () => void titleListeners.delete(listener);
    },
    /** Told of a session whose cached copy is older than its stored chat. */
    onStale(listener: StaleListener): () => void {
      staleListeners.add(listener);
      return () => void staleListeners.delete(listener);
    },
    // Waits until every queued write has settled.
    settled: () => saveChain,
  };
}

export type SessionStore = ReturnType<typeof createSessionStore>;
export type { ChatMessageRecord };
